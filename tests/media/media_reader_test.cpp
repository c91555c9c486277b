// The tool's own header reader against libavformat on every kind of file it
// meets: what the header reader states, libavformat states alike; what it
// leaves open, the fallback fills in where it can.
#include "media/media_reader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "media/libav_reader.h"

#include "tests/support/test_support.h"

namespace vorlimb::media {
namespace {

using testing::RunProgram;
using testing::TempDir;

void Ffmpeg(std::vector<std::string> args) {
    // The inputs go to the front because ffmpeg applies options to the next file named, so the
    // caller's options must come after them and end with the output path. Input 0 is the picture,
    // 20 frames in two seconds, and input 1 the tone.
    args.insert(args.begin(),
                {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=2", "-f",
                 "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2"});
    testing::RunResult r = RunProgram("/usr/bin/ffmpeg", args);
    ASSERT_EQ(r.status, 0) << r.err;
}

TEST(MediaReader, TheHeaderReaderAgreesWithLibavformatOnEveryKindOfFile) {
    if (!HasFallbackReader()) GTEST_SKIP() << "built without libavformat";
    TempDir dir;
    const std::vector<std::string> h264{"-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-pix_fmt", "yuv420p"};
    auto with = [](std::vector<std::string> a, std::initializer_list<std::string> b) {
        a.insert(a.end(), b);
        return a;
    };
    Ffmpeg(with(h264, {"-c:a", "aac", "-ac", "2", "-f", "mp4", dir / "plain.mp4"}));
    // The -f option picks the container whatever the name says: this is a QuickTime file called
    // .mp4.
    Ffmpeg(with(h264, {"-c:a", "pcm_mulaw", "-ar", "8000", "-f", "mov", dir / "mov-named.mp4"}));
    // empty_moov writes the movie header before the samples, so it has streams but no length; the
    // table therefore expects no seconds from the header reader.
    Ffmpeg(with(h264, {"-c:a", "aac", "-movflags", "frag_keyframe+empty_moov", "-f", "mp4", dir / "fragmented.mp4"}));
    Ffmpeg(with(h264, {"-c:a", "aac", "-movflags", "+faststart", "-f", "mp4", dir / "faststart.mp4"}));
    Ffmpeg(with(h264, {"-c:a", "aac", "-ac", "1", "-ar", "22050", "-f", "matroska", dir / "ffmpeg.mkv"}));
    Ffmpeg({"-map", "0:v", "-c:v", "libx265", "-x265-params", "log-level=error", "-pix_fmt", "yuv422p", "-f", "mp4",
            dir / "hevc.mp4"});
    // A raw H.264 stream has no container, so the table leaves both header fields open and expects
    // libavformat to find the one stream.
    Ffmpeg({"-map", "0:v", "-c:v", "libx264", "-preset", "ultrafast", "-f", "h264", dir / "bare-h264.mp4"});
    std::string list =
        dir.WriteFile("list.txt", "file '" + dir / "plain.mp4" + "'\nfile '" + dir / "faststart.mp4" + "'\n");
    // Run directly, as Ffmpeg would put its two generated inputs before the list. -safe 0 lets the
    // concat demuxer take absolute paths.
    testing::RunResult joined =
        RunProgram("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-safe", "0", "-f", "concat", "-i", list, "-c:v",
                                       "copy", "-c:a", "copy", "-f", "matroska", dir / "joined.mkv"});
    ASSERT_EQ(joined.status, 0) << joined.err;
    Ffmpeg(with(h264, {"-r", "15", "-c:a", "aac", "-profile:a", "aac_main", "-f", "mp4", dir / "own-time-base.mp4"}));
    Ffmpeg(
        with(h264, {"-video_track_timescale", "90000", "-c:a", "aac", "-ac", "6", "-f", "mp4", dir / "surround.mp4"}));
    Ffmpeg({"-map", "0:v", "-c:v", "libx265", "-x265-params", "log-level=error:repeat-headers=1", "-f", "mp4",
            dir / "hevc-in-band.mp4"});
    testing::RunResult joinedMp4 =
        RunProgram("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-safe", "0", "-f", "concat", "-i", list, "-c:v",
                                       "copy", "-c:a", "copy", "-f", "mp4", dir / "joined.mp4"});
    ASSERT_EQ(joinedMp4.status, 0) << joinedMp4.err;
    std::string whole = testing::ReadFile(dir / "plain.mp4");
    // ffmpeg writes the index of a plain MP4 after the media data, so keeping two thirds of the
    // bytes, 600 of 900 for example, cuts it off and neither reader finds a stream.
    std::ofstream(dir / "truncated.mp4", std::ios::binary) << whole.substr(0, whole.size() * 2 / 3);

