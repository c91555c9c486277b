// A held folder acts in the folder it opened, whatever its name leads to
// once it is held: a link or another folder put under the name is never
// written, moved in or removed from.
#include "platform/held_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/folder_lock.h"
#include "platform/path.h"
#include "tests/support/test_support.h"

namespace vorlimb::platform {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;

TEST(HeldFolderTest, ActsInTheFolderItHoldsWhateverItsNameLeadsToNow) {
    if (kIsWindows) GTEST_SKIP() << "Windows acts by name";
    testing::TempDir dir;
    const std::string out = dir.MakeDir("out");
    const std::string elsewhere = dir.MakeDir("elsewhere");
    const HeldFolder held = HeldFolder::Open(out);
    fs::rename(out, dir / "moved");
    fs::create_symlink(elsewhere, out);

    const HeldFile made = held.CreateFile("day.tmp");
    EXPECT_EQ(held.Identity("day.tmp"), made.Identity());
    EXPECT_EQ(held.PathOf("day.tmp"), out + "/day.tmp");  // as reports name it
    held.SyncFile("day.tmp");
    held.SyncSelf();

    dir.WriteFile("moved/day", "OLD");
    try {
        held.MoveNoReplace("day.tmp", "day");
        ADD_FAILURE() << "replaced the day";
    } catch (const FileSystemError& failure) {
        EXPECT_EQ(failure.code().value(), EEXIST);
    }
    // The two swap places: the day as it was waits under the working name.
    EXPECT_TRUE(held.MoveReplacing("day.tmp", "day"));
    EXPECT_EQ(held.Identity("day"), made.Identity());
    EXPECT_EQ(ReadFile(dir / "moved/day.tmp"), "OLD");
    EXPECT_TRUE(held.Remove("day.tmp"));
    EXPECT_FALSE(held.Remove("day.tmp"));

    EXPECT_TRUE(testing::ListTree(elsewhere).empty());
    EXPECT_EQ(testing::ListTree(dir / "moved"), (std::vector<std::string>{"day"}));
}

TEST(HeldFolderTest, OnWindowsTheFolderKeepsItsNameWhileTheToolWorksInIt) {
    if (!kIsWindows) GTEST_SKIP() << "Linux acts in the folder itself";
    testing::TempDir dir;
    const std::string out = dir.MakeDir("out");
    std::optional<HeldFolder> held = HeldFolder::Open(out);
    std::error_code refused;
    fs::rename(out, dir / "moved", refused);
    EXPECT_TRUE(refused) << "moved while held";
    EXPECT_FALSE(fs::remove(out, refused)) << "removed while held";

    // The tool's own steps in it go on, and its lock is the folder's.
    std::ignore = held->CreateFile("05.mkv.tmp");
    held->MoveNoReplace("05.mkv.tmp", "05.mkv");
    dir.WriteFile("out/05.mkv.tmp.swp", "JOINED");
    std::ignore = held->MoveReplacing("05.mkv.tmp.swp", "05.mkv");
    held->SyncFile("05.mkv");
    held->SyncSelf();
    EXPECT_EQ(ReadFile(dir / "out/05.mkv"), "JOINED");
    const FolderLock lock = FolderLock::TryTake(*held);
    ASSERT_EQ(lock.GetState(), FolderLock::State::Held);
    std::thread([&] { EXPECT_EQ(FolderLock::TryTake(out).GetState(), FolderLock::State::Busy); }).join();

    held.reset();
    fs::rename(out, dir / "moved");
    EXPECT_EQ(ReadFile(dir / "moved/05.mkv"), "JOINED");
}

}  // namespace
}  // namespace vorlimb::platform
