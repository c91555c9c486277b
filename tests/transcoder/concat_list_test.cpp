// The concat list: one quoted line per source, in order, with absolute
// normalised paths; and the paths that such a line cannot carry.
#include "transcoder/concat_list.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/path.h"

namespace vorlimb {
namespace {

using Paths = std::vector<std::string>;

// Paths look different on Windows, so each platform has its own table; kIsWindows picks one at run
// time, and both must compile everywhere.
TEST(ConcatListText, OneQuotedAbsoluteLinePerSourceInOrder) {
    struct Case {
        const char* what;
        Paths sources;
        std::string expected;
    };
    const std::string end(platform::kLineEnd);
    // Relative sources are resolved against the folder the test happens to run in, so their
    // expected text is built from it.
    const std::string cwd = platform::CurrentDirectory();
    const std::string sep(1, platform::kDirectorySeparator);
    // A quote cannot stand inside single quotes, so each one is written as '\'' and the quoting
    // goes on after it: it's becomes it'\''s. Two quotes in a row give that sequence twice. No
    // sources give an empty text, not an empty line.
    const std::vector<Case> cases =
        platform::kIsWindows
            ? std::vector<Case>{{"absolute, in order",
                                 {"D:\\v\\b.mp4", "D:\\v\\a.mp4"},
                                 "file 'D:\\v\\b.mp4'" + end + "file 'D:\\v\\a.mp4'" + end},
                                {"a quote closes, escapes and reopens",
                                 {"D:\\v\\it's.mp4"},
                                 "file 'D:\\v\\it'\\''s.mp4'" + end},
                                {"dots resolved", {"D:\\v\\x\\..\\.\\a.mp4"}, "file 'D:\\v\\a.mp4'" + end},
                                {"relative to the current folder", {"a.mp4"}, "file '" + cwd + sep + "a.mp4'" + end},
                                {"nothing", {}, ""}}
            : std::vector<Case>{{"absolute, in order", {"/v/b.mp4", "/v/a.mp4"}, "file '/v/b.mp4'\nfile '/v/a.mp4'\n"},
                                {"a quote closes, escapes and reopens",
                                 {"/v/it's.mp4", "/v/''"},
                                 "file '/v/it'\\''s.mp4'\nfile '/v/'\\'''\\'''\n"},
                                {"dots and doubled separators resolved", {"/v/x/.././/a.mp4"}, "file '/v/a.mp4'\n"},
                                {"relative to the current folder", {"sub/a.mp4"}, "file '" + cwd + "/sub/a.mp4'\n"},
                                {"nothing", {}, ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(ConcatListText(c.sources), c.expected) << c.what;
    }
}

// The list holds one path per line, so a path with LF or CR in it cannot be written there. The
// first such path in source order is returned; blanks, quotes and tabs do no harm and give
// nullopt.
TEST(FindUnlistablePath, TheFirstPathWithALineBreak) {
    EXPECT_EQ(FindUnlistablePath({"a.mp4", "b\nc.mp4", "d\re.mp4"}), "b\nc.mp4");
    EXPECT_EQ(FindUnlistablePath({"a.mp4", "d\re.mp4"}), "d\re.mp4");
    EXPECT_EQ(FindUnlistablePath({"a b.mp4", "it's.mp4", "\t.mp4"}), std::nullopt);
}

// Each CR or LF becomes two visible characters, a backslash and a letter, and other text stays
// unchanged.
TEST(ShowLineBreaks, WritesThemAsEscapesOnOneLine) {
    EXPECT_EQ(ShowLineBreaks("a\nb\r\nc"), "a\\nb\\r\\nc");
    EXPECT_EQ(ShowLineBreaks("plain"), "plain");
}

}  // namespace
}  // namespace vorlimb
