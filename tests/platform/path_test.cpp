// Path rules: joining, the folder and the name of a path, absolute and
// normalised paths, on the platform the tests are built for.
#include "platform/path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/test_support.h"

namespace vorlimb::platform {
namespace {

struct Case {
    std::string input, expected;
};

// Expectations differ by platform; a case without one for this platform is
// left out.
std::vector<Case> ForThisPlatform(const std::vector<std::pair<Case, Case>>& cases) {
    std::vector<Case> chosen;
    for (const auto& [posix, windows] : cases) {
        const Case& c = kIsWindows ? windows : posix;
        if (!c.input.empty()) chosen.push_back(c);
    }
    return chosen;
}

TEST(PathTest, AppendPutsOneSeparatorBetweenFolderAndName) {
    struct JoinCase {
        std::string folder, name, expected;
    };
    const std::vector<JoinCase> cases = kIsWindows ? std::vector<JoinCase>{
        {"C:\\video", "a.mp4", "C:\\video\\a.mp4"},
        {"C:\\video\\", "a.mp4", "C:\\video\\a.mp4"},
        {"C:/video/", "a.mp4", "C:/video/a.mp4"},
        {"C:", "a.mp4", "C:a.mp4"},
        {"", "a.mp4", "a.mp4"},
        {"out", "2023-05\\17.mkv", "out\\2023-05\\17.mkv"},
    } : std::vector<JoinCase>{
        {"/srv/video", "a.mp4", "/srv/video/a.mp4"},
        {"/srv/video/", "a.mp4", "/srv/video/a.mp4"},
        {"/", "a.mp4", "/a.mp4"},
        {"", "a.mp4", "a.mp4"},
        {"out", "2023-05/17.mkv", "out/2023-05/17.mkv"},
        {"back\\slash", "a", "back\\slash/a"},
    };
    for (const JoinCase& c : cases) EXPECT_EQ(AppendPath(c.folder, c.name), c.expected) << c.folder << " + " << c.name;
}

TEST(PathTest, ParentFolderKeepsTheRootAndGivesDotForABareName) {
    const std::vector<std::pair<Case, Case>> cases = {
        {{"/srv/video/a.mp4", "/srv/video"}, {"C:\\video\\a.mp4", "C:\\video"}},
        {{"/a.mp4", "/"}, {"C:\\a.mp4", "C:\\"}},
        {{"/", "/"}, {"C:\\", "C:\\"}},
        {{"a.mp4", "."}, {"a.mp4", "."}},
        {{"out/2023-05/17.mkv.tmp", "out/2023-05"}, {"out/2023-05\\17.mkv.tmp", "out/2023-05"}},
        {{"a\\b", "."}, {"\\\\server\\share\\a.mp4", "\\\\server\\share\\"}},
        {{}, {"C:a.mp4", "C:"}},
    };
    for (const Case& c : ForThisPlatform(cases)) EXPECT_EQ(ParentFolder(c.input), c.expected) << c.input;
}

TEST(PathTest, FileNameIsThePartAfterTheLastSeparator) {
    const std::vector<std::pair<Case, Case>> cases = {
        {{"/srv/20230517080000_20230517080010.mp4", "20230517080000_20230517080010.mp4"},
         {"C:\\srv/cam\\20230517080000_20230517080010.mp4", "20230517080000_20230517080010.mp4"}},
        {{"a\\b.mp4", "a\\b.mp4"}, {"a\\b.mp4", "b.mp4"}},
        {{"plain", "plain"}, {"plain", "plain"}},
        {{"dir/", ""}, {"dir\\", ""}},
    };
    for (const Case& c : ForThisPlatform(cases)) EXPECT_EQ(FileName(c.input), c.expected) << c.input;
}

// The walks from the output folder open these one at a time: a doubled
// separator or a "." must not become a step, a ".." must stay one.
TEST(PathTest, PartsLeaveOutEmptyAndDotParts) {
    const std::vector<std::pair<Case, Case>> cases = {
        {{"2023-10//./05", "2023-10|05"}, {"2023-10\\.\\05", "2023-10|05"}},
        {{"a/../b/", "a|..|b"}, {"a\\..\\b\\", "a|..|b"}},
        {{"a\\b/c", "a\\b|c"}, {"a\\b/c", "a|b|c"}},
        {{"./", ""}, {".\\", ""}},
    };
    for (const Case& c : ForThisPlatform(cases)) {
        std::string joined;
        for (std::string_view part : PathParts(c.input)) joined += (joined.empty() ? "" : "|") + std::string(part);
        EXPECT_EQ(joined, c.expected) << c.input;
    }
}

// A list resolved at once, as the sources of a group are, must name what
// each of its paths names alone.
void ExpectListAsEachAlone(const std::vector<std::string>& list) {
    const std::vector<std::string> all = MakeAbsoluteNormalised(list);
    ASSERT_EQ(all.size(), list.size());
    for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(all[i], MakeAbsoluteNormalised(list[i])) << list[i];
}

TEST(PathTest, AbsoluteNormalisedDropsDotsAndDoubledSeparators) {
    const std::vector<std::pair<Case, Case>> cases = {
        {{"/srv//video/./a/../b.mp4", "/srv/video/b.mp4"},
         {"C:\\srv\\\\video\\.\\a\\..\\b.mp4", "C:\\srv\\video\\b.mp4"}},
        {{"/../..", "/"}, {"C:/../..", "C:\\"}},
        {{"/srv/video/", "/srv/video"}, {"C:/srv/video/", "C:\\srv\\video"}},
        {{"/it's here/a b.mp4", "/it's here/a b.mp4"}, {"\\\\server\\share\\x\\..\\a.mp4", "\\\\server\\share\\a.mp4"}},
    };
    for (const Case& c : ForThisPlatform(cases)) EXPECT_EQ(MakeAbsoluteNormalised(c.input), c.expected) << c.input;

    const std::string current = CurrentDirectory();
    EXPECT_EQ(MakeAbsoluteNormalised("a/./b/../c.mp4"),
              AppendPath(current, std::string("a") + kDirectorySeparator + "c.mp4"));
    EXPECT_EQ(MakeAbsoluteNormalised("."), current);
    EXPECT_TRUE(IsAbsolutePath(current)) << current;

    std::vector<std::string> list{"a/./b/../c.mp4", ".", ""};
    for (const Case& c : ForThisPlatform(cases)) list.push_back(c.input);
    ExpectListAsEachAlone(list);
}

TEST(PathTest, AbsoluteNamesWhatTheSystemResolves) {
    // An empty argument names nothing, not the current folder.
    EXPECT_EQ(MakeAbsoluteNormalised(""), "");
    if (!kIsWindows) GTEST_SKIP() << "drive letters are Windows's";
    // The current folder of drive Q as cmd keeps it; the drive need not exist.
    vorlimb::testing::SetEnvironment("=Q:", "Q:\\card\\day");
    const std::vector<Case> cases = {
        {"Q:", "Q:\\card\\day"},
        {"Q:cam\\a.mp4", "Q:\\card\\day\\cam\\a.mp4"},
        {"Q:..\\x", "Q:\\card\\x"},
        {"Q:\\cam\\a.mp4", "Q:\\cam\\a.mp4"},
        // No current folder known for drive R: its root.
        {"R:cam", "R:\\cam"},
        // Windows drops trailing dots and blanks: "a.mp4. " opens "a.mp4".
        {"Q:\\cam\\a.mp4. ", "Q:\\cam\\a.mp4"},
        {"Q:\\cam.\\a.mp4", "Q:\\cam\\a.mp4"},
    };
    for (const Case& c : cases) EXPECT_EQ(MakeAbsoluteNormalised(c.input), c.expected) << c.input;
    const std::string current = CurrentDirectory();
    EXPECT_EQ(MakeAbsoluteNormalised("\\rooted"), current.substr(0, 2) + "\\rooted");

    std::vector<std::string> list{"\\rooted", "cam\\a.mp4"};
    for (const Case& c : cases) list.push_back(c.input);
    ExpectListAsEachAlone(list);
}

TEST(PathTest, TheLineEndAndSeparatorAreThePlatforms) {
    EXPECT_EQ(kLineEnd, kIsWindows ? "\r\n" : "\n");
    EXPECT_EQ(kDirectorySeparator, kIsWindows ? '\\' : '/');
    EXPECT_EQ(IsAbsolutePath("\\rooted"), kIsWindows);
    EXPECT_FALSE(IsAbsolutePath("relative/path"));
}

}  // namespace
}  // namespace vorlimb::platform
