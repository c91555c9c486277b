#include "platform/local_time.h"

#include <windows.h>

#include <cstdint>
#include <optional>

namespace vorlimb::platform {
namespace {

// File times count 100-nanosecond steps from 1601.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kEpochTicks = 116'444'736'000'000'000;

std::int64_t Ticks(const SYSTEMTIME& time) {
    FILETIME file{};
    if (::SystemTimeToFileTime(&time, &file) == 0) return 0;
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime);
}

}  // namespace

std::chrono::seconds UtcOffsetAt(std::chrono::sys_seconds instant) {
    const std::int64_t ticks = instant.time_since_epoch().count() * kTicksPerSecond + kEpochTicks;
    const FILETIME file{static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xFFFFFFFFu),
                        static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32)};
    SYSTEMTIME utc{};
    if (::FileTimeToSystemTime(&file, &utc) == 0) return std::chrono::seconds{0};
    // The dynamic zone carries the rules of each year, where the plain one
    // would apply today's rule to every date. (SystemTimeToTzSpecificLocalTimeEx
    // does the same in one call, but wine lacks it.)
    static const std::optional<DYNAMIC_TIME_ZONE_INFORMATION> zone =
        []() -> std::optional<DYNAMIC_TIME_ZONE_INFORMATION> {
        DYNAMIC_TIME_ZONE_INFORMATION read{};
        if (::GetDynamicTimeZoneInformation(&read) == TIME_ZONE_ID_INVALID) return std::nullopt;
        return read;
    }();
    if (!zone) return std::chrono::seconds{0};
    // Recordings come in runs of one year: its rules are read once.
    thread_local WORD rulesYear = 0;
    thread_local TIME_ZONE_INFORMATION rules{};
    if (rulesYear != utc.wYear) {
        if (::GetTimeZoneInformationForYear(utc.wYear, const_cast<DYNAMIC_TIME_ZONE_INFORMATION*>(&*zone), &rules) ==
            0) {
            rulesYear = 0;
            return std::chrono::seconds{0};
        }
        rulesYear = utc.wYear;
    }
    SYSTEMTIME local{};
    if (::SystemTimeToTzSpecificLocalTime(&rules, &utc, &local) == 0) return std::chrono::seconds{0};
    return std::chrono::seconds{(Ticks(local) - Ticks(utc)) / kTicksPerSecond};
}

}  // namespace vorlimb::platform
