/*
 * Pins the texts that the string table returns for a key and a culture name, and checks that the
 * accessors without a culture ignore the language variables of the environment.
 */
#include "textfmt/string_table.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/test_support.h"
#include "textfmt/value_extension.h"

namespace Pelnor::Extension {
namespace {

TEST(StringTable, HoldsBothColumns) {
    EXPECT_EQ(SR::GetString("Size_Bytes", ""), "字节");
    EXPECT_EQ(SR::GetString("Size_Bytes", "zh-CN"), "字节");
    // A culture that is neither Chinese nor English gets the same text as the empty name.
    EXPECT_EQ(SR::GetString("Size_Bytes", "de-DE"), "字节");
    EXPECT_EQ(SR::GetString("Size_Bytes", "en"), "Bytes");
    EXPECT_EQ(SR::GetString("Size_Bytes", "en-US"), "Bytes");
    EXPECT_EQ(SR::GetString("Size_TB", "en-GB"), "TB");
    EXPECT_EQ(SR::GetString("No_Such_Key", ""), "");
}

TEST(StringTable, RunsCultureNeutralWhateverTheEnvironmentSays) {
    // All three variables ask for English, so a lookup that followed them would give "Bytes"
    // below.
    vorlimb::testing::SetEnvironment("LANG", "en_US.UTF-8");
    vorlimb::testing::SetEnvironment("LC_ALL", "en_US.UTF-8");
    vorlimb::testing::SetEnvironment("LANGUAGE", "en");
    EXPECT_EQ(SR::Size_Bytes(), "字节");
    EXPECT_EQ(SR::Size_KB(), "KB");
    EXPECT_EQ(SR::Size_MB(), "MB");
    EXPECT_EQ(SR::Size_GB(), "GB");
    EXPECT_EQ(SR::Size_TB(), "TB");
    EXPECT_EQ(SkarvoValueExtension::ToSizeDescription(5, 1), "5 字节");
}

}  // namespace
}  // namespace Pelnor::Extension
