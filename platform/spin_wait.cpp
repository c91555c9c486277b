#include "platform/spin_wait.h"

#include <algorithm>
#include <chrono>

namespace vorlimb::platform {
namespace {

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield");
#else
    asm volatile("" ::: "memory");
#endif
}

// The cost of a pause instruction differs tenfold between processors, so
// the number of pauses per round is measured once.
int PausesPerRound() {
    constexpr int kSample = 20000;
    constexpr double kRoundNanoseconds = 37.0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kSample; ++i) Pause();
    double elapsed = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    double perPause = std::max(elapsed / kSample, 0.1);
    return std::clamp(static_cast<int>(kRoundNanoseconds / perPause + 0.5), 1, 1000);
}

}  // namespace

void SpinBriefly() {
    static const int pausesPerRound = PausesPerRound();
    for (int round = 0; round < 100; ++round) {
        for (int i = 0; i < pausesPerRound; ++i) Pause();
    }
}

}  // namespace vorlimb::platform
