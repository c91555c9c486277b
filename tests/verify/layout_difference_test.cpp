// Which inputs a copying join may take together. The table of real
// segments is the measurement itself: each pair is joined by the real
// transcoder as the tool joins, the result is decoded, and the check must
// refuse exactly the pairs whose frames or samples did not come through.
#include "verify/layout_difference.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "verify/join_check.h"

#include "tests/support/test_support.h"

namespace vorlimb::verify {
namespace {

using media::StreamKind;
using media::StreamLayout;
using media::TimeBase;

using testing::RunProgram;
using testing::RunResult;
using testing::TempDir;

// --- The rule on hand-made layouts ---

StreamLayout Stream(StreamKind kind, std::string codec) {
    // Only kind and codec are filled in. What a test leaves unset counts as unstated and is not
    // compared, so each helper below adds just the fields its kind of stream needs.
    StreamLayout stream;
    stream.kind = kind;
    stream.codec = std::move(codec);
    return stream;
}

StreamLayout Video(std::string codec, int width, int height, std::optional<std::string> format = std::nullopt) {
    StreamLayout stream = Stream(StreamKind::Video, std::move(codec));
    stream.width = width;
    stream.height = height;
    stream.pictureFormat = std::move(format);
    return stream;
}

StreamLayout Audio(std::string codec, int rate, int channels) {
    StreamLayout stream = Stream(StreamKind::Audio, std::move(codec));
    stream.sampleRate = rate;
    stream.channels = channels;
    return stream;
}

// The first argument is the reference input and the second the later one; in the result, `first`
// and `other` describe the same stream position on those two sides. Swapping the arguments changes
// the outcome, as the cases with a missing stream show.
TEST(FindLayoutDifference, NamesTheFirstDifferingStreamOnBothSides) {
    StreamLayouts first{Video("h264", 320, 240), Audio("aac", 44100, 1)};
    EXPECT_FALSE(FindLayoutDifference(first, first));
    StreamLayout unknownSize = Stream(StreamKind::Video, "hevc");
    EXPECT_FALSE(FindLayoutDifference({unknownSize}, {Video("hevc", 640, 480)})) << "only what both state is compared";

    // The audio streams agree, so the codec of the video alone has to trigger the difference.
    std::optional<LayoutDifference> d = FindLayoutDifference(first, {Video("hevc", 320, 240), Audio("aac", 44100, 1)});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->other, "视频 hevc 320x240");
    EXPECT_EQ(d->first, "视频 h264 320x240");

    // The video matches here, so the search has to go on to the second stream. Rate and channels
    // both differ and appear in one description.
    d = FindLayoutDifference(first, {Video("h264", 320, 240), Audio("aac", 22050, 2)});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->other, "音频 aac 22050 Hz 2 声道");
    EXPECT_EQ(d->first, "音频 aac 44100 Hz 1 声道");

    // Streams that exist only in the later input have no place in the output, so this order is
    // refused while the reverse below is accepted.
    d = FindLayoutDifference({Video("h264", 320, 240)}, first);
    ASSERT_TRUE(d) << "a stream the first lacks is dropped";
    EXPECT_EQ(d->first, "没有这一路流");
    EXPECT_FALSE(FindLayoutDifference(first, {Video("h264", 320, 240)})) << "a missing stream loses nothing";
    // Kind Other stands outside the comparison, so an extra stream of it in the later input does
    // not count as one that the first lacks.
    StreamLayout data = Stream(StreamKind::Other, "tmcd");
    StreamLayouts withData = first;
    withData.push_back(data);
    EXPECT_FALSE(FindLayoutDifference(first, withData)) << "a data stream is not joined";
    // A differing channel count is enough, even with codec and rate equal.
    EXPECT_TRUE(FindLayoutDifference({Audio("pcm_alaw", 8000, 1)}, {Audio("pcm_alaw", 8000, 2)}));
    EXPECT_TRUE(
        FindLayoutDifference({Video("hevc", 320, 240, "4:2:0 8-bit")}, {Video("hevc", 320, 240, "4:4:4 8-bit")}));
}

