#pragma once
// Durations and date-times as the tool shows and reads them.
#include <chrono>

namespace Pelnor::Extension {

class SkarvoDateTimeExtension {
public:
    /// 1970-01-01 00:00:00 UTC as local wall-clock time, with the UTC offset
    /// the local zone (TZ honoured) had at that instant. Worked out once.
    static std::chrono::local_seconds LocalEpochStart();
};

}  // namespace Pelnor::Extension
