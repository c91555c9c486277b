// Group keys of recording times and the output names built from them.
#include <gtest/gtest.h>

#include "catalogue/recording_time.h"

namespace vorlimb {
namespace {

using namespace std::chrono;

// Checks how ToGroupKey packs a time into one integer, year * 512 + month * 32 + day with day 0
// for a month, and how GetTargetPathName turns such a key, a format and a type into an output
// name. At supplies the times for the key tests; the name tests write their keys out by hand and
// so do not rely on ToGroupKey.
RecordingTime At(int y, unsigned m, unsigned d, int hour = 0) {
    return local_days{year{y} / month{m} / day{d}} + hours{hour};
}

TEST(GroupKeyTest, PacksYearMonthAndDayOrMonthAlone) {
    EXPECT_EQ(ToGroupKey(At(2023, 5, 17, 8), false), 2023 * 512 + 5 * 32 + 17);
    EXPECT_EQ(ToGroupKey(At(2023, 5, 17, 8), true), 2023 * 512 + 5 * 32);
    // The smallest date used here: 512 + 32 + 1 = 545.
    EXPECT_EQ(ToGroupKey(At(1, 1, 1), false), 512 + 32 + 1);
    EXPECT_EQ(ToGroupKey(At(9999, 12, 31, 23) + minutes{59} + seconds{59}, false), 9999 * 512 + 12 * 32 + 31);
    // The whole day, up to its last second, is one key.
    EXPECT_EQ(ToGroupKey(At(2023, 5, 17), false), ToGroupKey(At(2023, 5, 18) - seconds{1}, false));
}

TEST(GroupKeyTest, NumericOrderIsCalendarOrder) {
    // Neighbours differ in their month too, so the month keys must rise strictly as well. The
    // first pair crosses the epoch, where the underlying count turns from negative to zero.
    const RecordingTime days[] = {At(1969, 12, 31), At(1970, 1, 1), At(2023, 1, 31), At(2023, 2, 1),
                                  At(2023, 12, 31), At(2024, 1, 1), At(9999, 12, 31)};
    for (std::size_t i = 1; i < std::size(days); ++i) {
        EXPECT_LT(ToGroupKey(days[i - 1], false), ToGroupKey(days[i], false));
        EXPECT_LT(ToGroupKey(days[i - 1], true), ToGroupKey(days[i], true)) << i;
    }
}

// Whole placeholders are replaced from left to right and left-over letters stay: "yyyyy" gives
// "2023y". A month key prints "dd" as "00", and "%s%n" passes through as plain text.
TEST(TargetPathNameTest, ReplacesThePlaceholdersExactlyAndInOrder) {
    const GroupKey day = 2023 * 512 + 5 * 32 + 17;
    const GroupKey month = 2023 * 512 + 5 * 32;
    struct Case {
        GroupKey key;
        const char* format;
        const char* type;
        const char* expected;
    };
    const Case cases[] = {
        {day, "yyyy-MM-dd", "mp4", "2023-05-17.mp4"},
        {month, "yyyy-MM-dd", "mp4", "2023-05-00.mp4"},
        {day, "yyyy-MM/dd", "mkv", "2023-05/17.mkv"},
        {month, "yyyy-MM", "mkv", "2023-05.mkv"},
        {day, "yyyyy", "mkv", "2023y.mkv"},
        {day, "MMM", "mkv", "05M.mkv"},
        {day, "ddd", "mkv", "17d.mkv"},
        {day, "yyyy-mm", "mkv", "2023-mm.mkv"},
        {day, "YYYY/M/d/DD/Dd", "mkv", "YYYY/M/d/DD/Dd.mkv"},
        {day, "yyyyyyyy MMMM dddd", "mkv", "20232023 0505 1717.mkv"},
        {day, "yyyMM", "mp4", "yyy05.mp4"},
        {987 * 512 + 1 * 32 + 2, "yyyy-MM-dd", "mkv", "0987-01-02.mkv"},
        {1 * 512 + 1 * 32 + 1, "yyyy", "mkv", "0001.mkv"},
        {9999 * 512 + 12 * 32 + 31, "dd.MM.yyyy", "mkv", "31.12.9999.mkv"},
        {day, "%s%n", "mkv", "%s%n.mkv"},
        {day, "", "mkv", ".mkv"},
    };
    for (const Case& c : cases) EXPECT_EQ(GetTargetPathName(c.key, c.format, c.type), c.expected) << c.format;
    // Without a placeholder the key leaves no trace, so different days share one name.
    EXPECT_EQ(GetTargetPathName(day, "all", "mkv"), GetTargetPathName(1 * 512 + 32 + 1, "all", "mkv"));
}

}  // namespace
}  // namespace vorlimb
