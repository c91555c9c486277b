// The lock of an output folder: the folder's, whatever name leads to it,
// and one folder's lock leaves the others free. The second taker is a thread
// of its own (a Windows mutex would let its owning thread take it again).
#include "platform/folder_lock.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vorlimb::platform
