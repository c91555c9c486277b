// The clean-up of a group's sources once its output is on disk: deletion,
// or the suffix ".old", stopping at the first file that fails, and keeping
// a file that is no longer the one noted.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "join/join_worker.h"
#include "tests/support/failing_file_operations.h"
#include "tests/support/test_support.h"

namespace vorlimb::testing {
namespace {

using Paths = std::vector<std::string>;

// Cleans up real files in a temporary folder and compares three things: the returned success, the
// exact console text and the tree that is left. A test writes its sources and passes them to
// Clean, which notes them and runs the worker's deletion or renaming with standard output
// captured. Noting can also be done beforehand, which lets a test change a file between the two
// steps. The worker is built from the failing file operations, so these have to be declared before
// it.
class CleanUpTest : public ::testing::Test {
protected:
    std::pair<bool, std::string> Clean(bool remove, const Paths& paths) {
        // Noted through the system's own operations, so a failure set on the test's operations can
        // only strike during the clean-up.
        return Clean(remove, NoteSources(paths, platform::FileOperations::System()).sources);
    }
    std::pair<bool, std::string> Clean(bool remove, const std::vector<NotedSource>& sources) {
        ::testing::internal::CaptureStdout();
        // The call has to finish before the captured text is fetched, as fetching it also ends the
        // capture.
        bool result = remove ? worker.DeleteFiles(sources) : worker.RenameFiles(sources);
        return {result, ::testing::internal::GetCapturedStdout()};
    }

    TempDir dir;
    FailingFileOperations files;
    JoinWorker worker{files};
};

TEST_F(CleanUpTest, DeletingAFileListedTwiceIsNoFailure) {
    std::string a = dir.WriteFile("a.mp4", "A");
    std::string b = dir.WriteFile("b.mp4", "B");
    // By the third entry the first has already removed the file. A missing file counts as deleted
    // here, so the run succeeds and still lists the name.
    auto [ok, out] = Clean(true, {a, b, a});
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, "- 正在删除源文件\n  - " + a + "\n  - " + b + "\n  - " + a + "\n- 删除源文件完成！\n");
    EXPECT_TRUE(ListTree(dir.Path()).empty());
}

TEST_F(CleanUpTest, DeletionStopsAtTheFailingFileWithItsFullReport) {
    std::string a = dir.WriteFile("a.mp4", "A");
    std::string b = dir.WriteFile("b.mp4", "B");
    std::string c = dir.WriteFile("c.mp4", "C");
    // The failure is set on the name with the added suffix: deletion first moves the file aside to
    // that name, then removes it there.
    files.Fail(FailingFileOperations::Call::RemoveFile, b + ".vorlimb-deleting", EBUSY);
    auto [ok, out] = Clean(true, {a, b, c});
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "- 正在删除源文件\n  - " + a + "\n  - " + b + "\n  - 删除失败：文件系统错误（删除）：" +
                       "Device or resource busy：" + b + "\n");
    // The failing file is back under its own name, the one before it stays deleted, and the one
    // after it was never touched.
    EXPECT_EQ(ListTree(dir.Path()), (Paths{"b.mp4", "c.mp4"}));
}

TEST_F(CleanUpTest, AFileThatIsNoLongerTheOneNotedKeepsItsName) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        void (*change)(const std::string& path);
    };
    const Case cases[] = {
        {"a camera wrote on", [](const std::string& path) { std::ofstream(path, std::ios::app) << "more"; }},
        {"another recording took its name",
         [](const std::string& path) {
             // Written beside the old file and then moved over it, so both exist at once and
             // cannot share an identity. The size stays one byte.
             std::ofstream(path + ".new") << "B";
             fs::rename(path + ".new", path);
         }},
        {"a folder took its name",
         [](const std::string& path) {
             fs::remove(path);
             fs::create_directory(path);
         }},
    };
    for (const Case& c : cases) {
        for (bool remove : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (remove ? ", deleting" : ", renaming"));
            // A round can leave a folder named a.mp4 or a b.mp4.old, and either would spoil the
            // next round.
            fs::remove_all(dir / "cam");
            std::string a = dir.WriteFile("cam/a.mp4", "A");
            std::string b = dir.WriteFile("cam/b.mp4", "B");
            std::vector<NotedSource> noted = NoteSources({a, b}, platform::FileOperations::System()).sources;
            c.change(a);
            const std::string changed = fs::is_regular_file(a) ? ReadFile(a) : "";
            auto [ok, out] = Clean(remove, noted);
            // Unlike a failed call, a changed file does not stop the run: the next file is still
            // handled and the closing line printed, yet the result is false.
            EXPECT_FALSE(ok);
            EXPECT_EQ(out, std::string(remove ? "- 正在删除源文件" : "- 正在重命名源文件") + "\n  - " + a +
                               "\n  - 此文件已不是合并时的文件，保留：" + a + "\n  - " + b + "\n" +
                               (remove ? "- 删除源文件完成！" : "- 重命名源文件完成！") + "\n");
            EXPECT_EQ(ListTree(dir / "cam"), (remove ? Paths{"a.mp4"} : Paths{"a.mp4", "b.mp4.old"}));
            EXPECT_EQ(fs::is_regular_file(a) ? ReadFile(a) : "", changed);
        }
    }
}

TEST_F(CleanUpTest, RenameGivesEachSourceTheOldSuffix) {
    std::string a = dir.WriteFile("a.mp4", "A");
    std::string b = dir.WriteFile("sub/b.mp4", "B");
    auto [ok, out] = Clean(false, {a, b});
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, "- 正在重命名源文件\n  - " + a + "\n  - " + b + "\n- 重命名源文件完成！\n");
    EXPECT_EQ(ListTree(dir.Path()), (Paths{"a.mp4.old", "sub", "sub/b.mp4.old"}));
    EXPECT_EQ(ReadFile(a + ".old"), "A");
}

TEST_F(CleanUpTest, RenameNeverReplacesAnExistingOldFile) {
    std::string a = dir.WriteFile("a.mp4", "A");
    std::string b = dir.WriteFile("b.mp4", "B");
    // A plain POSIX rename would silently replace this file.
    dir.WriteFile("b.mp4.old", "EARLIER");
    std::string c = dir.WriteFile("c.mp4", "C");
    auto [ok, out] = Clean(false, {a, b, c});
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "- 正在重命名源文件\n  - " + a + "\n  - " + b +
                       "\n  - 重命名失败：文件系统错误（重命名）：File exists：" + b + " -> " + b + ".old\n");
    EXPECT_EQ(ReadFile(b + ".old"), "EARLIER");
    // Files renamed before the failure are not renamed back.
    EXPECT_EQ(ListTree(dir.Path()), (Paths{"a.mp4.old", "b.mp4", "b.mp4.old", "c.mp4"}));
}

TEST_F(CleanUpTest, RenamingAFileListedTwiceFailsAtTheSecond) {
    std::string a = dir.WriteFile("a.mp4", "A");
    // Unlike deletion, the second entry fails, because its name is gone after the first.
    auto [ok, out] = Clean(false, {a, a});
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "- 正在重命名源文件\n  - " + a + "\n  - " + a +
                       "\n  - 重命名失败：文件系统错误（重命名）：No such file or directory：" + a + " -> " + a +
                       ".old\n");
    EXPECT_EQ(ListTree(dir.Path()), (Paths{"a.mp4.old"}));
}

}  // namespace
}  // namespace vorlimb::testing
