// A held folder acts in the folder it opened, whatever its name leads to
// once it is held: a link or another folder put under the name is never
// written, moved in or removed from.
#include "platform/held_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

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
    held.Sync("day.tmp");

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

}  // namespace
}  // namespace vorlimb::platform
