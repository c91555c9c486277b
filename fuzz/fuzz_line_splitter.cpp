// Any bytes, cut into reads anywhere: the lines are valid UTF-8, hold no
// line-end characters, and do not depend on where the reads were cut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "transcoder/line_splitter.h"

namespace {

bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        size_t length = c < 0x80                 ? 1
                        : c >= 0xC2 && c <= 0xDF ? 2
                        : c >= 0xE0 && c <= 0xEF ? 3
                        : c >= 0xF0 && c <= 0xF4 ? 4
                                                 : 0;
        if (length == 0 || i + length > text.size()) return false;
        // Keeps the payload bits of the lead byte: for E2 82 AC the mask is 0x0F, and the code
        // grows from 2 to 0x82 to 0x20AC.
        unsigned code = length == 1 ? c : c & (0xFF >> (length + 1));
        for (size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        static const unsigned kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms, such as E0 80 80 for a code below 0x800, and surrogates, such as
        // ED A0 80 for 0xD800.
        if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// One splitter takes all the pieces, so whatever it carries from read to read is exercised. Cuts
// must ascend and stay within the bytes; what follows the last cut is fed before Finish.
std::vector<std::string> Split(std::string_view bytes, const std::vector<size_t>& cuts) {
    vorlimb::LineSplitter splitter;
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t cut : cuts) {
        splitter.Feed(bytes.substr(start, cut - start), lines);
        start = cut;
    }
    splitter.Feed(bytes.substr(start), lines);
    splitter.Finish(lines);
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses where the reads are cut.
    unsigned seed = data[0];
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<size_t> cuts;
    // Steps run from 1 to 7 bytes, drawn from unsigned arithmetic that wraps, so the same input is
    // cut alike each time. The first cut is at 0, which makes the first read empty.
    for (size_t at = 0; at < bytes.size(); at += 1 + (seed = seed * 1103515245u + 12345u) % 7) cuts.push_back(at);

    std::vector<std::string> whole = Split(bytes, {});
    if (Split(bytes, cuts) != whole) std::abort();
    for (const std::string& line : whole) {
        if (!IsValidUtf8(line) || line.find_first_of("\r\n") != std::string::npos) std::abort();
    }
    if (!IsValidUtf8(vorlimb::DecodeUtf8Lossy(bytes))) std::abort();
    return 0;
}
