// A list shared out among threads: every item done once, whatever the
// list's length, and a failure raised as one item after another would
// raise it.
#include "platform/list_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vorlimb::platform {
namespace {

TEST(ForEachInThreads, DoesEveryItemOnceAndRaisesTheFirstFailureInListOrder) {
    for (std::size_t count : {0u, 1u, 63u, 64u, 200u, 1440u}) {
        SCOPED_TRACE(count);
        std::vector<std::atomic<int>> done(count);
        ForEachInThreads(count, [&](std::size_t at) { ++done[at]; });
        for (std::size_t at = 0; at < count; ++at) EXPECT_EQ(done[at].load(), 1) << at;
    }
    // The later failure comes first in time: the lowest index still decides.
    std::atomic<bool> laterRaised{false};
    try {
        ForEachInThreads(1440, [&](std::size_t at) {
            if (at == 1000) {
                laterRaised = true;
                throw std::runtime_error("1000");
            }
            if (at == 700) {
                // Bounded, should the caller's thread be the only one.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (!laterRaised && std::chrono::steady_clock::now() < until) std::this_thread::yield();
                throw std::runtime_error("700");
            }
        });
        ADD_FAILURE() << "nothing raised";
    } catch (const std::runtime_error& failure) {
        EXPECT_EQ(std::string(failure.what()), "700");
    }
}

}  // namespace
}  // namespace vorlimb::platform
