// The hand-written matchers give what the two patterns give, group 1
// included, checked against PCRE2 on tables, on every short string over an
// alphabet of the characters that matter, and on mutations of real names.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "catalogue/name_schemes.h"
#include "textfmt/pattern.h"

namespace vorlimb {
namespace {

// Group 1 of the pattern's match of the whole name, or none.
std::optional<std::string_view> Group1(const Pattern& pattern, std::string_view name) {
    Pattern::Match match;
    if (!pattern.Find(name, 0, match)) return std::nullopt;
    return match.group[1];
}

class NameSchemesTest : public ::testing::Test {
protected:
    void ExpectSame(const std::string& name) {
        EXPECT_EQ(MatchSecondsScheme(name), Group1(seconds_, name)) << "seconds scheme: \"" << name << "\"";
        EXPECT_EQ(MatchStampScheme(name), Group1(stamp_, name)) << "stamp scheme: \"" << name << "\"";
    }
    // Caseless, and "\z" rather than "$", which also matches before a final
    // line end: the name must match as a whole.
    Pattern seconds_{"^\\d+M\\d+S_(\\d+)\\z", {.ignoreCase = true}};
    Pattern stamp_{"^(\\d{14})_\\d{14}\\z", {.ignoreCase = true}};
};

TEST_F(NameSchemesTest, AgreeWithThePatternsOnATable) {
    const char* names[] = {
        "00M10S_1700000000",
        "5m3s_1700000000",
        "5M3s_1",
        "0m0S_0",
        "00M10S_99999999999999999999",
        "00M10S_1700000000.mp4",
        "M10S_1",
        "00MS_1",
        "00M10_1",
        "00M10S1",
        "00M10S_",
        "00M10S__1",
        "00m10m_1",
        "00M10S_1\n",
        "\n00M10S_1",
        "00M10S_1 ",
        "00M10S_-1",
        "1M2M3S_4",
        "1M2S3S_4",
        "1M2S_3_4",
        "20230517083000_20230517083500",
        "2023051708300_20230517083500",
        "20230517083000_202305170835000",
        "202305170830000_20230517083500",
        "20230517083000_2023051708350a",
        "20230517083000 20230517083500",
        "20230517083000_20230517083500\n",
        "",
        "_",
        "M",
        "S",
        "MS_",
    };
    for (const char* name : names) ExpectSame(name);
}

TEST_F(NameSchemesTest, AgreeOnEveryShortStringOverTheCharactersThatMatter) {
    const std::string alphabet = "09mMsS_x\n\xff";
    std::string name;
    for (std::size_t length = 0; length <= 6; ++length) {
        std::vector<std::size_t> digit(length, 0);
        for (;;) {
            name.assign(length, ' ');
            for (std::size_t i = 0; i < length; ++i) name[i] = alphabet[digit[i]];
            ExpectSame(name);
            if (HasFailure()) return;
            std::size_t i = 0;
            while (i < length && ++digit[i] == alphabet.size()) digit[i++] = 0;
            if (i == length) break;
        }
    }
}

TEST_F(NameSchemesTest, AgreeOnMutationsOfRealNames) {
    const std::string seeds[] = {"00M10S_1700000000", "20230517083000_20230517083500"};
    const std::string pieces = "0123456789mMsS_.\n\x80 a";
    std::mt19937 random(20230517);
    for (int round = 0; round < 200000 && !HasFailure(); ++round) {
        std::string name = seeds[round % 2];
        for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
            const std::size_t at = random() % (name.size() + 1);
            const char piece = pieces[random() % pieces.size()];
            switch (random() % 3) {
                case 0:
                    if (at < name.size()) name[at] = piece;
                    break;
                case 1: name.insert(name.begin() + static_cast<std::ptrdiff_t>(at), piece); break;
                default:
                    if (at < name.size()) name.erase(at, 1);
                    break;
            }
        }
        ExpectSame(name);
    }
}

}  // namespace
}  // namespace vorlimb
