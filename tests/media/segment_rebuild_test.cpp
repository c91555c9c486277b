// Segments as cameras write them (1 s chunks, index at the end), cut by a
// power loss at a quarter, half, nine tenths and the whole of their media
// data with the size left 0, rebuilt from a healthy segment of the same
// settings: every picture whole before the cut but the last comes back with
// its exact bytes and times, and so does the sound; what is not such a file,
// or has bytes of no track, is refused.
#include "media/segment_rebuild.h"

#include <gtest/gtest.h>

#include <fstream>

#include "media/byte_source.h"
#include "media/libav_reader.h"
#include "media/stream_decoders.h"
#include "platform/files.h"

#include "tests/support/test_support.h"

namespace vorlimb::media {
namespace {

using testing::RunProgram;
using testing::TempDir;

struct CameraSetup {
    const char* name;
    std::vector<std::string> codecs;
    const char* format;
    /// Pictures shown before a later one in decoding order: those the cut
    /// takes may cost as many more.
    size_t bFrames = 0;
};

const CameraSetup kSetups[] = {
    {"h264-aac", {"-c:v", "libx264", "-bf", "0", "-c:a", "aac", "-ar", "16000"}, "mp4"},
    {"h264-bframes-aac", {"-c:v", "libx264", "-bf", "2", "-c:a", "aac", "-ar", "16000"}, "mp4", 2},
    {"h264-alaw", {"-c:v", "libx264", "-bf", "0", "-c:a", "pcm_alaw", "-ar", "8000"}, "mov"},
    {"h264-bframes-alaw", {"-c:v", "libx264", "-bf", "2", "-c:a", "pcm_alaw", "-ar", "8000"}, "mov", 2},
    {"hevc-bframes-aac",
     {"-c:v", "libx265", "-x265-params", "log-level=error:bframes=2", "-tag:v", "hvc1", "-c:a", "aac", "-ar", "16000"},
     "mp4",
     2},
};

void MakeCameraSegment(const std::string& path, const CameraSetup& setup, int frequency, const char* size = "320x240") {
    testing::MakeCameraSegment(path, setup.codecs, setup.format, frequency, size);
}

struct Packets {
    std::vector<std::string> bytes;
    std::vector<std::int64_t> pts;
};

// Each stream's packets, in order: picture stream first.
std::vector<Packets> PacketsOf(const std::string& path) {
    std::optional<DemuxedFile> file = DemuxFile(path);
    std::vector<Packets> streams;
    if (!file) return streams;
    std::string bytes = testing::ReadFile(path);
    streams.resize(file->streams.size());
    for (const DemuxedPacket& packet : file->packets) {
        Packets& p = streams[static_cast<size_t>(packet.stream)];
        p.bytes.push_back(bytes.substr(static_cast<size_t>(packet.position), static_cast<size_t>(packet.size)));
        p.pts.push_back(packet.pts.value_or(-1));
    }
    return streams;
}

RebuildOutcome Rebuild(const TempDir& dir, const std::string& damaged, const std::string& reference,
                       const std::string& name) {
    platform::HeldFile out = platform::HeldFile::Create(dir / name);
    return RebuildSegment(damaged, reference, out);
}

class SegmentRebuild : public ::testing::TestWithParam<CameraSetup> {};

TEST_P(SegmentRebuild, EveryPictureWholeBeforeTheCutComesBackWithItsBytesAndTimes) {
    if (!HasFallbackReader()) GTEST_SKIP() << "built without libavformat";
    const CameraSetup& setup = GetParam();
    TempDir dir;
    MakeCameraSegment(dir / "reference.mp4", setup, 440);
    MakeCameraSegment(dir / "original.mp4", setup, 660);
    const std::string whole = testing::ReadFile(dir / "original.mp4");
    const std::vector<Packets> original = PacketsOf(dir / "original.mp4");
    ASSERT_EQ(original.size(), 2u);
    std::optional<DemuxedFile> originalFile = DemuxFile(dir / "original.mp4");
    for (double fraction : {0.25, 0.5, 0.9, 1.0}) {
        SCOPED_TRACE(fraction);
        const std::string cut = testing::CutMediaData(whole, fraction);
        const std::string damaged = dir.WriteFile("damaged.mp4", cut);
        ASSERT_TRUE(LacksIndex(damaged));
        const std::string rebuiltPath = dir / "rebuilt.mp4";
        RebuildOutcome outcome = Rebuild(dir, damaged, dir / "reference.mp4", "rebuilt.mp4");

        // The pictures and sound whole before the cut, in the original.
        size_t whole_before = 0;
        for (const DemuxedPacket& packet : originalFile->packets) {
            if (packet.stream == 0 && static_cast<size_t>(packet.position + packet.size) <= cut.size()) ++whole_before;
        }
        // A cut within the first chunk of sound would leave a sound track
        // with nothing in it: refused.
        std::optional<std::int64_t> firstSound, afterFirstSound;
        for (const DemuxedPacket& packet : originalFile->packets) {
            if (packet.stream == 1 && !firstSound) firstSound = packet.position;
            if (packet.stream == 0 && firstSound && *firstSound < packet.position && !afterFirstSound)
                afterFirstSound = packet.position;
        }
        if (afterFirstSound && static_cast<size_t>(*afterFirstSound) > cut.size()) {
            EXPECT_FALSE(outcome.rebuilt);
            continue;
        }
        ASSERT_TRUE(outcome.rebuilt) << static_cast<int>(outcome.refusal);
        const std::vector<Packets> rebuilt = PacketsOf(rebuiltPath);
        ASSERT_EQ(rebuilt.size(), 2u);
        EXPECT_EQ(outcome.rebuilt->pictures, rebuilt[0].bytes.size());
        EXPECT_GE(rebuilt[0].bytes.size() + 1 + setup.bFrames, whole_before);
        EXPECT_LE(rebuilt[0].bytes.size(), whole_before);
        EXPECT_GT(rebuilt[1].bytes.size(), 0u);
        for (size_t s = 0; s < 2; ++s) {
            ASSERT_LE(rebuilt[s].bytes.size(), original[s].bytes.size());
            for (size_t i = 0; i < rebuilt[s].bytes.size(); ++i) {
                ASSERT_EQ(rebuilt[s].bytes[i], original[s].bytes[i]) << "stream " << s << " packet " << i;
                ASSERT_EQ(rebuilt[s].pts[i] - rebuilt[s].pts[0], original[s].pts[i] - original[s].pts[0])
                    << "stream " << s << " packet " << i;
            }
        }
        EXPECT_EQ(rebuilt[1].pts[0], original[1].pts[0]);
        EXPECT_EQ(rebuilt[0].pts[0], original[0].pts[0]);
        // The pictures' track lasts as long as the pictures shown (B-frames
        // included), or a file joined after it starts over its last ones.
        testing::RunResult probed =
            RunProgram("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=duration",
                                            "-of", "csv=p=0", rebuiltPath});
        EXPECT_NEAR(std::stod(probed.out), static_cast<double>(rebuilt[0].bytes.size()) / 25.0, 0.001);
        // The damaged file is only read.
        EXPECT_EQ(testing::ReadFile(damaged), cut);
    }
}

// What is not such a file, or holds what the reference does not describe, is
// refused, and the damaged file stays as it was.
TEST(SegmentRebuild, RefusesWhatItCannotRebuildExactly) {
    if (!HasFallbackReader()) GTEST_SKIP() << "built without libavformat";
    TempDir dir;
    const CameraSetup& setup = kSetups[0];
    MakeCameraSegment(dir / "reference.mp4", setup, 440);
    MakeCameraSegment(dir / "original.mp4", setup, 660);
    MakeCameraSegment(dir / "wider.mp4", setup, 440, "352x288");
    const std::string whole = testing::ReadFile(dir / "original.mp4");
    const std::string cut = testing::CutMediaData(whole, 0.9);
    std::string scrambled = cut;
    auto [from, to] = testing::MediaData(whole);
    unsigned seed = 7;
    for (size_t i = from + (to - from) / 2; i < scrambled.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        scrambled[i] = static_cast<char>(seed >> 16);
    }
    const std::string damaged = dir.WriteFile("damaged.mp4", cut);
    const std::string random = dir.WriteFile("random.mp4", scrambled);
    // The first key picture taken out: the walk meets a picture that needs it.
    std::string keyless = cut;
    std::optional<DemuxedFile> packets = DemuxFile(dir / "original.mp4");
    ASSERT_TRUE(packets);
    for (const DemuxedPacket& packet : packets->packets) {
        if (packet.stream != 0) continue;
        keyless.erase(static_cast<size_t>(packet.position), static_cast<size_t>(packet.size));
        break;
    }
    const std::string withoutKey = dir.WriteFile("keyless.mp4", keyless);
    // Pictures 40 ms and 80 ms apart by turns.
    testing::RunResult vfr = RunProgram("/usr/bin/ffmpeg", {"-nostdin",
                                                            "-v",
                                                            "error",
                                                            "-y",
                                                            "-i",
                                                            dir / "reference.mp4",
                                                            "-c:a",
                                                            "copy",
                                                            "-c:v",
                                                            "libx264",
                                                            "-bf",
                                                            "0",
                                                            "-g",
                                                            "25",
                                                            "-vf",
                                                            "setpts='(N+floor(N/2))/25/TB'",
                                                            "-fps_mode",
                                                            "passthrough",
                                                            "-enc_time_base",
                                                            "1/12800",
                                                            dir / "variable.mp4"});
    ASSERT_EQ(vfr.status, 0) << vfr.err;
    struct Case {
        const char* name;
        std::string damaged, reference;
        RebuildRefusal refusal;
    };
    const Case cases[] = {
        {"a healthy file", dir / "original.mp4", dir / "reference.mp4", RebuildRefusal::NotDamaged},
        {"no reference", damaged, damaged, RebuildRefusal::ReferenceUnfit},
        {"random bytes after a valid start", random, dir / "reference.mp4", RebuildRefusal::NoTrack},
        {"a reference of another picture size", damaged, dir / "wider.mp4", RebuildRefusal::Flawed},
        {"a first picture that is not a key picture", withoutKey, dir / "reference.mp4", RebuildRefusal::FirstNotKey},
        {"a reference of variable frame rate", damaged, dir / "variable.mp4", RebuildRefusal::ReferenceUnfit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = testing::ReadFile(c.damaged);
        RebuildOutcome outcome = Rebuild(dir, c.damaged, c.reference, "rebuilt.mp4");
        EXPECT_FALSE(outcome.rebuilt);
        EXPECT_EQ(outcome.refusal, c.refusal);
        EXPECT_EQ(testing::ReadFile(c.damaged), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Setups, SegmentRebuild, ::testing::ValuesIn(kSetups),
                         [](const ::testing::TestParamInfo<CameraSetup>& param) {
                             std::string name = param.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace vorlimb::media
