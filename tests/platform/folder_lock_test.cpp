// The lock of an output folder: the folder's, whatever name leads to it,
// and one folder's lock leaves the others free. The second taker is a thread
// of its own (a Windows mutex would let its owning thread take it again).
#include "platform/folder_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/held_folder.h"
#include "platform/path.h"
#include "tests/support/test_support.h"

namespace vorlimb::platform {
namespace {

FolderLock::State StateFromAnotherThread(const std::string& folder) {
    FolderLock::State state = FolderLock::State::Unsupported;
    std::thread([&] { state = FolderLock::TryTake(folder).GetState(); }).join();
    return state;
}

TEST(FolderLockTest, ALockIsTheFoldersWhateverNameLeadsToIt) {
    testing::TempDir dir;
    const std::string out = dir.MakeDir("out"), other = dir.MakeDir("other");
    {
        const FolderLock lock = FolderLock::TryTake(out);
        ASSERT_EQ(lock.GetState(), FolderLock::State::Held);
        EXPECT_EQ(StateFromAnotherThread(out), FolderLock::State::Busy);
        EXPECT_EQ(StateFromAnotherThread(AppendPath(AppendPath(other, ".."), "out")), FolderLock::State::Busy);
        EXPECT_EQ(StateFromAnotherThread(other), FolderLock::State::Held);
    }
    EXPECT_EQ(StateFromAnotherThread(out), FolderLock::State::Held);
}

// A held folder is locked itself, even once its name leads elsewhere: a run
// that waited for the lock acts in the folder it locked, and another folder
// put under the name is not locked by it.
TEST(FolderLockTest, AHeldFolderIsLockedItselfWhateverItsNameLeadsToNow) {
    if (kIsWindows) GTEST_SKIP() << "Windows locks a folder by its name";
    testing::TempDir dir;
    const std::string out = dir.MakeDir("out");
    const HeldFolder held = HeldFolder::Open(out);
    std::filesystem::rename(out, dir / "moved");
    dir.MakeDir("out");
    {
        const FolderLock lock = FolderLock::TryTake(held);
        ASSERT_EQ(lock.GetState(), FolderLock::State::Held);
        EXPECT_EQ(StateFromAnotherThread(dir / "moved"), FolderLock::State::Busy);
        EXPECT_EQ(StateFromAnotherThread(out), FolderLock::State::Held);
    }
    EXPECT_EQ(StateFromAnotherThread(dir / "moved"), FolderLock::State::Held);
}

// A wait ends at its limit, naming the holder where the system says, so
// that a run that stopped while it holds the lock keeps no other waiting.
TEST(FolderLockTest, AWaitEndsAtItsLimit) {
    testing::TempDir dir;
    const std::string out = dir.MakeDir("out");
    const FolderLock lock = FolderLock::TryTake(out);
    ASSERT_EQ(lock.GetState(), FolderLock::State::Held);
    std::thread([&] {
        const HeldFolder held = HeldFolder::Open(out);
        const auto start = std::chrono::steady_clock::now();
        const FolderLock waited = FolderLock::Take(held, std::chrono::milliseconds(300));
        EXPECT_EQ(waited.GetState(), FolderLock::State::Busy);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
        if (!kIsWindows) {
            EXPECT_EQ(waited.Holder(), "进程 " + std::to_string(testing::ThisProcessId()));
        }
    }).join();
}

#ifndef _WIN32
// The lock is on a file only this user may open, which goes with the lock;
// one left by an earlier version, open to others, is made the user's alone,
// and one that is not the user's own regular file is not taken.
TEST(FolderLockTest, TheLockFileIsTheUsersAloneAndGoesWithTheLock) {
    testing::TempDir dir;
    const std::string out = dir.MakeDir("out");
    const std::string file = out + "/" + kFolderLockFileName;
    {
        const FolderLock lock = FolderLock::TryTake(out);
        ASSERT_EQ(lock.GetState(), FolderLock::State::Held);
        EXPECT_EQ(std::filesystem::status(file).permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    EXPECT_FALSE(std::filesystem::exists(file));

    dir.WriteFile("out/" + std::string(kFolderLockFileName), "");
    std::filesystem::permissions(file, std::filesystem::perms(0644));
    {
        const FolderLock lock = FolderLock::TryTake(out);
        ASSERT_EQ(lock.GetState(), FolderLock::State::Held);
        EXPECT_EQ(std::filesystem::status(file).permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }

    std::filesystem::create_symlink(dir / "elsewhere", file);
    const FolderLock refused = FolderLock::TryTake(out);
    EXPECT_EQ(refused.GetState(), FolderLock::State::NotOwn);
    EXPECT_EQ(refused.Holder(), "符号链接，所有者：用户 " + testing::ThisUserName());
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
}
#endif

}  // namespace
}  // namespace vorlimb::platform
