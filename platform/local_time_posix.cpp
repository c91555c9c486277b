#include "platform/local_time.h"

#include <ctime>
#include <tuple>

namespace vorlimb::platform {

std::chrono::seconds UtcOffsetAt(std::chrono::sys_seconds instant) {
    // localtime_r need not read TZ itself; once per process is enough.
    static const bool zoneRead = [] {
        ::tzset();
        return true;
    }();
    std::ignore = zoneRead;  // only its first initialisation matters
    const std::time_t time = static_cast<std::time_t>(instant.time_since_epoch().count());
    std::tm local{};
    return std::chrono::seconds{::localtime_r(&time, &local) != nullptr ? local.tm_gmtoff : 0};
}

}  // namespace vorlimb::platform
