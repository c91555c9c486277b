/*
 * Checks the two steps that turn a status line into numbers. ReadStatusValues first finds the
 * known keys and gives their values as optional pieces of the line; ToSize, ToSpeed and
 * ToOutputTime then convert such pieces. Text that cannot be read gives zero, not an error. They
 * differ on values too large: a size stops at the largest integer, while a speed or a time becomes
 * zero.
 */
#include "progress/status_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace vorlimb {
namespace {

using Pelnor::Extension::Ticks;

TEST(ReadStatusValues, TakesTheKnownKeysOnceEachAndPointsIntoTheLine) {
    // The line is kept in a variable because the values point into it and must not outlive it.
    const std::string line = "frame=250 fps=0.0 q=-1.0 size=3880KiB time=00:00:09.92 bitrate=3204.1kbits/s speed=163x";
    const StatusValues values = ReadStatusValues(line);
    EXPECT_EQ(values.frame, "250");
    EXPECT_EQ(values.fps, "0.0");
    EXPECT_EQ(values.time, "00:00:09.92");
    EXPECT_EQ(values.bitrate, "3204.1kbits/s");
    EXPECT_EQ(values.speed, "163x");
    EXPECT_FALSE(values.video);
    ASSERT_TRUE(values.speed);
    // Equal addresses, not just equal text, show that nothing was copied.
    EXPECT_EQ(values.speed->data(), line.data() + line.find("163x"));

    const StatusValues summary = ReadStatusValues("video:59kB audio:21kB other streams:0kB video:1kB");
    EXPECT_EQ(summary.video, "59kB");  // the first of a key stands
    EXPECT_EQ(summary.audio, "21kB");
    EXPECT_FALSE(summary.speed);

    const StatusValues none = ReadStatusValues("no pairs here");
    EXPECT_FALSE(none.frame || none.fps || none.speed || none.time || none.bitrate || none.video || none.audio);
}

// The unit is not looked at: kB, KiB and kbits/s all multiply by 1024, so 0.9 gives 921.6 and then
// 921. A second point makes the whole number unreadable; "1.2.3kB" is 0, not 1.2 kilo.
TEST(ToSize, ReadsTheLeadingNumberInKilo) {
    EXPECT_EQ(ToSize("3880kB"), 3880 * 1024);
    EXPECT_EQ(ToSize("3880KiB"), 3880 * 1024);
    EXPECT_EQ(ToSize("3204.1kbits/s"), 3280998);  // 3280998.4, fraction dropped
    EXPECT_EQ(ToSize("0.9kbits/s"), 921);
    EXPECT_EQ(ToSize(".5kB"), 512);
    EXPECT_EQ(ToSize("5.kB"), 5120);
    EXPECT_EQ(ToSize("0kB"), 0);
    EXPECT_EQ(ToSize("N/A"), 0);
    EXPECT_EQ(ToSize(""), 0);
    EXPECT_EQ(ToSize("."), 0);
    EXPECT_EQ(ToSize("1.2.3kB"), 0);
    EXPECT_EQ(ToSize("-5kB"), 0);
    EXPECT_EQ(ToSize("1e3kB"), 1024);  // no exponent in a size
}

TEST(ToSize, SaturatesWhatDoesNotFit) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // This is 2^53 - 1, and times 1024 it gives 2^63 - 1024, which still fits. One more would give
    // 2^63, just above the maximum.
    EXPECT_EQ(ToSize("9007199254740991kB"), 9007199254740991LL * 1024);
    EXPECT_EQ(ToSize("9007199254740992kB"), kMax);   // exactly 2^63
    EXPECT_EQ(ToSize(std::string(400, '9')), kMax);  // beyond every double
    EXPECT_EQ(ToSize("0." + std::string(400, '0') + "1"), 0);
}

