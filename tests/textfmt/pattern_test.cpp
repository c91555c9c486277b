// Pattern: one compiled expression matched from many threads, including
// threads that live for one match only (as the printer of a short join).
#include "textfmt/pattern.h"

#include <thread>

#include <gtest/gtest.h>

namespace vorlimb {
namespace {

TEST(Pattern, MatchesFromManyShortLivedThreads) {
    const Pattern pattern(R"((\d+)x(\d+))", {});
    int wrong = 0;
    for (int round = 0; round < 100; ++round) {
        std::thread([&pattern, &wrong, round] {
            Pattern::Match match;
            std::string subject = "size " + std::to_string(round) + "x9";
            if (!pattern.Find(subject, 0, match) || match.group[1] != std::to_string(round) || match.group[2] != "9") {
                ++wrong;
            }
        }).join();
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace vorlimb