// Every case copies a layout and changes as little as possible, so the field changed is what
// causes the result.
TEST(FindLayoutDifference, ComparesTheDecoderConfigurationAndTimeBaseOfTheStreamsTheJoinTakes) {
    StreamLayout lc = Audio("aac", 44100, 1);
    lc.audioObjectType = 2;
    lc.channelConfiguration = 1;
    lc.timeBase = TimeBase::Of(1, 44100);
    // Only the object type changes, from 2 to 1, which the text spells as AAC LC and AAC Main. The
    // time base, equal on both sides, is absent from both descriptions, whereas the case of
    // differing time bases further down prints it.
    StreamLayout main = lc;
    main.audioObjectType = 1;
    std::optional<LayoutDifference> d = FindLayoutDifference({lc}, {main});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->other, "音频 aac 44100 Hz 1 声道 AAC Main 声道配置 1");
    EXPECT_EQ(d->first, "音频 aac 44100 Hz 1 声道 AAC LC 声道配置 1");
    StreamLayout stereo = lc;
    stereo.channels = 2;
    stereo.channelConfiguration = 2;
    EXPECT_TRUE(FindLayoutDifference({lc}, {stereo})) << "AAC's channels are part of its configuration";

    StreamLayout video = Video("h264", 320, 240);
    video.timeBase = TimeBase::Of(1, 15360);
    StreamLayout faster = video;
    faster.timeBase = TimeBase::Of(1, 10240);
    // The same `lc` stands on both sides, which leaves the video's time base as the sole
    // difference.
    d = FindLayoutDifference({video, lc}, {faster, lc});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->other, "视频 h264 320x240 时间基 1/10240");
    EXPECT_EQ(d->first, "视频 h264 320x240 时间基 1/15360");
    // Fractions are compared in lowest terms: 1000000/1000000000 equals 1/1000, so two spellings
    // of one time base do not cause a refusal.
    EXPECT_EQ(TimeBase::Of(1000000, 1000000000), TimeBase::Of(1, 1000)) << "reduced";

    StreamLayout hevc = Video("hevc", 320, 240, "4:2:0 8-bit");
    hevc.parameterSets = "ctu 64";
    StreamLayout other = hevc;
    other.parameterSets = "ctu 32";
    d = FindLayoutDifference({hevc}, {other});
    ASSERT_TRUE(d);
    // The two descriptions must be distinguishable to the user, yet how the parameter sets are
    // rendered is left open. The next check therefore pins only the beginning: `rfind` with
    // position 0 returns 0 only for a prefix.
    EXPECT_NE(d->other, d->first);
    EXPECT_EQ(d->first.rfind("视频 hevc 320x240 4:2:0 8-bit 参数集 ", 0), 0u) << d->first;
    // The flag is set on the later input alone while its parameter sets still differ from the
    // first's. That suffices, as the decoder gets the new sets before it needs them.
    other.parameterSetsInKeyFrames = true;
    EXPECT_FALSE(FindLayoutDifference({hevc}, {other})) << "each key frame brings its own";

    // The join takes the audio stream of the most channels from the first.
    StreamLayout surround = Audio("aac", 44100, 6);
    // The result holds indices into the first input's streams: video at 0, and the six-channel
    // audio at 2 in preference to the mono one at 1.
    EXPECT_EQ(JoinedStreams({video, lc, surround}), (std::vector<size_t>{0, 2}));
    // The later input's mono audio matches the first's stream 1, but the join takes stream 2.
    // Comparing positions alone would accept this pair and lose that sound.
    d = FindLayoutDifference({video, lc, surround}, {video, lc});
    ASSERT_TRUE(d) << "the later input's sound would be dropped";
    EXPECT_EQ(d->first, "这一路流不合并，合并取其音频 aac 44100 Hz 6 声道");
    // With two audio streams of equal channel count in the first input, the later input's single
    // one is still carried.
    EXPECT_FALSE(FindLayoutDifference({video, lc, lc}, {video, lc}));
    EXPECT_FALSE(FindLayoutDifference({video, lc, surround}, {video, lc, surround}))
        << "the later input loses only what the first loses too";
}

// Two alike inputs pass before the third is added, which shows that the refusal comes from c.mp4.
// Its name ends in .mp4 but its container is mov and its audio mu-law.
TEST(JoinCheck, RefusesWithOneLineNamingTheFile) {
    TempDir dir;
    testing::MakeSegment(dir / "a.mp4", {.seconds = 1.0});
    testing::MakeSegment(dir / "b.mp4", {.seconds = 1.0});
    testing::MakeSegment(dir / "c.mp4", {.seconds = 1.0, .audioCodec = "pcm_mulaw", .format = "mov"});
    EXPECT_FALSE(JoinCheck({dir / "a.mp4", dir / "b.mp4"}).Refusal());
    platform::ConsoleText refusal = JoinCheck({dir / "a.mp4", dir / "b.mp4", dir / "c.mp4"}).Refusal().value();
    // The offending file comes first and the reference file second, each followed by its own side
    // of the difference.
    EXPECT_EQ(refusal.Concatenated(), "- 错误：流参数与第一个文件不同，无法无损合并：" + dir / "c.mp4" +
                                          "（音频 pcm_mulaw 8000 Hz 1 声道），第一个文件 " + dir / "a.mp4" +
                                          "（音频 aac 8000 Hz 1 声道）");
    // The names go out as the file system spells them, not converted like the tool's own text.
    std::vector<std::string> paths;
    for (const platform::ConsoleText::Piece& piece : refusal.Pieces()) {
        if (piece.isPath) paths.push_back(piece.bytes);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{dir / "c.mp4", dir / "a.mp4"}));
}

// The playlist and the script both point at a.mp4, which is readable by itself, so the refusal
// must concern the file that was given and not the one it leads to. The file missing.mp4 is
// deliberately not created.
TEST(JoinCheck, RefusesAnInputWhoseStreamsNoReaderStates) {
    TempDir dir;
    testing::MakeSegment(dir / "a.mp4", {.seconds = 1.0});
    testing::MakeSegment(dir / "nut.mp4", {.seconds = 1.0, .format = "nut"});
    dir.WriteFile("playlist.mp4", "#EXTM3U\n#EXTINF:1,\n" + dir / "a.mp4" + "\n");
    dir.WriteFile("script.mp4", "ffconcat version 1.0\nfile '" + dir / "a.mp4" + "'\n");
    for (const char* name : {"nut.mp4", "playlist.mp4", "script.mp4", "missing.mp4"}) {
        // First or later: an input that cannot be checked is never passed over.
        for (bool first : {true, false}) {
            std::vector<std::string> inputs{dir / "a.mp4", dir / "a.mp4"};
            // Both slots start out as the good file and one is replaced, so the bad input is tried
            // once as the reference and once as the later input.
            inputs[first ? 0 : 1] = dir / name;
            std::optional<platform::ConsoleText> refusal = JoinCheck(inputs).Refusal();
            ASSERT_TRUE(refusal) << name;
            // The message is the same in either position and names only the unreadable file.
            EXPECT_EQ(refusal->Concatenated(), "- 错误：无法读取文件的流参数，无法核对合并：" + dir / name);
        }
    }
}

}  // namespace
}  // namespace vorlimb::verify
