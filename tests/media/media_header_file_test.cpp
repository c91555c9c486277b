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

// Containers the transcoder joins that only libavformat reads are told by
// their first bytes, so that a build without it can leave them to the
// checks after the join.
TEST(MediaHeaderFile, MpegTransportAndProgramStreamsAreToldByTheirSignature) {
    auto packets = [](size_t size, size_t count, size_t syncAt) {
        std::string bytes(size * count, '\x01');
        for (size_t i = 0; i < count; ++i) bytes[i * size + syncAt] = 0x47;
        return bytes;
    };
    const std::string seeds = std::string(VORLIMB_TEST_DATA) + "/../fuzz/seeds/fuzz_media_header/";
    const std::pair<std::string, bool> cases[] = {
        {packets(188, 3, 0), true},
        {packets(188, 1, 0), true},
        {packets(192, 3, 4), true},
        {std::string("\x00\x00\x01\xba\x44\x00\x04\x00", 8), true},
        {packets(188, 3, 0).substr(0, 100), false},  // too short for a packet
        {packets(188, 3, 0).replace(188, 1, "\x48"), false},
        {std::string("\x00\x00\x01\xb3", 4), false},  // a bare picture stream: no pack header
        {"G", false},
        {"", false},
        {testing::ReadFile(seeds + "seed.mp4"), false},
        {testing::ReadFile(seeds + "seed.mkv"), false},
    };
    for (const auto& [bytes, mpeg] : cases) {
        EXPECT_EQ(IsMpegStream(MemorySource(bytes)), mpeg) << bytes.size();
        EXPECT_EQ(MediaHeaderOf(bytes).mpegStream, mpeg) << bytes.size();
    }
}

}  // namespace
}  // namespace vorlimb::media