// Unlike a size, a speed may have an exponent: 1.01e+03 is 1010. The fraction is dropped before
// the range is judged, so 2147483647.9 still fits an int.
TEST(ToSpeed, ReadsTheWholePart) {
    EXPECT_EQ(ToSpeed("163x"), 163);
    EXPECT_EQ(ToSpeed("1.01e+03x"), 1010);
    EXPECT_EQ(ToSpeed("1.28e+05x"), 128000);
    EXPECT_EQ(ToSpeed("3e+03x"), 3000);
    EXPECT_EQ(ToSpeed("1e3x"), 1000);
    EXPECT_EQ(ToSpeed("8.05x"), 8);
    EXPECT_EQ(ToSpeed("0.999x"), 0);
    EXPECT_EQ(ToSpeed("+5x"), 5);
    EXPECT_EQ(ToSpeed("5+x"), 5);
    EXPECT_EQ(ToSpeed("1e+03+x"), 1000);
    EXPECT_EQ(ToSpeed("2147483647x"), 2147483647);
    EXPECT_EQ(ToSpeed("2147483647.9x"), 2147483647);
}

// One plus before or after the number is accepted, but not both: "+5x" and "5+x" are read, "+5+x"
// is not.
TEST(ToSpeed, GivesZeroForWhatIsNoNumberOrTooLarge) {
    for (const char* text : {"N/A", "", "x", "+", "++5x", "+5+x", "e3x", "1ex", "1e+x", "1.2.3x", ".x", "2147483648x",
                             "2.2e+09x", "1e999x", "-5x"}) {
        EXPECT_EQ(ToSpeed(text), 0) << text;
    }
}

// A tick is 100 nanoseconds, ten million to the second, so 9.92 seconds are 99'200'000 ticks.
struct TimeCase {
    const char* text;
    std::int64_t ticks;
    // The text names the case: printed as bytes, its pointer would make the
    // test's name differ from one start to the next.
    friend void PrintTo(const TimeCase& c, std::ostream* os) { *os << '(' << c.text << ')'; }
};

class OutputTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(OutputTime, ReadsHoursMinutesSecondsFraction) {
    EXPECT_EQ(ToOutputTime(GetParam().text), Ticks{GetParam().ticks}) << GetParam().text;
}

// Hours may exceed 24, but minutes and seconds must stay below 60 and the fraction has at most
// seven digits, one tick being the last. The longest time is 922337203685 seconds and 4775807
// ticks, exactly the largest 64-bit value; one tick more gives zero.
INSTANTIATE_TEST_SUITE_P(
    Table, OutputTime,
    ::testing::Values(
        TimeCase{"00:00:09.92", 99'200'000}, TimeCase{"00:00:00.00", 0}, TimeCase{"01:02:03", 37'230'000'000},
        TimeCase{"25:13:02.45", 907'824'500'000}, TimeCase{"00:00:00.0000001", 1}, TimeCase{"0:0:0.5", 5'000'000},
        TimeCase{"-00:00:00.02", -200'000}, TimeCase{"-1:00:00", -36'000'000'000},
        TimeCase{"256204778:48:05.4775807", std::numeric_limits<std::int64_t>::max()},
        TimeCase{"-256204778:48:05.4775807", -std::numeric_limits<std::int64_t>::max()},
        // Not of the form, or too large: the zero duration.
        TimeCase{"256204778:48:05.4775808", 0}, TimeCase{"99999999999999999999:00:00", 0}, TimeCase{"N/A", 0},
        TimeCase{"", 0}, TimeCase{"-", 0}, TimeCase{"00:00", 0}, TimeCase{"00:60:00", 0}, TimeCase{"00:00:60", 0},
        TimeCase{"00:000:00", 0}, TimeCase{"00:00:01.", 0}, TimeCase{"00:00:01.12345678", 0}, TimeCase{"--00:00:01", 0},
        TimeCase{"+00:00:01", 0}, TimeCase{"00:00:01.5x", 0}, TimeCase{":00:01", 0}, TimeCase{"1:2:3:4", 0}));

}  // namespace
}  // namespace vorlimb