    struct Fixture {
        const char* name;
        bool headerSeconds;
        bool headerStreams;
        size_t streams;  ///< as libavformat finds them
    };
    const Fixture fixtures[] = {
        {"plain.mp4", true, true, 2},         {"mov-named.mp4", true, true, 2},   {"fragmented.mp4", false, true, 2},
        {"faststart.mp4", true, true, 2},     {"ffmpeg.mkv", true, true, 2},      {"joined.mkv", true, true, 2},
        {"hevc.mp4", true, true, 1},          {"truncated.mp4", false, false, 0}, {"bare-h264.mp4", false, false, 1},
        {"own-time-base.mp4", true, true, 2}, {"surround.mp4", true, true, 2},    {"hevc-in-band.mp4", true, true, 1},
        {"joined.mp4", true, true, 2},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        std::string path = dir / f.name;
        MediaHeader header = ReadMediaHeader(path);
        MediaHeader libav = ReadWithLibav(path);
        // Compared in both directions: a field the header reader newly states fails here just as a
        // lost one does, so the table must change with the reader.
        EXPECT_EQ(header.seconds.has_value(), f.headerSeconds);
        EXPECT_EQ(header.streams.has_value(), f.headerStreams);
        EXPECT_EQ(libav.streams.value_or(StreamLayouts{}).size(), f.streams);
        if (header.seconds) {
            ASSERT_TRUE(libav.seconds);
            EXPECT_NEAR(*header.seconds, *libav.seconds, 0.011);
        }
        if (header.streams) {
            ASSERT_TRUE(libav.streams);
            ASSERT_EQ(header.streams->size(), libav.streams->size());
            for (size_t i = 0; i < header.streams->size(); ++i) {
                const StreamLayout& h = (*header.streams)[i];
                const StreamLayout& l = (*libav.streams)[i];
                EXPECT_EQ(DescribeStream(h), DescribeStream(l)) << "stream " << i;
                EXPECT_EQ(h.timeBase, l.timeBase) << "stream " << i;
                EXPECT_EQ(h.audioObjectType, l.audioObjectType) << "stream " << i;
                EXPECT_EQ(h.channelConfiguration, l.channelConfiguration) << "stream " << i;
                EXPECT_EQ(h.parameterSets, l.parameterSets) << "stream " << i;
                // Track headers count in the movie's milliseconds; a
                // fragmented file's tracks state no length of their own.
                if (h.seconds) {
                    ASSERT_TRUE(l.seconds) << "stream " << i;
                    // A length of 2.0004 s kept as 2000 ms is off by 0.0004, inside this margin; a
                    // difference of two milliseconds is not.
                    EXPECT_NEAR(*h.seconds, *l.seconds, 0.0011) << "stream " << i;
                }
            }
        }
        // The fallback fills in what the header leaves open.
        MediaHeader read = ReadHeaderOrLibav(path);
        EXPECT_EQ(read.seconds.has_value(), header.seconds || libav.seconds);
        EXPECT_EQ(read.streams.has_value(), header.streams || libav.streams);
    }
    // From here on fixed values are checked, since two readers that are wrong in the same way
    // would pass the comparison above. value() and at() throw if a stream is missing, which fails
    // the test.
    EXPECT_EQ(DescribeStream(ReadMediaHeader(dir / "hevc.mp4").streams.value().at(0)), "视频 hevc 160x120 4:2:2 8-bit");
    EXPECT_EQ(DescribeStream(ReadMediaHeader(dir / "plain.mp4").streams.value().at(1)), "音频 aac 44100 Hz 2 声道");
    EXPECT_EQ(DescribeStream(ReadMediaHeader(dir / "mov-named.mp4").streams.value().at(1)),
              "音频 pcm_mulaw 8000 Hz 1 声道");
    EXPECT_EQ(DescribeStream(ReadWithLibav(dir / "bare-h264.mp4").streams.value().at(0)), "视频 h264 160x120");
    StreamLayouts own = ReadMediaHeader(dir / "own-time-base.mp4").streams.value();
    // 15360 is the 15 frames per second asked for with -r, doubled ten times.
    EXPECT_EQ(own.at(0).timeBase, TimeBase::Of(1, 15360));
    EXPECT_EQ(own.at(1).audioObjectType, 1) << "AAC Main";
    EXPECT_EQ(ReadMediaHeader(dir / "surround.mp4").streams.value().at(0).timeBase, TimeBase::Of(1, 90000));
    EXPECT_EQ(ReadMediaHeader(dir / "surround.mp4").streams.value().at(1).channelConfiguration, 6);
    EXPECT_EQ(ReadMediaHeader(dir / "ffmpeg.mkv").streams.value().at(0).timeBase, TimeBase::Of(1, 1000));
    EXPECT_TRUE(ReadMediaHeader(dir / "hevc-in-band.mp4").streams.value().at(0).parameterSetsInKeyFrames);
    EXPECT_FALSE(ReadMediaHeader(dir / "hevc.mp4").streams.value().at(0).parameterSetsInKeyFrames);
}

TEST(MediaReader, ReadsNothingFromWhatIsNoMediaFile) {
    TempDir dir;
    // The text is a valid concat list, so a reader that chose its demuxer by content could go on
    // to the file it names; the result must stay empty.
    dir.WriteFile("text.mp4", "ffconcat version 1.0\nfile '/etc/passwd'\n");
    dir.MakeDir("folder.mp4");
    for (const char* name : {"text.mp4", "folder.mp4", "missing.mp4"}) {
        MediaHeader read = ReadHeaderOrLibav(dir / name);
        EXPECT_FALSE(read.seconds) << name;
        EXPECT_FALSE(read.streams) << name;
    }
}

}  // namespace
}  // namespace vorlimb::media
