/*
 * Checks that JoinAsString drops absent elements together with their separator, for empty
 * optionals and null C strings alike, and that it turns integers into decimal text.
 */
#include "textfmt/object_extension.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace Pelnor::Extension {
namespace {

TEST(JoinAsString, SkipsAbsentElements) {
    std::array<std::optional<std::string>, 5> slots{std::nullopt, "1h", std::nullopt, "5s", std::nullopt};
    EXPECT_EQ(SkarvoObjectExtension::JoinAsString(slots, ""), "1h5s");
    EXPECT_EQ(SkarvoObjectExtension::JoinAsString(slots, ", "), "1h, 5s");
    const char* words[] = {"a", nullptr, "b"};
    EXPECT_EQ(SkarvoObjectExtension::JoinAsString(words, "-"), "a-b");
}

TEST(JoinAsString, TurnsNumbersIntoText) {
    // The largest 64-bit value must survive digit for digit; a conversion through double would
    // give 9223372036854775808.
    EXPECT_EQ(SkarvoObjectExtension::JoinAsString(std::vector<long long>{-3, 0, 9223372036854775807}, "|"),
              "-3|0|9223372036854775807");
    EXPECT_EQ(SkarvoObjectExtension::JoinAsString(std::vector<int>{}, "|"), "");
}

}  // namespace
}  // namespace Pelnor::Extension
