// Judging a joined output against its inputs: its duration against theirs,
// its size against what the transcoder says it wrote.
#include "verify/completeness_check.h"

#include <gtest/gtest.h>

namespace vorlimb::verify {
namespace {

using media::MediaHeader;
using media::StreamKind;
using media::StreamLayout;
using media::StreamLayouts;

using Durations = std::vector<std::optional<double>>;

// Each row pairs an output duration with its sources' durations and says whether the join counts
// as complete. The rows bound the tolerance from both sides: 5.99 s against 6.0 s passes, while
// 4.5 s does not. The long rows keep that allowance from growing with the number or length of
// sources until it hides a whole lost segment.
TEST(FindShortfall, AcceptsAnOutputAsLongAsItsKnownSourcesWithinTheRounding) {
    struct Case {
        const char* name;
        std::optional<double> output;
        Durations sources;
        bool complete;
    };
    // Unknown durations are left out of the sum: {2.0, unknown, 2.0} requires at least about 4.0
    // s, so 4.0 passes and 2.0 fails. An unknown output duration fails as soon as one source is
    // known, because there is then something it should have reached.
    const Case cases[] = {
        {"exact sum", 6.0, {2.0, 2.0, 2.0}, true},
        {"a little longer", 6.13, {2.0, 2.0, 2.0}, true},
        {"rounding of three sources", 5.99, {2.0, 2.0, 2.0}, true},
        {"one 2 s source missing", 4.13, {2.0, 2.0, 2.0}, false},
        {"cut short by a second and a half", 4.5, {2.0, 2.0, 2.0}, false},
        {"a long day less one minute", 86340.0, {86340.0, 60.0}, false},
        {"a long day in full", 86399.9, {86340.0, 60.0}, true},
        {"50,000 one-second segments less one", 49999.0, Durations(50000, 1.0), false},
        // What is unknown of the sources is not held against the join.
        {"output duration unknown", std::nullopt, {2.0}, false},
        {"output and sources unknown", std::nullopt, {std::nullopt}, true},
        {"one source unknown, the rest there", 4.0, {2.0, std::nullopt, 2.0}, true},
        {"one source unknown, a known one missing", 2.0, {2.0, std::nullopt, 2.0}, false},
        {"no source known", 1.0, {std::nullopt, std::nullopt}, true},
    };
    for (const Case& c : cases) {
        // The result is empty when nothing is missing, hence the negation against `complete`. The
        // row's name is streamed so that a failure inside the loop can be traced to its case.
        EXPECT_EQ(!FindShortfall(c.output, c.sources).has_value(), c.complete) << c.name;
    }
    // Pins the whole message, including both durations at two decimals. An empty result would also
    // fail the comparison.
    EXPECT_EQ(FindShortfall(4.13, {2.0, 2.0, 2.0}), "- 错误：合并结果不完整：时长 4.13 秒，源文件合计 6.00 秒");
}

// A segment of `seconds` with a video and an audio stream ending there.
MediaHeader Segment(std::optional<double> seconds, std::optional<double> video, std::optional<double> audio) {
    MediaHeader header;
    // The container's duration is set apart from the streams' lengths, because it decides where
    // the next source starts, while a stream's length decides where that stream ends.
    header.seconds = seconds;
    StreamLayout v;
    v.kind = StreamKind::Video;
    v.codec = "h264";
    v.seconds = video;
    StreamLayout a;
    a.kind = StreamKind::Audio;
    a.codec = "aac";
    // Passing nullopt leaves the audio stream in the layout with an unknown length; it does not
    // remove the stream.
    a.seconds = audio;
    header.streams = StreamLayouts{v, a};
    return header;
}

// A stream's expected end is the sum of the earlier sources' container durations plus its own
// length in the last source. For two such segments, video should end at 10.02 + 10.0 = 20.02 s and
// audio at 10.02 + 10.02 = 20.04 s. Deviations count in both directions, so 13.36 s and 116.9 s of
// video both fail. When an earlier source's duration is unknown, the later start cannot be placed
// and the same 13.36 s passes.
TEST(FindStreamMismatch, WantsEachStreamToEndWhereTheConcatInputPlacesIt) {
    const MediaHeader tenSeconds = Segment(10.02, 10.0, 10.02);
    struct Case {
        const char* name;
        MediaHeader output;
        std::vector<MediaHeader> sources;
        bool intact;
    };
    const Case cases[] = {
        // Each source starts where the durations before it add up to.
        {"two segments", Segment(20.04, 20.02, 20.04), {tenSeconds, tenSeconds}, true},
        {"the muxer's start added once", Segment(20.17, 20.15, 20.17), {tenSeconds, tenSeconds}, true},
        {"a second segment played squeezed", Segment(20.04, 13.36, 20.04), {tenSeconds, tenSeconds}, false},
        {"a second segment played stretched", Segment(116.9, 116.9, 20.04), {tenSeconds, tenSeconds}, false},
        {"a later segment without sound",
         Segment(30.06, 30.04, 30.06),
         {tenSeconds, Segment(10.02, 10.02, std::nullopt), tenSeconds},
         true},
        {"sound of the last segment lost", Segment(20.04, 20.02, 10.02), {tenSeconds, tenSeconds}, false},
        {"a length unknown in the output", Segment(20.04, std::nullopt, 20.04), {tenSeconds, tenSeconds}, true},
        {"a source's duration unknown",
         Segment(20.04, 13.36, 20.04),
         {Segment(std::nullopt, 10.0, 10.02), tenSeconds},
         true},
    };
    for (const Case& c : cases) {
        std::optional<std::string> mismatch = FindStreamMismatch(c.output.streams, c.sources);
        EXPECT_EQ(!mismatch.has_value(), c.intact) << c.name << ": " << mismatch.value_or("");
    }
    // The figure reported is the video stream's expected end, 20.02 s, not the container's 20.04
    // s.
    EXPECT_EQ(FindStreamMismatch(Segment(20.04, 13.36, 20.04).streams, {tenSeconds, tenSeconds}),
              "- 错误：合并结果的视频流时长 13.36 秒，源文件合计 20.02 秒");

    // A day of 1,440 one-minute segments whose last one lost its pictures,
    // and one of 50,000 one-second segments whose last one lost its sound.
    std::vector<MediaHeader> day(1440, Segment(60.0, 60.0, 60.0));
    // The last segment starts at 1439 × 60 = 86340 s, exactly where the output's video stops, so a
    // full minute is missing. The next line is the counterpart with nothing lost.
    EXPECT_TRUE(FindStreamMismatch(Segment(86400.0, 86340.0, 86400.0).streams, day));
    EXPECT_FALSE(FindStreamMismatch(Segment(86400.0, 86400.0, 86400.0).streams, day));
    std::vector<MediaHeader> seconds(50000, Segment(1.0, 1.0, 1.0));
    EXPECT_TRUE(FindStreamMismatch(Segment(50000.0, 50000.0, 49999.0).streams, seconds));
    // Were the tolerance to reach one second at this many sources, the loss of a one-second
    // segment just above would go unnoticed.
    EXPECT_LT(StreamTolerance(49999, 1.0), 1.0);
}

// A segment whose streams wait at its head: an MP4 track's empty edits.
MediaHeader Starting(MediaHeader header, double video, double audio) {
    (*header.streams)[0].start = video;
    (*header.streams)[1].start = audio;
    return header;
}

// ffmpeg takes each source from its earliest stream on, and ends an MP4
// stream that waits at its head where its edit would without the wait: the
// prediction follows it, and still fails what is squeezed.
TEST(FindStreamMismatch, FollowsWhereFfmpegPlacesSourcesThatStartLate) {
    // Cut from a running stream, 0.5 and 2 s late; 2 s of pictures each.
    const MediaHeader early = Starting(Segment(2.5, 2.5, 2.5), 0.5, 0.372);
    const MediaHeader late = Starting(Segment(4.0, 4.0, 4.0), 2.0, 1.872);
    EXPECT_DOUBLE_EQ(StartOf(late), 1.872);
    EXPECT_FALSE(FindStreamMismatch(Segment(4.676, 4.628, 4.676).streams, {early, late}));
    EXPECT_TRUE(FindStreamMismatch(Segment(4.676, 4.0, 4.676).streams, {early, late}));
    EXPECT_FALSE(FindShortfall(4.676, {2.5, 4.0}, StartOf(late)));
    EXPECT_EQ(FindShortfall(4.676, {2.5, 4.0}), "- 错误：合并结果不完整：时长 4.68 秒，源文件合计 6.50 秒");
    EXPECT_TRUE(FindShortfall(3.0, {2.5, 4.0}, StartOf(late)));

    // An MP4 day file and the working file appended to it, their pictures
    // 23 ms after the sound's priming: the last picture loses that much, as
    // measured at every length and count of inputs, and no more (44.1 kHz).
    struct Append {
        const char* name;
        double day;
        double work;
        double video;
        bool intact;
    };
    const Append appends[] = {
        {"short", 2.024, 4.024, 6.025, true},
        {"short, squeezed", 2.024, 4.024, 5.9, false},
        {"a day of 1,440 one-minute segments and one more", 86400.024, 60.024, 86460.025, true},
        {"the same, 30 ms short of that", 86400.024, 60.024, 86459.995, false},
        {"the same, the working file squeezed to 48 s", 86400.024, 60.024, 86448.025, false},
    };
    for (const Append& a : appends) {
        const MediaHeader day = Starting(Segment(a.day, a.day, a.day), 0.023, 0.0);
        const MediaHeader work = Starting(Segment(a.work, a.work, a.work), 0.023, 0.0);
        const double length = a.day + a.work;
        std::optional<std::string> mismatch = FindStreamMismatch(Segment(length, a.video, length).streams, {day, work});
        EXPECT_EQ(!mismatch.has_value(), a.intact) << a.name << ": " << mismatch.value_or("");
    }

    // 1,000 one-second cuts of one recording (25 fps, 48 kHz AAC), as
    // measured: the first 999 add up to 1008.647 s; the last holds 46 sound
    // frames that wait 18 ms at its head, so its sound ends 19 ms short of
    // its track. Decoded, the output holds every picture and sample.
    std::vector<MediaHeader> cuts{Starting(Segment(1.024, 1.022, 1.024), 0.021, 0.0)};
    cuts.resize(999, Segment(1007.623 / 998, 1.0, 1007.623 / 998));
    cuts.push_back(Starting(Segment(1.0, 1.0, 1.0), 0.0, 0.018));
    struct Cut {
        const char* name;
        double audio;
        bool intact;
    };
    const Cut ends[] = {
        {"as written", 1009.628, true},
        {"a sound frame more lost", 1009.6067, false},
        {"squeezed by 0.1 %", 1008.62, false},
    };
    for (const Cut& c : ends) {
        std::optional<std::string> mismatch = FindStreamMismatch(Segment(1009.647, 1009.647, c.audio).streams, cuts);
        EXPECT_EQ(!mismatch.has_value(), c.intact) << c.name << ": " << mismatch.value_or("");
    }
    EXPECT_EQ(FindStreamMismatch(Segment(1009.647, 1009.647, 1009.6067).streams, cuts),
              "- 错误：合并结果的音频流时长 1009.61 秒，源文件合计 1009.65 秒");
}

// The file may be larger than the bytes the summary reports, since a container adds its own
// overhead, but not smaller. A summary of zero or none at all gives nothing to hold the file to.
TEST(FindMissingBytes, WantsTheOutputToHoldWhatTheSummarySaysWasWritten) {
    EXPECT_FALSE(FindMissingBytes(139375, 134 * 1024)) << "complete Matroska output";
    EXPECT_FALSE(FindMissingBytes(100288923, 97897 * 1024)) << "0.04 % overhead on 100 MB";
    EXPECT_FALSE(FindMissingBytes(825, 0)) << "nothing written";
    EXPECT_FALSE(FindMissingBytes(10, std::nullopt)) << "no summary seen";
    // 134 × 1024 = 137216 bytes were reported but the file holds 102400, and the message states
    // both in bytes.
    EXPECT_EQ(FindMissingBytes(102400, 134 * 1024),
              "- 错误：合并结果不完整：文件大小 102400 字节，转码程序写出的数据 137216 字节");
    // 97897 × 1024 = 100246528, so a file of 99000000 bytes lacks about 1.2 MB. The loss has to be
    // seen even though it is small beside the whole.
    EXPECT_TRUE(FindMissingBytes(99000000, 97897 * 1024)) << "1 % missing of 100 MB";
}

}  // namespace
}  // namespace vorlimb::verify
