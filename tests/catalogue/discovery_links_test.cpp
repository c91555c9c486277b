// The folder walk where links, FIFOs, sockets, /proc and folders that may
// not be read come in: what only a POSIX system can set up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "catalogue/discovery.h"
#include "platform/directory.h"
#include "platform/files.h"
#include "tests/catalogue/discovery_support.h"
#include "tests/support/test_support.h"

namespace vorlimb {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TempDir;
using ::testing::UnorderedElementsAre;

TEST(ExpandInputTest, LinksThatLeadNowhereGiveNothing) {
    TempDir dir;
    fs::create_symlink(dir / "nowhere", dir / "dangling.mp4");
    EXPECT_THAT(ExpandInput(dir / "dangling.mp4"), IsEmpty());
    // A loop of links.
    fs::create_symlink(dir / "loop-b", dir / "loop-a");
    fs::create_symlink(dir / "loop-a", dir / "loop-b");
    EXPECT_THAT(ExpandInput(dir / "loop-a"), IsEmpty());
    EXPECT_THAT(ExpandInput(dir / "loop-a/x.mp4"), IsEmpty());
}

TEST(ExpandInputTest, FifosSocketsAndLinksToThemAreNoRecordings) {
    TempDir dir;
    dir.WriteFile("v/a.mp4", "");
    ASSERT_EQ(::mkfifo((dir / "v/fifo.mp4").c_str(), 0644), 0);
    ASSERT_EQ(::mknod((dir / "v/sock.mp4").c_str(), S_IFSOCK | 0644, 0), 0);
    fs::create_symlink("fifo.mp4", dir / "v/to-fifo.mp4");
    EXPECT_THAT(ExpandIn(dir, "v"), ElementsAre("v/a.mp4"));
    for (const char* name : {"v/fifo.mp4", "v/sock.mp4", "v/to-fifo.mp4"}) {
        EXPECT_THAT(ExpandInput(dir / name), IsEmpty()) << name;
    }
}

TEST(ExpandInputTest, FollowsLinksToFoldersAndTakesLinksToFiles) {
    TempDir dir;
    dir.WriteFile("elsewhere/f.mp4", "");
    dir.WriteFile("elsewhere/g.mkv", "");
    dir.MakeDir("v");
    fs::create_directory_symlink("../elsewhere", dir / "v/linked");
    fs::create_symlink("../elsewhere/f.mp4", dir / "v/alias.mp4");
    fs::create_symlink("../elsewhere/g.mkv", dir / "v/alias2.mp4");
    fs::create_symlink("../elsewhere/f.mp4", dir / "v/alias.mkv");
    // A link that leads nowhere is no folder: listed like a file.
    fs::create_symlink("../nowhere", dir / "v/dangling.mp4");
    EXPECT_THAT(ExpandIn(dir, "v"),
                UnorderedElementsAre("v/alias.mp4", "v/alias2.mp4", "v/dangling.mp4", "v/linked/f.mp4"));
    fs::create_directory_symlink("v", dir / "entry");
    EXPECT_THAT(ExpandIn(dir, "entry"), UnorderedElementsAre("entry/alias.mp4", "entry/alias2.mp4",
                                                             "entry/dangling.mp4", "entry/linked/f.mp4"));
}

TEST(ExpandInputTest, LinksBackIntoAnAncestorAreNotWalkedAgain) {
    TempDir dir;
    dir.WriteFile("v/a.mp4", "");
    dir.WriteFile("v/sub/b.mp4", "");
    dir.WriteFile("v/p/c.mp4", "");
    dir.WriteFile("v/q/d.mp4", "");
    fs::create_directory_symlink("..", dir / "v/sub/up");
    fs::create_directory_symlink(".", dir / "v/self");
    // p and q lead to each other: each is walked once through the other,
    // as any link to a folder that is no cycle.
    fs::create_directory_symlink("../q", dir / "v/p/toq");
    fs::create_directory_symlink("../p", dir / "v/q/top");
    PathList found = ExpandIn(dir, "v");
    EXPECT_THAT(found, UnorderedElementsAre("v/a.mp4", "v/sub/b.mp4", "v/p/c.mp4", "v/q/d.mp4", "v/p/toq/d.mp4",
                                            "v/q/top/c.mp4"));
}

TEST(ExpandInputTest, ASubfolderThatVanishesDuringTheWalkIsSkipped) {
    // Each open descriptor shows in /proc/self/fd as a link; the walk's own
    // descriptor of that folder leads to a folder while the folder is being
    // listed and is gone once the walk goes on to open it.
    if (!platform::IsDirectory("/proc/self/fd")) GTEST_SKIP() << "no /proc";
    bool folderSeen = false;
    {
        platform::DirectoryReader reader("/proc/self/fd");
        while (auto entry = reader.Next()) folderSeen = folderSeen || entry->isFolder;
    }
    if (!folderSeen) GTEST_SKIP() << "/proc/self/fd lists no link to a folder";
    PathList found;
    EXPECT_NO_THROW(found = ExpandInput("/proc/self/fd"));
    EXPECT_THAT(found, IsEmpty());
}

class UnreadableFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::CanUseTestUser()) GTEST_SKIP() << "root that cannot drop to the unprivileged test user";
        dir_.WriteFile("v/a.mp4", "");
        dir_.WriteFile("v/b/c.mp4", "");
        dir_.WriteFile("v/locked/d.mp4", "");
        dir_.GiveToTestUser();
        testing::RunResult probe = Probe("v/b");
        if (probe.status != 0) GTEST_SKIP() << "the test user cannot run the probe: " << probe.err;
        ASSERT_EQ(probe.out, dir_ / "v/b/c.mp4\n");
    }
    testing::RunResult Probe(const std::string& relative) {
        testing::RunOptions options;
        options.asTestUser = true;
        return testing::RunProgram(EXPAND_PROBE, {dir_ / relative}, options);
    }
    TempDir dir_;
};

TEST_F(UnreadableFolderTest, FailsTheWholeInputNamingTheFolder) {
    ASSERT_EQ(::chmod((dir_ / "v/locked").c_str(), 0), 0);
    testing::RunResult run = Probe("v");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "文件系统错误（读取文件夹）：Permission denied：" + dir_ / "v/locked" + "\n");
}

TEST_F(UnreadableFolderTest, AnUnreadableInputFolderFailsToo) {
    ASSERT_EQ(::chmod((dir_ / "v").c_str(), 0300), 0);
    testing::RunResult run = Probe("v");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "文件系统错误（读取文件夹）：Permission denied：" + dir_ / "v" + "\n");
}

TEST_F(UnreadableFolderTest, AnInputBelowAFolderThatMayNotBeSearchedFails) {
    // Whether anything is there cannot be told: no reason to take it as
    // missing and let the run go on without it.
    ASSERT_EQ(::chmod((dir_ / "v/locked").c_str(), 0600), 0);
    for (const char* input : {"v/locked/d.mp4", "v/locked/missing"}) {
        testing::RunResult run = Probe(input);
        EXPECT_EQ(run.status, 1) << input;
        EXPECT_EQ(run.out, "") << input;
        EXPECT_EQ(run.err, "文件系统错误（读取文件信息）：Permission denied：" + dir_ / input + "\n");
    }
}

}  // namespace
}  // namespace vorlimb
