// Loaded into vorlimb with LD_PRELOAD: its monotonic clock runs
// VORLIMB_CLOCK_SCALE times as fast from the first look at it, so that a
// test sees the end of a wait of minutes (for a folder's lock) in seconds.
// Other processes (the transcoder) keep the real clock.
#include <dlfcn.h>
#include <errno.h>
#include <time.h>

#include <cstdlib>
#include <cstring>

extern "C" int clock_gettime(clockid_t clock, struct timespec* now) {
    using ClockGettime = int (*)(clockid_t, struct timespec*);
    static ClockGettime real = reinterpret_cast<ClockGettime>(::dlsym(RTLD_NEXT, "clock_gettime"));
    const int result = real(clock, now);
    static const char* scaleText = std::getenv("VORLIMB_CLOCK_SCALE");
    if (result != 0 || clock != CLOCK_MONOTONIC || scaleText == nullptr ||
        std::strcmp(program_invocation_short_name, "vorlimb") != 0) {
        return result;
    }
    static const long long start = now->tv_sec * 1000000000LL + now->tv_nsec;
    const long long real_ns = now->tv_sec * 1000000000LL + now->tv_nsec;
    const long long scaled = start + (real_ns - start) * std::atoll(scaleText);
    now->tv_sec = static_cast<time_t>(scaled / 1000000000LL);
    now->tv_nsec = static_cast<long>(scaled % 1000000000LL);
    return 0;
}
