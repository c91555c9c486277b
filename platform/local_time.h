#pragma once
// The local time zone, as far as the tool needs it: its offset from UTC at
// the start of 1970, which turns recording times into local epoch seconds.
#include <chrono>

namespace vorlimb::platform {

/// How far local time was ahead of UTC at 1970-01-01 00:00:00 UTC (negative
/// west of Greenwich); 0 when the zone cannot be read.
std::chrono::seconds UtcOffsetAtEpoch();

}  // namespace vorlimb::platform
