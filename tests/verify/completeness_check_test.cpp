// Judging a joined output against its inputs: its duration against theirs,
// its size against what the transcoder says it wrote.
#include "verify/completeness_check.h"

#include <gtest/gtest.h>

namespace vorlimb::verify {
namespace {

using Durations = std::vector<std::optional<double>>;

TEST(FindShortfall, AcceptsAnOutputAsLongAsItsKnownSourcesWithinTheRounding) {
    struct Case {
        const char* name;
        std::optional<double> output;
        Durations sources;
        bool complete;
    };
    const Case cases[] = {
        {"exact sum", 6.0, {2.0, 2.0, 2.0}, true},
        {"a little longer", 6.13, {2.0, 2.0, 2.0}, true},
        {"rounding of three sources", 5.99, {2.0, 2.0, 2.0}, true},
        {"one 2 s source missing", 4.13, {2.0, 2.0, 2.0}, false},
        {"cut short by a second and a half", 4.5, {2.0, 2.0, 2.0}, false},
        {"a long day less one minute", 86340.0, {86340.0, 60.0}, false},
        {"a long day in full", 86399.9, {86340.0, 60.0}, true},
        // What is unknown of the sources is not held against the join.
        {"output duration unknown", std::nullopt, {2.0}, false},
        {"output and sources unknown", std::nullopt, {std::nullopt}, true},
        {"one source unknown, the rest there", 4.0, {2.0, std::nullopt, 2.0}, true},
        {"one source unknown, a known one missing", 2.0, {2.0, std::nullopt, 2.0}, false},
        {"no source known", 1.0, {std::nullopt, std::nullopt}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!FindShortfall(c.output, c.sources).has_value(), c.complete) << c.name;
    }
    EXPECT_EQ(FindShortfall(4.13, {2.0, 2.0, 2.0}), "- 错误：合并结果不完整：时长 4.13 秒，源文件合计 6.00 秒");
}

TEST(FindMissingBytes, WantsTheOutputToHoldWhatTheSummarySaysWasWritten) {
    EXPECT_FALSE(FindMissingBytes(139375, 134 * 1024)) << "complete Matroska output";
    EXPECT_FALSE(FindMissingBytes(100288923, 97897 * 1024)) << "0.04 % overhead on 100 MB";
    EXPECT_FALSE(FindMissingBytes(825, 0)) << "nothing written";
    EXPECT_FALSE(FindMissingBytes(10, std::nullopt)) << "no summary seen";
    EXPECT_EQ(FindMissingBytes(102400, 134 * 1024),
              "- 错误：合并结果不完整：文件大小 102400 字节，转码程序写出的数据 137216 字节");
    EXPECT_TRUE(FindMissingBytes(99000000, 97897 * 1024)) << "1 % missing of 100 MB";
}

}  // namespace
}  // namespace vorlimb::verify
