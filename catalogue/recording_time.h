#pragma once
// Recording start times read from camera file names, the group key of a
// time, and the output file name of a group.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlimb {

/// Local wall-clock time of a recording, to the second, without a zone.
using RecordingTime = std::chrono::local_seconds;

/// year * 512 + month * 32 + day (day 0 when grouping by month).
using GroupKey = std::int32_t;

/// The start time carried by a file name (folder and last extension already
/// stripped), or none when neither naming scheme fits.
[[nodiscard]] std::optional<RecordingTime> ParseDateTimeFromFileName(std::string_view name);

/// The instant a name of the seconds scheme counts from 1970 (UTC); none for
/// the stamp scheme, which states a local time only, for any other name, and
/// for a count past the year 9999 in every zone. Where clocks go back, two
/// recordings an hour apart share a local time but not an instant.
[[nodiscard]] std::optional<std::chrono::sys_seconds> ParseInstantFromFileName(std::string_view name);

/// The day key of a time, or its month key when `groupByMonth`.
GroupKey ToGroupKey(RecordingTime time, bool groupByMonth);

/// The output file name of a group, relative to the output folder.
std::string GetTargetPathName(GroupKey key, std::string_view nameFormat, std::string_view fileType);

}  // namespace vorlimb
