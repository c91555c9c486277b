// One group's way through the join, with a stand-in join that concatenates
// text files, so that what each outcome leaves on disk and prints shows
// without a transcoder; and the clean-up of the sources.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "join/join_run.h"
#include "join/join_worker.h"
#include "platform/path.h"
#include "tests/support/test_support.h"

namespace vorlimb::testing {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

class JoinGroupTest : public ::testing::Test {
protected:
    // The folder "out" is named here but not created, so a test that writes nothing into it also
    // relies on the join to make it.
    void SetUp() override {
        worker.OutputDirectory = dir / "out";
        worker.NameFormat = "target";
        target = dir / "out/target.mkv";
        a = dir.WriteFile("in/a.mp4", "A");
        b = dir.WriteFile("in/b.mp4", "B");
    }

    // Joins like CombineAsync promises to: the output holds the sources in
    // order, or is gone on failure. Call number `failOn` fails.
    CombineFunction Combine() {
        return [this](const Paths& sources, const std::string& output, bool allowAudioTranscode) {
            // Recorded before the failure check, so calls.size() is already the 1-based number of
            // the current call when it is compared with failOn.
            calls.push_back({sources, output, allowAudioTranscode});
            if (static_cast<int>(calls.size()) == failOn) {
                // WriteFile takes names below the temporary folder while the join passes a full
                // path, hence the conversion to a relative one.
                if (leaveOutputOnFailure) dir.WriteFile(fs::relative(output, dir.Path()).string(), "partial");
                return false;
            }
            std::string joined;
            for (const std::string& source : sources) joined += ReadFile(source);
            dir.WriteFile(fs::relative(output, dir.Path()).string(), joined);
            return true;
        };
    }

    std::string Run() {
        ::testing::internal::CaptureStdout();
        JoinGroup(worker, RecordingGroup{1036101, {a, b}}, Combine());
        return ::testing::internal::GetCapturedStdout();
    }

    // Built from the current target, so a test that changes NameFormat must set target before
    // calling this. The text says "first join" even where a target already exists, because it is
    // printed before the join gets to the existing file.
    std::string Header() {
        return "=> 初次合并，目标路径：" + target + "\n=> 包含 2 视频：\n  [00001] " + a + "\n  [00002] " + b + "\n";
    }

    struct Call {
        Paths sources;
        std::string output;
        bool allowAudioTranscode;
    };

    TempDir dir;
    JoinWorker worker;
    std::string target, a, b;
    std::vector<Call> calls;
    // Counts from 1; 0 matches no call, so every join succeeds.
    int failOn = 0;
    // Imitates a join that breaks its promise and leaves "partial" at the output path, so that the
    // removal by JoinGroup itself can be seen.
    bool leaveOutputOnFailure = false;
};

// The join writes to target.tmp, which takes the target's name after success; the tree at the end
// shows no working file left.
TEST_F(JoinGroupTest, FirstJoinBecomesTheTargetAndSourcesAreRenamed) {
    EXPECT_EQ(Run(), Header() +
                         "- 合并成功！\n"
                         "- 正在重命名源文件\n"
                         "  - " + a + "\n"
                         "  - " + b + "\n"
                         "- 重命名源文件完成！\n");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].sources, (Paths{a, b}));
    EXPECT_EQ(calls[0].output, target + ".tmp");
    EXPECT_TRUE(calls[0].allowAudioTranscode);
    EXPECT_EQ(ReadFile(target), "AB");
    EXPECT_EQ(ListTree(dir.Path()), (Paths{"in", "in/a.mp4.old", "in/b.mp4.old", "out", "out/target.mkv"}));
}

// Two joins run: A and B into target.tmp, then the old target and target.tmp into target.tmp.swp,
// which ends up as the target. The old target must come first, or "OLDAB" would read "ABOLD".
TEST_F(JoinGroupTest, SecondJoinAppendsToTheExistingTargetAndSourcesAreDeleted) {
    worker.DeleteSources = true;
    dir.WriteFile("out/target.mkv", "OLD");
    EXPECT_EQ(Run(), Header() +
                         "- 合并成功！\n"
                         "- 已存在原始合并文件，二次合并！\n"
                         "- 二次合并完成！\n"
                         "- 正在删除源文件\n"
                         "  - " + a + "\n"
                         "  - " + b + "\n"
                         "- 删除源文件完成！\n");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].sources, (Paths{target, target + ".tmp"}));
    EXPECT_EQ(calls[1].output, target + ".tmp.swp");
    // Audio transcoding is allowed for the sources but not when the existing output is extended.
    EXPECT_FALSE(calls[1].allowAudioTranscode);
    EXPECT_EQ(ReadFile(target), "OLDAB");
    EXPECT_EQ(ListTree(dir.Path()), (Paths{"in", "out", "out/target.mkv"}));
}

