/*
 * Checks how ApplyArguments turns an argument list into the settings of a JoinWorker. A table of
 * lists runs through one parameterized test that copies the worker's fields into a comparable
 * struct, and two plain tests cover the error texts for a bad type and a missing value. Each case
 * starts from a fresh worker, so untouched defaults are checked too.
 */
#include "app/options.h"

#include <gtest/gtest.h>

namespace vorlimb {
namespace {

struct Settings {
    std::string nameFormat, outputDirectory, fileType;
    std::vector<std::string> inputs;
    bool groupByMonth, deleteSources, verbose;
    bool operator==(const Settings&) const = default;
};

// The values are matched by position, so their order must follow the fields of Settings; two
// swapped strings or flags would still compile.
Settings Of(const JoinWorker& w) {
    return {w.NameFormat, w.OutputDirectory, w.FileType, w.Inputs, w.GroupByMonth, w.DeleteSources, w.Verbose};
}

struct Case {
    std::vector<std::string> args;
    Settings expected;
    // Brackets would split the name in CMake's lists and lose its labels.
    friend void PrintTo(const Case& c, std::ostream* os) {
        // The parentheses also make an empty argument visible, as "()".
        for (const std::string& a : c.args) *os << '(' << a << ')';
    }
};

class OptionWalk : public ::testing::TestWithParam<Case> {};

TEST_P(OptionWalk, GivesTheSettings) {
    JoinWorker worker;
    EXPECT_EQ(ApplyArguments(GetParam().args, worker), std::nullopt);
    EXPECT_EQ(Of(worker), GetParam().expected);
    // Checked apart because Settings has no such field: no row of the table may switch it on.
    EXPECT_FALSE(worker.ForceAudioTranscode);
}

// An option with a value takes the next argument whatever it looks like: "-o", "-d" gives the
// folder "-d" and deletes nothing. The last of repeated options wins, even with an empty value,
// and unknown or differently cased options become inputs.
INSTANTIATE_TEST_SUITE_P(Table, OptionWalk,
                         ::testing::Values(Case{{}, {"", "", "mkv", {}, false, false, false}},
                                           Case{{"-o", "-d"}, {"", "-d", "mkv", {}, false, false, false}},
                                           Case{{"-t", "mp4", "-t", "mkv"}, {"", "", "mkv", {}, false, false, false}},
                                           Case{{"-t", "mp4"}, {"", "", "mp4", {}, false, false, false}},
                                           Case{{"-d", "-d"}, {"", "", "mkv", {}, false, true, false}},
                                           Case{{"-h", "-D", "--o", "-gm1", ""},
                                                {"", "", "mkv", {"-h", "-D", "--o", "-gm1", ""}, false, false, false}},
                                           Case{{"a", "-gm", "b"}, {"", "", "mkv", {"a", "b"}, true, false, false}},
                                           Case{{"-f", "-v", "-o", "out", "-o", "out2", "x", "-v"},
                                                {"-v", "out2", "mkv", {"x"}, false, false, true}},
                                           Case{{"-f", "yyyy/MM", "-f", ""}, {"", "", "mkv", {}, false, false, false}},
                                           Case{{"-o", "-t", "-t", "mp4"},
                                                {"", "-t", "mp4", {}, false, false, false}}));

TEST(OptionWalk, RejectsAnyOtherType) {
    // The type must match exactly: neither case nor surrounding blanks are forgiven.
    for (std::string type : {"MKV", "avi", "", " mp4", "mp4 "}) {
        JoinWorker worker;
        EXPECT_EQ(ApplyArguments({"-d", "-t", type, "-v"}, worker), "错误： -t 指定的格式需要为 mp4 或 mkv 其中之一。")
            << type;
        // What stands before the error has already been applied and is not rolled back.
        EXPECT_TRUE(worker.DeleteSources);
        EXPECT_FALSE(worker.Verbose) << "arguments after the error must not be read";
    }
}

TEST(OptionWalk, ValueOptionAtTheEnd) {
    for (std::string option : {"-o", "-f", "-t"}) {
        JoinWorker worker;
        EXPECT_EQ(ApplyArguments({"in", option}, worker), "错误： " + option + " 选项后缺少参数值。");
    }
}

}  // namespace
}  // namespace vorlimb
