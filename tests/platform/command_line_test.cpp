// The Windows command line: each argument quoted so that the child's
// CommandLineToArgvW gives it back unchanged. (Process tests check the
// same arguments end to end on Windows.)
#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace vorlimb::platform {
namespace {

TEST(WindowsCommandLineTest, QuotesOnlyWhatNeedsItAndEscapesBackslashesOnlyBeforeQuotes) {
    struct Case {
        std::string argument, quoted;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"C:\\no\\blanks\\", "C:\\no\\blanks\\"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"\"", "\"\\\"\""},
        {"C:\\dir with blanks\\", "\"C:\\dir with blanks\\\\\""},
        {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
        {"a\\\\b c", "\"a\\\\b c\""},
        {"中文 路径", "\"中文 路径\""},
    };
    for (const Case& c : cases) EXPECT_EQ(QuoteWindowsArgument(c.argument), c.quoted) << c.argument;
}

TEST(WindowsCommandLineTest, PutsTheProgramInQuotesAndTheArgumentsAfterIt) {
    EXPECT_EQ(WindowsCommandLine("C:\\Program Files\\ffmpeg.exe", {"-version"}),
              "\"C:\\Program Files\\ffmpeg.exe\" -version");
    EXPECT_EQ(WindowsCommandLine("ffmpeg.exe", {"-i", "a b.mp4", ""}), "\"ffmpeg.exe\" -i \"a b.mp4\" \"\"");
}

}  // namespace
}  // namespace vorlimb::platform
