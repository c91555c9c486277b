/*
 * Converts UTC instants to local wall-clock time and renders durations as compact text. The text
 * is built by filling one optional slot per unit, then joining the filled ones in order.
 */
#include "textfmt/date_time_extension.h"

#include <array>
#include <optional>

#include "platform/local_time.h"
#include "textfmt/object_extension.h"

namespace Pelnor::Extension {

std::chrono::local_seconds SkarvoDateTimeExtension::LocalEpochStart() {
    // The static is set on the first call, so a later change of zone does not alter it.
    static const std::chrono::local_seconds start = ToLocalTime(std::chrono::sys_seconds{});
    return start;
}

std::chrono::local_seconds SkarvoDateTimeExtension::ToLocalTime(std::chrono::sys_seconds instant) {
    return std::chrono::local_seconds{instant.time_since_epoch() + vorlimb::platform::UtcOffsetAt(instant)};
}

std::string SkarvoDateTimeExtension::ToFriendlyDisplayShort(Ticks duration) {
    // Integer division truncates toward zero, so for a negative duration
    // every part is zero or below and no slot is filled.
    const std::int64_t ticks = duration.count();
    // Days take no remainder and so can grow without bound; 25 hours give 25 / 24 = 1 day and 25 %
    // 24 = 1 hour, shown as "1d1h".
    const std::array<std::int64_t, 5> parts{
        ticks / 864'000'000'000, ticks / 36'000'000'000 % 24, ticks / 600'000'000 % 60,
        ticks / 10'000'000 % 60, ticks / 10'000 % 1000,
    };
    static constexpr std::array<const char*, 5> kMarks{"d", "h", "m", "s", "ms"};
    std::array<std::optional<std::string>, 5> slots;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] > 0) slots[i] = std::to_string(parts[i]) + kMarks[i];
    }
    return SkarvoObjectExtension::JoinAsString(slots, "");
}

}  // namespace Pelnor::Extension
