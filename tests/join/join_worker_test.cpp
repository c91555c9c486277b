// The clean-up of a group's sources once its output is on disk: deletion,
// or the suffix ".old", stopping at the first file that fails.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "join/join_worker.h"
#include "tests/support/test_support.h"

namespace vorlimb::testing {
namespace {

using Paths = std::vector<std::string>;

class CleanUpTest : public ::testing::Test {
protected:
    std::pair<bool, std::string> Clean(bool remove, const Paths& paths) {
        ::testing::internal::CaptureStdout();
        bool result = remove ? worker.DeleteFiles(paths) : worker.RenameFiles(paths);
        return {result, ::testing::internal::GetCapturedStdout()};
    }

    TempDir dir;
    JoinWorker worker;
};

TEST_F(CleanUpTest, DeletingAFileListedTwiceIsNoFailure) {
    std::string a = dir.WriteFile("a.mp4", "A");
    std::string b = dir.WriteFile("b.mp4", "B");
    auto [ok, out] = Clean(true, {a, b, a});
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, "- 正在删除源文件\n  - " + a + "\n  - " + b + "\n  - " + a + "\n- 删除源文件完成！\n");
    EXPECT_TRUE(ListTree(dir.Path()).empty());
}

TEST_F(CleanUpTest, DeletionStopsAtTheFailingFileWithItsFullReport) {
    std::string a = dir.WriteFile("a.mp4", "A");
    std::string folder = dir.MakeDir("b.mp4");  // unlink refuses a folder
    std::string c = dir.WriteFile("c.mp4", "C");
    auto [ok, out] = Clean(true, {a, folder, c});
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "- 正在删除源文件\n  - " + a + "\n  - " + folder +
                       "\n  - 删除失败：文件系统错误（删除）：Is a directory：" + folder + "\n");
    EXPECT_EQ(ListTree(dir.Path()), (Paths{"b.mp4", "c.mp4"}));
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
    dir.WriteFile("b.mp4.old", "EARLIER");
    std::string c = dir.WriteFile("c.mp4", "C");
    auto [ok, out] = Clean(false, {a, b, c});
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "- 正在重命名源文件\n  - " + a + "\n  - " + b +
                       "\n  - 重命名失败：文件系统错误（重命名）：File exists：" + b + " -> " + b + ".old\n");
    EXPECT_EQ(ReadFile(b + ".old"), "EARLIER");
    EXPECT_EQ(ListTree(dir.Path()), (Paths{"a.mp4.old", "b.mp4", "b.mp4.old", "c.mp4"}));
}

TEST_F(CleanUpTest, RenamingAFileListedTwiceFailsAtTheSecond) {
    std::string a = dir.WriteFile("a.mp4", "A");
    auto [ok, out] = Clean(false, {a, a});
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "- 正在重命名源文件\n  - " + a + "\n  - " + a +
                       "\n  - 重命名失败：文件系统错误（重命名）：No such file or directory：" + a + " -> " + a +
                       ".old\n");
    EXPECT_EQ(ListTree(dir.Path()), (Paths{"a.mp4.old"}));
}

}  // namespace
}  // namespace vorlimb::testing
