// The local epoch is worked out on first use; threads that all make that
// first use at once must see one value (CTest starts a process per test, so
// the use here is the first).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "catalogue/recording_time.h"

namespace vorlimb {
namespace {

TEST(RecordingTimeThreadsTest, ThreadsMakingTheFirstUseAtOnceAgree) {
    constexpr std::size_t kThreads = 8;
    std::vector<std::optional<RecordingTime>> seen(kThreads);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < kThreads; ++i) {
        threads.emplace_back([&seen, i] { seen[i] = ParseDateTimeFromFileName("00M10S_1700000000"); });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t i = 0; i < kThreads; ++i) {
        ASSERT_TRUE(seen[i]);
        EXPECT_EQ(seen[i], seen[0]);
    }
}

}  // namespace
}  // namespace vorlimb
