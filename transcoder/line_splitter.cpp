/*
 * Cuts a byte stream into lines and repairs each line's UTF-8. Feed gathers raw bytes in pending_
 * and decodes them only once a line end is found, so a character split between two reads is whole
 * again before decoding; Finish decodes what is left. CR and LF never occur inside a valid
 * multi-byte sequence, so cutting before decoding splits no character. Pieces must arrive in
 * stream order, with Finish last.
 */
#include "transcoder/line_splitter.h"

#include <cstdint>

namespace vorlimb {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string DecodeUtf8Lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        auto lead = static_cast<std::uint8_t>(bytes[i]);
        if (lead < 0x80) {
            text += static_cast<char>(lead);
            ++i;
            continue;
        }
        // Length of the sequence and the range allowed for its second byte,
        // which rules out overlong forms, surrogates and values past U+10FFFF.
        size_t length = 0;
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead == 0xE0) {
            length = 3, low = 0xA0;
        } else if (lead == 0xED) {
            length = 3, high = 0x9F;
        } else if (lead >= 0xE1 && lead <= 0xEF) {
            length = 3;
        } else if (lead == 0xF0) {
            length = 4, low = 0x90;
        } else if (lead == 0xF4) {
            length = 4, high = 0x8F;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            length = 4;
        }
        if (length == 0) {
            text += kReplacement;
            ++i;
            continue;
        }
        size_t next = i + 1;
        bool complete = true;
        for (size_t k = 1; k < length; ++k, ++next) {
            if (next >= bytes.size()) {
                complete = false;
                break;
            }
            auto byte = static_cast<std::uint8_t>(bytes[next]);
            // Only the second byte has the narrowed range. For E0 80 80 the first 80 is below A0,
            // so next stays on it: E0 gives one U+FFFD and each 80, read anew as a lead, gives
            // another, three in all.
            if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) {
                complete = false;
                break;
            }
        }
        if (complete) {
            text.append(bytes.substr(i, length));
        } else {
            text += kReplacement;  // the byte that broke the sequence starts anew
        }
        i = next;
    }
    return text;
}

void LineSplitter::Feed(std::string_view bytes, std::vector<std::string>& lines) {
    size_t start = 0;
    // "a\r" followed by "\nb" gives the line "a" and leaves "b" pending, with no empty line
    // between. An empty piece decides nothing, so the flag stays set.
    if (afterCr_ && !bytes.empty()) {
        afterCr_ = false;
        if (bytes[0] == '\n') start = 1;
    }
    while (start < bytes.size()) {
        size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            pending_.append(bytes.substr(start));
            return;
        }
        pending_.append(bytes.substr(start, end - start));
        lines.push_back(DecodeUtf8Lossy(pending_));
        pending_.clear();
        start = end + 1;
        if (bytes[end] == '\r') {
            if (start == bytes.size()) {
                afterCr_ = true;
            } else if (bytes[start] == '\n') {
                ++start;
            }
        }
    }
}

void LineSplitter::Finish(std::vector<std::string>& lines) {
    // Nothing pending means the stream was empty or ended in a line end, so no extra empty line is
    // added.
    if (!pending_.empty()) lines.push_back(DecodeUtf8Lossy(pending_));
    pending_.clear();
    afterCr_ = false;
}

}  // namespace vorlimb