// The existing target keeps "OLD" because the second join is not reached once the first has
// failed.
TEST_F(JoinGroupTest, FailedFirstJoinRemovesItsWorkingFileAndTouchesNothing) {
    failOn = 1;
    leaveOutputOnFailure = true;
    dir.WriteFile("out/target.mkv", "OLD");
    EXPECT_EQ(Run(), Header() + "- 合并失败！\n");
    EXPECT_EQ(ReadFile(target), "OLD");
    EXPECT_EQ(ListTree(dir.Path()), (Paths{"in", "in/a.mp4", "in/b.mp4", "out", "out/target.mkv"}));
}

// The finished first join stays as target.tmp with "AB", and the sources keep their names, since
// clean-up follows only a completed append.
TEST_F(JoinGroupTest, FailedSecondJoinKeepsTargetWorkingFileAndSources) {
    failOn = 2;
    dir.WriteFile("out/target.mkv", "OLD");
    EXPECT_EQ(Run(), Header() +
                         "- 合并成功！\n"
                         "- 已存在原始合并文件，二次合并！\n"
                         "- 二次合并失败！\n");
    EXPECT_EQ(ReadFile(target), "OLD");
    EXPECT_EQ(ReadFile(target + ".tmp"), "AB");
    EXPECT_EQ(ListTree(dir.Path()),
              (Paths{"in", "in/a.mp4", "in/b.mp4", "out", "out/target.mkv", "out/target.mkv.tmp"}));
}

// A regular file where the folder should be makes creation fail. The group's key, 1036101, opens
// the error line, and no join is attempted.
TEST_F(JoinGroupTest, FolderThatCannotBeCreatedSkipsTheGroupWithItsKey) {
    worker.NameFormat = std::string("2023-10") + platform::kDirectorySeparator + "05";
    dir.WriteFile("out/2023-10", "a file in the folder's place");
    target = dir / "out/2023-10/05.mkv";
    EXPECT_EQ(Run(), Header() + "1036101 => 创建文件夹失败：File exists\n");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(ListTree(dir.Path()), (Paths{"in", "in/a.mp4", "in/b.mp4", "out", "out/2023-10"}));
}

TEST_F(JoinGroupTest, MissingFoldersAboveTheTargetAreCreated) {
    worker.NameFormat = "x/y/target";
    target = dir / "out/x/y/target.mkv";
    Run();
    EXPECT_EQ(ReadFile(target), "AB");
}

TEST(JoinTargetPath, AbsoluteNameStandsAloneOtherwiseOneSeparator) {
    struct Case {
        std::string folder, name, expected;
    };
    // A trailing separator is not doubled, and on Windows "/" counts as one too: "D:/video/" keeps
    // its slashes. A root such as "/" gives "/a.mkv", not "//a.mkv".
    const std::vector<Case> cases =
        platform::kIsWindows
            ? std::vector<Case>{{"D:\\video", "2023-10\\05.mkv", "D:\\video\\2023-10\\05.mkv"},
                                {"D:\\video\\", "2023-10.mkv", "D:\\video\\2023-10.mkv"},
                                {"D:/video/", "2023-10.mkv", "D:/video/2023-10.mkv"},
                                {"out", "05.mkv", "out\\05.mkv"},
                                {"D:\\", "a.mkv", "D:\\a.mkv"},
                                {"D:\\video", "E:\\abs\\05.mkv", "E:\\abs\\05.mkv"},
                                {"D:\\video", "\\\\server\\share\\05.mkv", "\\\\server\\share\\05.mkv"}}
            : std::vector<Case>{{"/srv/video", "2023-10/05.mkv", "/srv/video/2023-10/05.mkv"},
                                {"/srv/video/", "2023-10.mkv", "/srv/video/2023-10.mkv"},
                                {"out", "05.mkv", "out/05.mkv"},
                                {"/", "a.mkv", "/a.mkv"},
                                {"/srv/video", "/abs/2023/05.mkv", "/abs/2023/05.mkv"}};
    for (const Case& c : cases) {
        EXPECT_EQ(JoinTargetPath(c.folder, c.name), c.expected) << c.folder << " + " << c.name;
    }
}

// Five is a minimum width: 1 is padded with zeros, while 100000 keeps all six digits.
TEST(FormatListPosition, FiveDigitsAtLeast) {
    EXPECT_EQ(FormatListPosition(1), "00001");
    EXPECT_EQ(FormatListPosition(99999), "99999");
    EXPECT_EQ(FormatListPosition(100000), "100000");
}

