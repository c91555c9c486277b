/*
 * Checks how a byte count becomes a number with a unit, and how that number is rounded. One table
 * drives ToSizeDescription from end to end, a second one drives FormatFixed alone, which helps to
 * tell a wrong choice of unit from a wrong digit. The remaining tests cover a negative count of
 * decimals and a first use from several threads.
 */
#include "textfmt/value_extension.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Pelnor::Extension {
namespace {

struct Case {
    double size;
    int decimals;
    const char* text;
    // The text names the case: printed as bytes, its pointer would make the
    // test's name differ from one start to the next.
    friend void PrintTo(const Case& c, std::ostream* os) {
        *os << '(' << std::setprecision(17) << c.size << ' ' << c.decimals << ' ' << c.text << ')';
    }
};

class SizeDescription : public ::testing::TestWithParam<Case> {};

TEST_P(SizeDescription, DividesAndRounds) {
    EXPECT_EQ(SkarvoValueExtension::ToSizeDescription(GetParam().size, GetParam().decimals), GetParam().text);
}

// Starting with 1024.0 makes the whole product a double; in int it would overflow.
constexpr double kTB = 1024.0 * 1024 * 1024 * 1024;

INSTANTIATE_TEST_SUITE_P(Table, SizeDescription,
                         ::testing::Values(Case{0, 1, "0 字节"}, Case{921, 1, "921 字节"}, Case{922, 1, "0.9 KB"},
                                           Case{1000, 1, "1.0 KB"}, Case{3880 * 1024, 1, "3.8 MB"},
                                           Case{1048576, 1, "1.0 MB"}, Case{-2048, 1, "-2048 字节"},
                                           // The largest byte count still in KB, and one more.
                                           Case{943718, 1, "921.6 KB"}, Case{943719, 1, "0.9 MB"},
                                           // The threshold is strict, and bytes are whole whatever the decimals.
                                           Case{921.6, 1, "922 字节"}, Case{921.7, 1, "0.9 KB"},
                                           Case{921.5, 3, "922 字节"}, Case{0.5, 1, "1 字节"}, Case{0.49, 1, "0 字节"},
                                           Case{-0.5, 1, "-1 字节"}, Case{-0.4, 1, "0 字节"}, Case{1536, 0, "2 KB"},
                                           Case{1536, 2, "1.50 KB"}, Case{1024 * 1.25, 1, "1.3 KB"},
                                           Case{2000 * kTB, 1, "2000.0 TB"}, Case{921.6 * kTB, 1, "921.6 TB"},
                                           Case{1e18, 1, "909494.7 TB"}, Case{3.5 * kTB / 1024, 1, "3.5 GB"},
                                           Case{3204.1 * 1024 * 1024, 1, "3.1 GB"}));

// Halves at the last shown place round away from zero on the 15-digit
// decimal value, where the binary value would round the other way.
struct Rounding {
    double value;
    int decimals;
    const char* text;
    friend void PrintTo(const Rounding& r, std::ostream* os) {
        *os << '(' << std::setprecision(17) << r.value << ' ' << r.decimals << ' ' << r.text << ')';
    }
};

class FixedFormat : public ::testing::TestWithParam<Rounding> {};

TEST_P(FixedFormat, RoundsFifteenDigitsThenHalvesAway) {
    EXPECT_EQ(SkarvoValueExtension::FormatFixed(GetParam().value, GetParam().decimals), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FixedFormat,
    ::testing::Values(Rounding{0.95, 1, "1.0"}, Rounding{0.15, 1, "0.2"}, Rounding{0.25, 1, "0.3"},
                      Rounding{2.675, 2, "2.68"}, Rounding{1.005, 2, "1.01"}, Rounding{-0.95, 1, "-1.0"},
                      Rounding{0.05, 1, "0.1"}, Rounding{0.04999, 1, "0.0"}, Rounding{0.004, 1, "0.0"},
                      Rounding{-0.04, 1, "0.0"}, Rounding{9.96, 1, "10.0"}, Rounding{999.95, 1, "1000.0"},
                      Rounding{2.5, 0, "3"}, Rounding{2.4999999999999996, 0, "3"},  // 15 digits: 2.50000000000000
                      Rounding{0.123456789, 7, "0.1234568"}, Rounding{1e20, 1, "100000000000000000000.0"},
                      Rounding{123456789012345678.0, 0, "123456789012346000"}, Rounding{7, 3, "7.000"},
                      Rounding{NAN, 1, "NaN"}, Rounding{INFINITY, 1, "Infinity"}, Rounding{-INFINITY, 0, "-Infinity"}));

TEST(SizeDescription, RejectsNegativeDecimals) {
    EXPECT_THROW(SkarvoValueExtension::ToSizeDescription(1, -1), std::invalid_argument);
}

TEST(SizeDescription, FirstUseFromManyThreadsAgrees) {
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (std::string& result : results) {
        // Each thread writes to its own element, and the vector has its full size beforehand:
        // growing it now would leave the captured references dangling.
        threads.emplace_back([&result] { result = SkarvoValueExtension::ToSizeDescription(3880 * 1024, 1); });
    }
    // The joins must come before the comparison, since only then has each thread finished writing
    // its string.
    for (std::thread& t : threads) t.join();
    for (const std::string& result : results) EXPECT_EQ(result, "3.8 MB");
}

}  // namespace
}  // namespace Pelnor::Extension
