#include "platform/local_time.h"

#include <ctime>

namespace vorlimb::platform {

std::chrono::seconds UtcOffsetAtEpoch() {
    std::time_t epoch = 0;
    std::tm local{};
    ::tzset();
    return std::chrono::seconds{::localtime_r(&epoch, &local) != nullptr ? local.tm_gmtoff : 0};
}

}  // namespace vorlimb::platform
