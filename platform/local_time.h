#pragma once
// The local time zone, as far as the tool needs it: the offset from UTC in
// force at a given instant, with the zone's rules for that date (summer
// time, historical offsets), which turns recording times into local time.
#include <chrono>

namespace vorlimb::platform {

/// How far local time is ahead of UTC at `instant` (negative west of
/// Greenwich); 0 when the zone cannot be read for it.
std::chrono::seconds UtcOffsetAt(std::chrono::sys_seconds instant);

}  // namespace vorlimb::platform
