#include "textfmt/date_time_extension.h"

#include <gtest/gtest.h>

#include <limits>

namespace Pelnor::Extension {
namespace {

using namespace std::chrono_literals;

struct Case {
    Ticks duration;
    const char* text;
    // The text names the case: printed as bytes, its pointer would make the
    // test's name differ from one start to the next.
    friend void PrintTo(const Case& c, std::ostream* os) { *os << '(' << c.duration.count() << ' ' << c.text << ')'; }
};

class FriendlyDisplayShort : public ::testing::TestWithParam<Case> {};

TEST_P(FriendlyDisplayShort, ShowsThePartsAboveZero) {
    EXPECT_EQ(SkarvoDateTimeExtension::ToFriendlyDisplayShort(GetParam().duration), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FriendlyDisplayShort,
    ::testing::Values(Case{83450ms, "1m23s450ms"}, Case{1h + 5s, "1h5s"}, Case{25h + 13min + 2450ms, "1d1h13m2s450ms"},
                      Case{9920ms, "9s920ms"}, Case{24h, "1d"}, Case{1min + 500ms, "1m500ms"}, Case{1ms, "1ms"},
                      Case{Ticks{19'999}, "1ms"},  // parts below a millisecond never show
                      Case{Ticks{5'000}, ""}, Case{Ticks{0}, ""}, Case{-20ms, ""}, Case{-25h - 1s, ""},
                      Case{Ticks{std::numeric_limits<std::int64_t>::min()}, ""},
                      Case{Ticks{std::numeric_limits<std::int64_t>::max()}, "10675199d2h48m5s477ms"}));

TEST(LocalEpochStart, IsTheSameValueOnEveryCall) {
    EXPECT_EQ(SkarvoDateTimeExtension::LocalEpochStart(), SkarvoDateTimeExtension::LocalEpochStart());
}

}  // namespace
}  // namespace Pelnor::Extension
