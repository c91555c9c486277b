// Headers read from files on disk (through the platform's positional
// reads) say what the same bytes say when read from memory, for small real
// MP4, MOV and Matroska files, on both platforms.
#include "media/media_header.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace vorlimb::media {
namespace {

TEST(MediaHeaderFile, ReadingAFileGivesWhatItsBytesGive) {
    const std::string seeds = std::string(VORLIMB_TEST_DATA) + "/../fuzz/seeds/fuzz_media_header/";
    for (const char* name : {"seed.mp4", "seed.faststart.mp4", "seed.mov", "seed.mkv", "seed.hevc.mp4"}) {
        const std::string bytes = testing::ReadFile(seeds + name);
        ASSERT_FALSE(bytes.empty()) << name;
        const MediaHeader fromMemory = MediaHeaderOf(bytes);
        const MediaHeader fromFile = ReadMediaHeader(seeds + name);
        ASSERT_TRUE(fromMemory.seconds) << name;
        EXPECT_GT(*fromMemory.seconds, 0.0) << name;
        EXPECT_EQ(fromFile.seconds, fromMemory.seconds) << name;
        ASSERT_TRUE(fromMemory.streams) << name;
        EXPECT_EQ(fromFile.streams, fromMemory.streams) << name;
    }
    EXPECT_FALSE(ReadMediaHeader(seeds + "no-such-file.mp4").seconds);
}

}  // namespace
}  // namespace vorlimb::media
