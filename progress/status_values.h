#pragma once
// The values of a transcoder status line that the progress text shows, and
// the readers of those it converts: sizes and bit rates, the speed factor
// and the output time.
#include <cstdint>
#include <optional>
#include <string_view>

#include "textfmt/date_time_extension.h"

namespace vorlimb {

/// The values of one status line, as views into the text they were read
/// from. The transcoder writes each key once a line; should one come twice,
/// the first stands.
struct StatusValues {
    std::optional<std::string_view> frame, fps, speed, time, bitrate, video, audio;

    /// Keeps `value` for `key` when it is one of the keys above and not set.
    void Take(std::string_view key, std::string_view value);
};

/// The key=value and key:value pairs of a status line from which the blanks
/// after ':' and '=' and the bracketed tags have been taken out already.
/// The result points into `cleaned`.
StatusValues ReadStatusValues(std::string_view cleaned);

/// Bytes of a size text such as "3880kB", "3880KiB" or "3204.1kbits/s": its
/// leading number times 1024, fraction dropped. 0 when there is no number;
/// the largest value when the product does not fit.
std::int64_t ToSize(std::string_view text);

/// Whole part of a speed text such as "163x", "8.05x" or "1.01e+03x"; 0 when
/// there is no number or the whole part does not fit 32 bits.
std::int32_t ToSpeed(std::string_view text);

/// A time text of the form [-]hours:minutes:seconds[.fraction] (hours not
/// bounded, minutes and seconds of one or two digits up to 59, up to seven
/// fraction digits) as a duration; zero for any other text or one too large.
Pelnor::Extension::Ticks ToOutputTime(std::string_view text);

}  // namespace vorlimb
