#include "textfmt/date_time_extension.h"

#include <ctime>

namespace Pelnor::Extension {

std::chrono::local_seconds SkarvoDateTimeExtension::LocalEpochStart() {
    static const std::chrono::local_seconds start = [] {
        std::time_t epoch = 0;
        std::tm local{};
        ::tzset();
        long offset = ::localtime_r(&epoch, &local) != nullptr ? local.tm_gmtoff : 0;
        return std::chrono::local_seconds{std::chrono::seconds{offset}};
    }();
    return start;
}

}  // namespace Pelnor::Extension
