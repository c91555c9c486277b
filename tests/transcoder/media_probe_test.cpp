// Reading durations from the transcoder's text and judging an output
// against its sources.
#include "transcoder/completeness_check.h"
#include "transcoder/media_probe.h"
#include "transcoder/transcoder_reports.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/files.h"

#include "tests/support/test_support.h"

namespace vorlimb {
namespace {

using Durations = std::vector<std::optional<double>>;

// The number in the Input line picks the slot, and the first Duration below it counts: input 1
// keeps 123:04:05.5 and not the later 00:00:01.00. N/A leaves slot 2 empty, and slot 3 stays empty
// because no Input line names it. Lines may end in LF or CR LF.
TEST(ParseProbedDurations, TakesTheFirstDurationOfEachInput) {
    const std::string text =
        "Input #0, matroska,webm, from '/out/05.mkv.tmp':\n"
        "  Metadata:\n"
        "    ENCODER         : Lavf59.27.100\n"
        "  Duration: 00:00:10.13, start: 0.000000, bitrate: 110 kb/s\n"
        "  Stream #0:0: Video: h264\n"
        "Input #1, mov,mp4,m4a,3gp,3g2,mj2, from '/in/a.mp4':\r\n"
        "  Duration: 123:04:05.5, start: 0.000000, bitrate: 116 kb/s\r\n"
        "  Duration: 00:00:01.00, start: 0.000000, bitrate: 116 kb/s\r\n"
        "Input #2, mov,mp4,m4a,3gp,3g2,mj2, from '/in/b.mp4':\n"
        "  Duration: N/A, bitrate: N/A\n"
        "[mov,mp4 @ 0x1] moov atom not found\n"
        "/in/c.mp4: Invalid data found when processing input\n";
    Durations d = ParseProbedDurations(text, 4);
    // An assertion that ends the test, because the lines below index four elements.
    ASSERT_EQ(d.size(), 4u);
    EXPECT_DOUBLE_EQ(*d[0], 10.13);
    EXPECT_DOUBLE_EQ(*d[1], 123 * 3600 + 4 * 60 + 5.5);
    EXPECT_FALSE(d[2]);
    EXPECT_FALSE(d[3]);
}

// None of the three durations may count: the first stands before any Input line, the second
// belongs to input 7 although one input was asked for, and the third is indented by one blank
// instead of two.
TEST(ParseProbedDurations, IgnoresInputsBeyondTheCountAndLinesOutOfPlace) {
    const std::string text =
        "  Duration: 00:00:09.00, start: 0\n"
        "Input #7, mov, from 'x':\n"
        "  Duration: 00:00:09.00, start: 0\n"
        "Input #0, mov, from 'y':\n"
        " Duration: 00:00:09.00\n";
    Durations d = ParseProbedDurations(text, 1);
    EXPECT_FALSE(d[0]);
}

// The allowed gap must not grow in proportion to the length: 0.1 s missing from a day passes,
// while 60 s fails, though that is only 0.07 % of it. A longer output is accepted. An unknown
// duration on either side counts as a shortfall, since nothing can then be compared.
TEST(FindShortfall, AcceptsAnOutputAsLongAsItsSourcesWithinTheRounding) {
    const std::vector<std::string> names{"a", "b", "c"};
    struct Case {
        const char* name;
        std::optional<double> output;
        Durations sources;
        bool complete;
    };
    const Case cases[] = {
        {"exact sum", 6.0, {2.0, 2.0, 2.0}, true},
        {"a little longer", 6.13, {2.0, 2.0, 2.0}, true},
        {"rounding of three sources", 5.99, {2.0, 2.0, 2.0}, true},
        {"one 2 s source missing", 4.13, {2.0, 2.0, 2.0}, false},
        {"cut short by a second and a half", 4.5, {2.0, 2.0, 2.0}, false},
        {"a long day less one minute", 86340.0, {86340.0, 60.0}, false},
        {"a long day in full", 86399.9, {86340.0, 60.0}, true},
        {"output duration unknown", std::nullopt, {2.0}, false},
        {"source duration unknown", 6.0, {2.0, std::nullopt, 2.0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!FindShortfall(c.output, c.sources, names).has_value(), c.complete) << c.name;
    }
    // The result is the message itself: it gives both durations, or the name at the position of
    // the source without one, here index 1 and so b.
    EXPECT_EQ(FindShortfall(4.13, {2.0, 2.0, 2.0}, names),
              "- 错误：合并结果不完整：时长 4.13 秒，源文件合计 6.00 秒");
    EXPECT_EQ(FindShortfall(6.0, {2.0, std::nullopt, 2.0}, names),
              "- 错误：无法读取源文件的时长，合并结果无法核对：b");
}

// The sizes of video, audio, subtitles and other streams are added, with 1024 bytes to the kB: 99
// + 35 gives 137216. A progress line, a size of N/A or a summary that breaks off gives nullopt,
// never a partial sum.
TEST(SummaryPayloadBytes, AddsTheMediaSizesOfTheClosingSummary) {
    const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
        {"video:99kB audio:35kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: 1.845086%",
         (99 + 35) * 1024},
        {"[out#0/matroska @ 0x5603] video:3870kB audio:0kB subtitle:1kB other streams:2kB global headers:0kB "
         "muxing overhead: unknown",
         (3870 + 1 + 2) * 1024},
        {"frame=  100 fps=0.0 q=-1.0 Lsize=     136kB time=00:00:10.17 bitrate= 109.6kbits/s speed= 908x", std::nullopt},
        {"video:N/AkB audio:0kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: 0%", std::nullopt},
        {"video:99kB audio:35kB", std::nullopt},
    };
    for (const auto& [line, bytes] : cases) EXPECT_EQ(SummaryPayloadBytes(line), bytes) << line;
}

// Container overhead makes a complete file slightly larger than its payload: 97897 * 1024 is
// 100246528, which 100288923 exceeds and 99000000 misses. Without a summary there is nothing to
// compare, so no message results.
TEST(FindMissingBytes, WantsTheOutputToHoldWhatTheSummarySaysWasWritten) {
    EXPECT_FALSE(FindMissingBytes(139375, 134 * 1024)) << "complete Matroska output";
    EXPECT_FALSE(FindMissingBytes(100288923, 97897 * 1024)) << "0.04 % overhead on 100 MB";
    EXPECT_FALSE(FindMissingBytes(825, 0)) << "nothing written";
    EXPECT_FALSE(FindMissingBytes(10, std::nullopt)) << "no summary seen";
    EXPECT_EQ(FindMissingBytes(102400, 134 * 1024),
              "- 错误：合并结果不完整：文件大小 102400 字节，转码程序写出的数据 137216 字节");
    EXPECT_TRUE(FindMissingBytes(99000000, 97897 * 1024)) << "1 % missing of 100 MB";
}

TEST(ProbeDurations, ReadsRealFilesAndMarksTheOnesItCannotOpen) {
    testing::TempDir dir;
    testing::MakeSegment(dir / "a.mp4", {.seconds = 2.0});
    testing::MakeSegment(dir / "b.mkv", {.seconds = 3.0, .format = "matroska"});
    dir.WriteFile("broken.mp4", "not a video");
    std::vector<std::string> paths{dir / "a.mp4", dir / "b.mkv"};
    // More than one run of the transcoder: the inputs are probed in batches.
    for (int i = 0; i < 60; ++i) paths.push_back(dir / "a.mp4");
    // This path has to come last: the transcoder stops at an input it cannot open, which would
    // cost later files in the same batch their durations.
    paths.push_back(dir / "missing.mp4");
    Durations d = ProbeDurations("/usr/bin/ffmpeg", paths);
    ASSERT_EQ(d.size(), paths.size());
    // The -1 turns an empty slot into a failed comparison, where dereferencing an empty optional
    // would be undefined.
    EXPECT_NEAR(d[0].value_or(-1), 2.0, 0.1);
    EXPECT_NEAR(d[1].value_or(-1), 3.0, 0.2);
    for (size_t i = 2; i + 1 < d.size(); ++i) EXPECT_NEAR(d[i].value_or(-1), 2.0, 0.1) << i;
    EXPECT_FALSE(d.back());
    EXPECT_EQ(ProbeDurations("/usr/bin/ffmpeg", {dir / "broken.mp4", dir / "a.mp4"}), (Durations{std::nullopt, std::nullopt}))
        << "the transcoder stops at an input it cannot open";
}

// Durations found in a file's header are used directly; the other files go to the transcoder, and
// its answers return to the positions of their paths.
TEST(ReadDurations, StartsTheTranscoderOnlyForFilesWhoseHeaderStatesNone) {
    testing::TempDir dir;
    testing::MakeSegment(dir / "a.mp4", {.seconds = 2.0});
    testing::MakeSegment(dir / "b.mkv", {.seconds = 3.0, .format = "matroska"});
    testing::MakeSegment(dir / "c.ts", {.seconds = 2.0, .format = "mpegts"});
    // Answers for every input as the transcoder would, and notes its inputs.
    std::string program = dir / "ffmpeg";
    // The script claims 7 s for each input, so a 7 in the result came from it and a 2 or 3 from a
    // header. It ends with status 1, as ffmpeg does when no output file is named, and the
    // durations must be used all the same.
    testing::WriteScript(program,
                         "i=0; prev=\n"
                         "for arg in \"$@\"; do\n"
                         "  if [ \"$prev\" = -i ]; then\n"
                         "    echo \"$arg\" >> '" + dir / "probed" + "'\n"
                         "    printf 'Input #%d, mpegts, from x:\\n  Duration: 00:00:07.00, start: 0\\n' $i >&2\n"
                         "    i=$((i + 1))\n"
                         "  fi\n"
                         "  prev=$arg\n"
                         "done\n"
                         "exit 1");

    // The script sees c.ts and missing.mp4 as inputs 0 and 1, but they are elements 1 and 3 here,
    // so this order also tests the way back.
    Durations d = ReadDurations(program, {dir / "a.mp4", dir / "c.ts", dir / "b.mkv", dir / "missing.mp4"});
    ASSERT_EQ(d.size(), 4u);
    EXPECT_NEAR(d[0].value_or(-1), 2.0, 0.1);
    EXPECT_DOUBLE_EQ(d[1].value_or(-1), 7.0);
    EXPECT_NEAR(d[2].value_or(-1), 3.0, 0.2);
    EXPECT_DOUBLE_EQ(d[3].value_or(-1), 7.0);
    EXPECT_EQ(testing::ReadFile(dir / "probed"), dir / "c.ts" + "\n" + dir / "missing.mp4" + "\n");

    // The script creates this file when it notes an input, so the old one must go before its
    // absence can prove anything.
    std::remove((dir / "probed").c_str());
    d = ReadDurations(program, {dir / "b.mkv", dir / "a.mp4"});
    EXPECT_TRUE(d[0] && d[1]);
    EXPECT_FALSE(platform::PathExists(dir / "probed")) << "the transcoder started although every header had a duration";

    // The missing file comes after c.ts and so does not cost it its duration; a.mp4 is answered
    // from its header and does not depend on that run.
    d = ReadDurations("/usr/bin/ffmpeg", {dir / "c.ts", dir / "missing.mp4", dir / "a.mp4"});
    EXPECT_NEAR(d[0].value_or(-1), 2.0, 0.2) << "the real transcoder reads what the headers do not state";
    EXPECT_FALSE(d[1]);
    EXPECT_NEAR(d[2].value_or(-1), 2.0, 0.1);
}

}  // namespace
}  // namespace vorlimb
