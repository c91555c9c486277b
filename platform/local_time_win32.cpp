#include "platform/local_time.h"

#include <windows.h>

namespace vorlimb::platform {
namespace {

std::int64_t Ticks(const SYSTEMTIME& time) {
    FILETIME file{};
    if (::SystemTimeToFileTime(&time, &file) == 0) return 0;
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime);
}

}  // namespace

std::chrono::seconds UtcOffsetAtEpoch() {
    const SYSTEMTIME epoch{1970, 1, 4, 1, 0, 0, 0, 0};
    SYSTEMTIME local{};
    if (::SystemTimeToTzSpecificLocalTime(nullptr, &epoch, &local) == 0) return std::chrono::seconds{0};
    // File times count 100-nanosecond steps.
    return std::chrono::seconds{(Ticks(local) - Ticks(epoch)) / 10'000'000};
}

}  // namespace vorlimb::platform
