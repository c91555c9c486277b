#pragma once
// Durations and date-times as the tool shows and reads them.
#include <chrono>
#include <cstdint>
#include <ratio>
#include <string>

namespace Pelnor::Extension {

/// A signed duration counted in 100-nanosecond units.
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

class SkarvoDateTimeExtension {
public:
    /// 1970-01-01 00:00:00 UTC as local wall-clock time, with the UTC offset
    /// the local zone (TZ honoured) had at that instant. Worked out once.
    static std::chrono::local_seconds LocalEpochStart();

    /// An instant as local wall-clock time, with the UTC offset the local
    /// zone has at that instant (summer time and earlier offsets included).
    static std::chrono::local_seconds ToLocalTime(std::chrono::sys_seconds instant);

    /// A duration as compact text such as "1d1h13m2s450ms": only the parts
    /// above zero, so zero, negative and sub-millisecond durations give "".
    static std::string ToFriendlyDisplayShort(Ticks duration);
};

}  // namespace Pelnor::Extension
