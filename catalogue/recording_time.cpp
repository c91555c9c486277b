/*
 * Reads a start time out of a camera file name, packs its date into an integer key and expands
 * such a key into an output file name. The matchers of name_schemes.h see a name first and hand on
 * digits only, so FromStamp has just ranges to test. No state is kept between calls, but
 * GetTargetPathName takes apart the bit layout that ToGroupKey builds, so the two must change
 * together.
 */
#include "catalogue/recording_time.h"

#include <charconv>
#include <cstdio>

#include "catalogue/name_schemes.h"
#include "textfmt/date_time_extension.h"

namespace vorlimb {
namespace {

using namespace std::chrono;
using Pelnor::Extension::SkarvoDateTimeExtension;

constexpr local_seconds kLastSecond = local_days{year{9999} / December / 31} + hours{23} + minutes{59} + seconds{59};

// A number too large for 64 bits counts as 0.
std::int64_t ReadSeconds(std::string_view digits) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The 0 is no failure: such a name still yields a time, the start of 1970 in UTC.
    return error == std::errc{} && end == digits.data() + digits.size() ? value : 0;
}

// The value of `count` ASCII digits (already checked) at `text`.
int ReadField(std::string_view text, std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

// No zone is a day or more ahead of UTC.
constexpr std::int64_t kLastInstant = (kLastSecond.time_since_epoch() + days{1}).count();

std::optional<RecordingTime> FromSeconds(std::string_view digits) {
    const std::int64_t count = ReadSeconds(digits);
    // Compared before converting, so that no sum can overflow.
    if (count > kLastInstant) return std::nullopt;
    const local_seconds time = SkarvoDateTimeExtension::ToLocalTime(sys_seconds{seconds{count}});
    // kLastInstant is a day loose, as the local time is unknown until converted; the exact limit
    // is tested here.
    if (time > kLastSecond) return std::nullopt;
    return time;
}

std::optional<RecordingTime> FromStamp(std::string_view stamp) {
    const year_month_day date{year{ReadField(stamp, 0, 4)}, month{static_cast<unsigned>(ReadField(stamp, 4, 2))},
                              day{static_cast<unsigned>(ReadField(stamp, 6, 2))}};
    const int hour = ReadField(stamp, 8, 2);
    const int minute = ReadField(stamp, 10, 2);
    const int second = ReadField(stamp, 12, 2);
    // chrono counts year 0 as valid, so ok() alone would let it through; ok() refuses dates such
    // as 30 February.
    if (date.year() == year{0} || !date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    return local_days{date} + hours{hour} + minutes{minute} + seconds{second};
}

// Goes once from left to right, so inserted values are not searched again. The placeholder must
// not be empty: `from` would never advance.
void ReplaceAll(std::string& text, std::string_view placeholder, std::string_view value) {
    std::string result;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(placeholder, from)) != std::string::npos; from = at + placeholder.size()) {
        result.append(text, from, at - from).append(value);
    }
    result.append(text, from);
    text = std::move(result);
}

std::string ZeroFilled(int value, int width) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    return buffer;
}

}  // namespace

std::optional<RecordingTime> ParseDateTimeFromFileName(std::string_view name) {
    if (auto digits = MatchSecondsScheme(name)) return FromSeconds(*digits);
    if (auto stamp = MatchStampScheme(name)) return FromStamp(*stamp);
    return std::nullopt;
}

std::optional<sys_seconds> ParseInstantFromFileName(std::string_view name) {
    std::optional<std::string_view> digits = MatchSecondsScheme(name);
    if (!digits) return std::nullopt;
    // Without the zone's offset, which would cost a look-up per name: the
    // grouping reads every name a second time.
    const std::int64_t count = ReadSeconds(*digits);
    if (count > kLastInstant) return std::nullopt;
    return sys_seconds{seconds{count}};
}

GroupKey ToGroupKey(RecordingTime time, bool groupByMonth) {
    // Rounds down, so a stamp before 1970 keeps its own day; truncation would move it to the next.
    const year_month_day date{floor<days>(time)};
    const int dayOfMonth = groupByMonth ? 0 : static_cast<int>(static_cast<unsigned>(date.day()));
    // 5 March 2024 gives 2024 * 512 + 3 * 32 + 5 = 1036389. Month and day stay below 16 and 32, so
    // keys ascend by date.
    return static_cast<int>(date.year()) * 512 + static_cast<int>(static_cast<unsigned>(date.month())) * 32 +
           dayOfMonth;
}

std::string GetTargetPathName(GroupKey key, std::string_view nameFormat, std::string_view fileType) {
    std::string name(nameFormat);
    // Key 1036389 with "yyyy-MM/dd" and "mkv" gives "2024-03/05.mkv"; a month key puts "00" for
    // "dd".
    ReplaceAll(name, "yyyy", ZeroFilled(key >> 9, 4));
    ReplaceAll(name, "MM", ZeroFilled((key >> 5) & 15, 2));
    ReplaceAll(name, "dd", ZeroFilled(key & 31, 2));
    name.append(".").append(fileType);
    return name;
}

}  // namespace vorlimb
