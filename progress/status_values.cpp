#include "progress/status_values.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "textfmt/pattern.h"

namespace vorlimb {
namespace {

// The leading run of `text` that `pattern` matches; empty when none.
std::string_view LeadingRun(const Pattern& pattern, std::string_view text) {
    Pattern::Match match;
    return pattern.Find(text, 0, match) ? match.group[0] : std::string_view{};
}

// `run` as a whole number in the invariant form; false when it is not one.
bool ReadReal(std::string_view run, double& value) {
    if (run.empty()) return false;
    const char* end = run.data() + run.size();
    auto [last, ec] = std::from_chars(run.data(), end, value, std::chars_format::general);
    if (last != end) return false;
    if (ec == std::errc::result_out_of_range) {
        // Beyond every double when the integer part is not zero, else too
        // small to tell from zero. (An exponent can make the latter large
        // as well, but only speeds have one, and such a speed reads 0 too.)
        std::string_view integer = run.substr(0, run.find_first_of(".e"));
        value = integer.find_first_of("123456789") != std::string_view::npos ? std::numeric_limits<double>::infinity()
                                                                             : 0.0;
        return true;
    }
    return ec == std::errc{};
}

bool ReadDigits(std::string_view text, size_t& pos, size_t maxDigits, std::int64_t& value) {
    size_t start = pos;
    value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < maxDigits) {
        value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    return pos > start;
}

}  // namespace

void StatusValues::Take(std::string_view key, std::string_view value) {
    std::optional<std::string_view>* slot = key == "frame"     ? &frame
                                            : key == "fps"     ? &fps
                                            : key == "speed"   ? &speed
                                            : key == "time"    ? &time
                                            : key == "bitrate" ? &bitrate
                                            : key == "video"   ? &video
                                            : key == "audio"   ? &audio
                                                               : nullptr;
    if (slot != nullptr && !slot->has_value()) *slot = value;
}

StatusValues ReadStatusValues(std::string_view cleaned) {
    static const Pattern pair(R"(([\w\s]+)[=:]([\d:\.\-/+e\w%]+)\s*)", {.ignoreCase = true, .singleLine = true});
    StatusValues values;
    Pattern::Match match;
    size_t pos = 0;
    while (pos < cleaned.size() && pair.Find(cleaned, pos, match)) {
        values.Take(match.group[1], match.group[2]);
        pos = match.end;
    }
    return values;
}

std::int64_t ToSize(std::string_view text) {
    static const Pattern number(R"(^[\d\.]+)", {});
    double value = 0;
    if (!ReadReal(LeadingRun(number, text), value)) return 0;
    const double bytes = value * 1024.0;
    // 2^63 is exact as a double; anything at or past it does not fit.
    if (bytes >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(bytes);
}

std::int32_t ToSpeed(std::string_view text) {
    static const Pattern number(R"(^[\de\.+]+)", {});
    std::string_view run = LeadingRun(number, text);
    // One '+' sign may stand before or after the number, not both.
    if (!run.empty() && run.front() == '+') {
        run.remove_prefix(1);
    } else if (!run.empty() && run.back() == '+') {
        run.remove_suffix(1);
    }
    double value = 0;
    if (run.empty() || run.front() == '+' || !ReadReal(run, value)) return 0;
    const double whole = std::trunc(value);
    if (!(whole >= std::numeric_limits<std::int32_t>::min() && whole <= std::numeric_limits<std::int32_t>::max())) {
        return 0;
    }
    return static_cast<std::int32_t>(whole);
}

Pelnor::Extension::Ticks ToOutputTime(std::string_view text) {
    using Pelnor::Extension::Ticks;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kTicksPerHour = 36'000'000'000;
    size_t pos = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) pos = 1;

    // Hours: any number of digits, as long as the whole duration fits.
    size_t start = pos;
    std::int64_t hours = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        if (hours > (kMax - (text[pos] - '0')) / 10) return Ticks::zero();
        hours = hours * 10 + (text[pos] - '0');
    }
    if (pos == start || pos >= text.size() || text[pos] != ':') return Ticks::zero();
    ++pos;
    std::int64_t minutes = 0;
    std::int64_t seconds = 0;
    if (!ReadDigits(text, pos, 2, minutes) || minutes > 59) return Ticks::zero();
    if (pos >= text.size() || text[pos] != ':') return Ticks::zero();
    ++pos;
    if (!ReadDigits(text, pos, 2, seconds) || seconds > 59) return Ticks::zero();
    std::int64_t fraction = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        size_t first = pos;
        if (!ReadDigits(text, pos, 7, fraction)) return Ticks::zero();
        for (size_t n = pos - first; n < 7; ++n) fraction *= 10;
    }
    if (pos != text.size()) return Ticks::zero();

    const std::int64_t rest = minutes * 600'000'000 + seconds * 10'000'000 + fraction;
    if (hours > (kMax - rest) / kTicksPerHour) return Ticks::zero();
    const std::int64_t ticks = hours * kTicksPerHour + rest;
    return Ticks{negative ? -ticks : ticks};
}

}  // namespace vorlimb
