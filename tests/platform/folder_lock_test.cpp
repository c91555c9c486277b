// The lock of an output folder: the folder's, whatever name leads to it,
// and one folder's lock leaves the others free. The second taker is a thread
// of its own (a Windows mutex would let its owning thread take it again).
#include "platform/folder_lock.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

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

}  // namespace
}  // namespace vorlimb::platform
