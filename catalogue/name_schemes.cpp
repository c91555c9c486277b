/*
 * Matches a whole file name against two fixed shapes by measuring runs of ASCII digits, and
 * returns a view into the caller's text, which must outlive the result.
 */
#include "catalogue/name_schemes.h"

#include <cstddef>

namespace vorlimb {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the run of digits starting at `from`.
std::size_t DigitRun(std::string_view text, std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && IsDigit(text[end])) ++end;
    return end - from;
}

}  // namespace

std::optional<std::string_view> MatchSecondsScheme(std::string_view name) {
    std::size_t at = 0;
    for (char letter : {'m', 's'}) {
        std::size_t run = DigitRun(name, at);
        if (run == 0) return std::nullopt;
        at += run;
        // Setting bit 0x20 turns 'M' into 'm' and 'S' into 's'; no other byte yields these
        // letters.
        if (at >= name.size() || (name[at] | 0x20) != letter) return std::nullopt;
        ++at;
    }
    if (at >= name.size() || name[at] != '_') return std::nullopt;
    ++at;
    std::size_t run = DigitRun(name, at);
    if (run == 0 || at + run != name.size()) return std::nullopt;
    return name.substr(at);
}

std::optional<std::string_view> MatchStampScheme(std::string_view name) {
    constexpr std::size_t kStamp = 14;
    if (name.size() != 2 * kStamp + 1 || name[kStamp] != '_') return std::nullopt;
    // The size is fixed at 29, so a run of 14 from position 15 reaches the end of the name.
    if (DigitRun(name, 0) != kStamp || DigitRun(name, kStamp + 1) != kStamp) return std::nullopt;
    return name.substr(0, kStamp);
}

}  // namespace vorlimb