class CleanUpTest : public ::testing::Test {
protected:
    // The clean-up has to finish before the captured text is fetched, so its result is held in a
    // variable first.
    std::pair<bool, std::string> Clean(bool remove, const Paths& paths) {
        ::testing::internal::CaptureStdout();
        bool result = remove ? worker.DeleteFiles(paths) : worker.RenameFiles(paths);
        return {result, ::testing::internal::GetCapturedStdout()};
    }

    TempDir dir;
    JoinWorker worker;
};

// The second deletion of a finds no file, yet counts as done; its path is still printed again.
TEST_F(CleanUpTest, DeletingAFileListedTwiceIsNoFailure) {
    std::string a = dir.WriteFile("a.mp4", "A");
    std::string b = dir.WriteFile("b.mp4", "B");
    auto [ok, out] = Clean(true, {a, b, a});
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, "- 正在删除源文件\n  - " + a + "\n  - " + b + "\n  - " + a + "\n- 删除源文件完成！\n");
    EXPECT_TRUE(ListTree(dir.Path()).empty());
}

// Each path is printed before its deletion is tried, so the failing one appears in the list and
// again in the report. What was deleted before stays deleted, c.mp4 is not reached, and the
// completion line is missing.
TEST_F(CleanUpTest, DeletionStopsAtTheFailingFileWithItsFullReport) {
    std::string a = dir.WriteFile("a.mp4", "A");
    std::string folder = dir.MakeDir("b.mp4");  // unlink refuses a folder
    std::string c = dir.WriteFile("c.mp4", "C");
    auto [ok, out] = Clean(true, {a, folder, c});
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "- 正在删除源文件\n  - " + a + "\n  - " + folder + "\n  - 删除失败：文件系统错误（删除）：Is a directory：" +
                       folder + "\n");
    EXPECT_EQ(ListTree(dir.Path()), (Paths{"b.mp4", "c.mp4"}));
}

// The suffix goes after the full name, and the file stays in its own folder: sub/b.mp4 becomes
// sub/b.mp4.old.
TEST_F(CleanUpTest, RenameGivesEachSourceTheOldSuffix) {
    std::string a = dir.WriteFile("a.mp4", "A");
    std::string b = dir.WriteFile("sub/b.mp4", "B");
    auto [ok, out] = Clean(false, {a, b});
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, "- 正在重命名源文件\n  - " + a + "\n  - " + b + "\n- 重命名源文件完成！\n");
    EXPECT_EQ(ListTree(dir.Path()), (Paths{"a.mp4.old", "sub", "sub/b.mp4.old"}));
    EXPECT_EQ(ReadFile(a + ".old"), "A");
}

// A plain POSIX rename would silently replace b.mp4.old, so the refusal has to come from the
// clean-up. The earlier rename of a is not undone, and c keeps its name.
TEST_F(CleanUpTest, RenameNeverReplacesAnExistingOldFile) {
    std::string a = dir.WriteFile("a.mp4", "A");
    std::string b = dir.WriteFile("b.mp4", "B");
    dir.WriteFile("b.mp4.old", "EARLIER");
    std::string c = dir.WriteFile("c.mp4", "C");
    auto [ok, out] = Clean(false, {a, b, c});
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "- 正在重命名源文件\n  - " + a + "\n  - " + b + "\n  - 重命名失败：文件系统错误（重命名）：File exists：" + b +
                       " -> " + b + ".old\n");
    EXPECT_EQ(ReadFile(b + ".old"), "EARLIER");
    EXPECT_EQ(ListTree(dir.Path()), (Paths{"a.mp4.old", "b.mp4", "b.mp4.old", "c.mp4"}));
}

// Unlike deletion, a repeated rename is a failure. By then a.mp4 is gone and a.mp4.old exists; the
// missing source is what gets reported, and the renamed file stays.
TEST_F(CleanUpTest, RenamingAFileListedTwiceFailsAtTheSecond) {
    std::string a = dir.WriteFile("a.mp4", "A");
    auto [ok, out] = Clean(false, {a, a});
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "- 正在重命名源文件\n  - " + a + "\n  - " + a + "\n  - 重命名失败：文件系统错误（重命名）：No such file or directory：" + a +
                       " -> " + a + ".old\n");
    EXPECT_EQ(ListTree(dir.Path()), (Paths{"a.mp4.old"}));
}

}  // namespace
}  // namespace vorlimb::testing
