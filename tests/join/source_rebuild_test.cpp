// The rebuild of a group's damaged sources on its own: which source is
// rebuilt and from which, the finding's detail, the copy's life in the held
// folder, and a copy that cannot be written leaving its source as it was
// judged before.
#include "join/source_rebuild.h"

#include <gtest/gtest.h>

#include "media/libav_reader.h"
#include "media/media_header.h"
#include "media/segment_rebuild.h"
#include "platform/files.h"
#include "tests/support/failing_file_operations.h"
#include "tests/support/test_support.h"

namespace vorlimb {
namespace {

using testing::FailingFileOperations;
using testing::ReadFile;
using testing::TempDir;

// x264's own choice of B-frames.
void MakeCameraSegment(const std::string& path) {
    testing::MakeCameraSegment(path, {"-c:v", "libx264", "-c:a", "aac", "-ar", "16000"}, "mp4", 440);
}

class SourceRebuild : public ::testing::Test {
protected:
    // Both segments are made with the same settings, which lets the healthy one serve as the model
    // for the damaged one. Builds without the decoders skip these tests instead of failing them.
    void SetUp() override {
        if (!media::CanRebuild() || !media::HasFallbackReader()) GTEST_SKIP() << "no decoders in this build";
        healthy = dir / "in/20231005080000_20231005080400.mp4";
        damaged = dir / "in/20231005080400_20231005080800.mp4";
        dir.MakeDir("in");
        dir.MakeDir("out");
        MakeCameraSegment(healthy);
        MakeCameraSegment(damaged);
        std::string whole = ReadFile(damaged);
        // An MP4 box begins with four bytes of size followed by its type, so the size field of the
        // media data starts four bytes before the "mdat" text.
        const size_t mdat = whole.find("mdat") - 4;
        std::string cut = whole.substr(0, whole.size() / 2);
        // Half of the file is dropped and the size of the media data set to zero, like a recording
        // broken off before its end was written. Replacing four bytes by four keeps every offset.
        cut.replace(mdat, 4, std::string(4, '\0'));
        dir.WriteFile("in/20231005080400_20231005080800.mp4", cut);
        // Kept so the tests can show that a rebuild leaves the damaged source itself untouched.
        bytes = cut;
    }

    std::vector<NotedSource> Sources() const {
        // The identities are read from disk at each call and dereferenced unchecked, so both files
        // must exist by then.
        return {{healthy, *platform::RegularFileIdentity(healthy, platform::Links::Follow), false},
                {damaged, *platform::RegularFileIdentity(damaged, platform::Links::Follow), false}};
    }

    // Goes by position with Sources(): the empty second header says that the damaged file's header
    // could not be read, which makes it a candidate for the rebuild.
    std::vector<media::MediaHeader> Headers() const { return {media::ReadMediaHeader(healthy), {}}; }

    TempDir dir;
    std::string healthy, damaged, bytes;
    // Built from dir, so it must stay declared after it. No file is made here; the path only gives
    // the copy its name and folder.
    const std::string target = dir / "out/05.mkv";
};

TEST_F(SourceRebuild, TheDamagedSourceIsRebuiltFromItsNeighbourIntoACopyThatGoesWithTheGroup) {
    FailingFileOperations files;
    platform::HeldFolder folder = files.HoldFolder(dir / "out", "");
    NotedSources noted;
    const std::string copy = dir / "out/05.mkv.tmp.rebuilt2";
    {
        // The copies live as long as this object. The inner block ends its life, so the copy must
        // be read inside the block and be gone after it.
        RebuiltCopies copies(files, folder);
        std::vector<Finding> found = RebuildDamagedSources(Sources(), Headers(), target, files, folder, copies, noted);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].path, damaged);
        EXPECT_EQ(found[0].fault, SourceFault::LacksIndex);
        EXPECT_TRUE(found[0].detail.ends_with(" 秒")) << found[0].detail;
        EXPECT_EQ(noted.rebuiltAs.at(damaged), copy);
        // JoinedPaths puts the copy in the place of its source and keeps the order, while the list
        // of sources still names the damaged file.
        NotedSources joining;
        joining.sources = Sources();
        joining.rebuiltAs = noted.rebuiltAs;
        EXPECT_EQ(JoinedPaths(joining), (std::vector<std::string>{healthy, copy}));
        EXPECT_TRUE(media::ReadMediaHeader(copy).streams);
    }
    EXPECT_FALSE(platform::PathExists(copy));
    EXPECT_EQ(ReadFile(damaged), bytes);
}

TEST_F(SourceRebuild, ACopyThatCannotBeWrittenLeavesTheSourceAsItWasJudged) {
    FailingFileOperations files;
    // Creating the copy fails as on a full disk, and only for this one path.
    files.Fail(FailingFileOperations::Call::CreateHeldFile, dir / "out/05.mkv.tmp.rebuilt2", ENOSPC);
    platform::HeldFolder folder = files.HoldFolder(dir / "out", "");
    NotedSources noted;
    RebuiltCopies copies(files, folder);
    // No finding means the earlier judgement of the source stands. The map must stay empty too, or
    // the join would be sent to a copy that was never written.
    EXPECT_TRUE(RebuildDamagedSources(Sources(), Headers(), target, files, folder, copies, noted).empty());
    EXPECT_TRUE(noted.rebuiltAs.empty());
    EXPECT_EQ(ReadFile(damaged), bytes);
}

TEST_F(SourceRebuild, ASourceWhoseOldNameIsTakenOrWhoseHeaderIsReadIsNotRebuilt) {
    FailingFileOperations files;
    platform::HeldFolder folder = files.HoldFolder(dir / "out", "");
    RebuiltCopies copies(files, folder);
    NotedSources noted;
    // Its header read whole: not looked at again.
    std::vector<media::MediaHeader> read = {media::ReadMediaHeader(healthy), media::ReadMediaHeader(healthy)};
    // This check comes before the ".old" file is made, so the header that was read is the only
    // thing that can stop the rebuild here.
    EXPECT_TRUE(RebuildDamagedSources(Sources(), read, target, files, folder, copies, noted).empty());
    // It could not keep its bytes under its ".old" name.
    dir.WriteFile("in/20231005080400_20231005080800.mp4.old", "taken");
    // Headers() again leaves the second header empty, so now only the taken name stands in the
    // way.
    EXPECT_TRUE(RebuildDamagedSources(Sources(), Headers(), target, files, folder, copies, noted).empty());
    EXPECT_TRUE(noted.rebuiltAs.empty());
}

}  // namespace
}  // namespace vorlimb
