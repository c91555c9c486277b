// Days whose segments a copying join cannot carry intact, as a user meets
// them: the built tool over real segments, what it says and what it leaves.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/join/join_support.h"

namespace vorlimb::testing {
namespace {

namespace fs = std::filesystem;

// The fixture adds nothing to JoinEndToEnd. Googletest builds a new fixture object for each test,
// so day5 and day6 start afresh each time, and a test that needs several scenarios has to keep
// them in separate folders itself.
class JoinLayout : public JoinEndToEnd {};

// One odd or damaged segment in second place of a day of four, as cameras
// leave them: over two nights it keeps its name and bytes and is named each
// night, and the other three are joined once.
TEST_F(JoinLayout, EachSegmentThatCannotJoinIsSetAsideAndItsDayJoinsOverTwoNights) {
    // A row gives the options for its three good segments and a function that writes the bad one.
    // The function returns the reason only up to the colon; the loop adds the path and the
    // newline, so the text must match the tool's wording exactly.
    struct Case {
        const char* what;
        SegmentOptions day;  // the three that join
        // Makes the odd one at the path; gives the reason its line shows.
        std::function<std::string(const std::string& path)> make;
    };
    // Keeps the first two thirds of a complete segment, rounded down: 30001 bytes become 20000.
    // The expected line needs both lengths, the one that is left and the end that BoxEndAt finds
    // in the uncut bytes, so the whole file is read before it is overwritten.
    auto cut = [](const std::string& path, SegmentOptions options, const std::string& missing) {
        MakeSegment(path, options);
        const std::string whole = ReadFile(path);
        const std::size_t length = whole.size() * 2 / 3;
        // The stream is a temporary, so it is flushed and closed at the end of this statement.
        // Backdate has to follow it, because a later write would give the file a fresh
        // modification time again.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << whole.substr(0, length);
        Backdate(path);
        if (missing.empty()) return std::string("  - 无法读取源文件的流参数，不合并此文件：");
        return "  - 源文件不完整（文件只有 " + std::to_string(length) + " 字节，" + missing + "应到第 " +
               std::to_string(BoxEndAt(whole, length)) + " 字节），不合并此文件：";
    };
    // The detail names the odd segment's stream first and the group's second. Swapping the two
    // would still read well but would no longer match the output.
    auto differs = [](const std::string& detail) {
        return "  - 源文件的音视频格式与本组不同（" + detail + "），不合并此文件：";
    };
    // Serves both as the format of a whole day and as the odd one out in a day of the default
    // H.264. It is declared ahead of the table because the lambdas hold it, `cut` and `differs` by
    // reference and run later, in the loop below.
    const SegmentOptions hevc{.videoCodec = "libx265"};
    const std::vector<Case> cases{
        {"a 0-byte file, as a full card leaves it",
         {},
         [&](const std::string& path) {
             // WriteFile takes a path below the test folder while `make` is given the full one,
             // hence the conversion.
             dir.WriteFile(fs::relative(path, dir.Path()).string(), "");
             Backdate(path);
             return std::string("  - 源文件为空，不合并此文件：");
         }},
        // Cut later, before its index, it is rebuilt from its neighbours
        // (join_rebuild_test.cpp).
        {"an MP4 cut before its media data, as a power cut right after its start leaves it",
         {},
         [&](const std::string& path) {
             MakeSegment(path, {});
             const std::string whole = ReadFile(path);
             // In an MP4 a box's type follows its four-byte size, so stepping back 4 from "mdat"
             // cuts exactly where that box begins. With the type at offset 48, the first 44 bytes
             // stay. The index, written after the media data here, goes too, which leaves nothing
             // that describes the streams.
             std::ofstream(path, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.find("mdat") - 4);
             Backdate(path);
             return std::string("  - 无法读取源文件的流参数，不合并此文件：");
         }},
        {"a faststart MP4 cut after its index",
         {},
         [&](const std::string& path) { return cut(path, {.movflags = "+faststart"}, "媒体数据"); }},
        {"a fragmented MP4 cut mid-fragment",
         {},
         [&](const std::string& path) { return cut(path, {.movflags = "+frag_keyframe+empty_moov"}, "最后一个片段"); }},
        {"a text file named .mp4",
         {},
         [&](const std::string& path) {
             // Some bytes are needed here: an empty file would be refused for being empty, before
             // the question of its streams matters to the message.
             dir.WriteFile(fs::relative(path, dir.Path()).string(), "not a recording, only some text\n");
             Backdate(path);
             return std::string("  - 无法读取源文件的流参数，不合并此文件：");
         }},
        {"sound of another sample rate",
         {},
         [&](const std::string& path) {
             // Only the sound differs from the day's 8000 Hz, so the reason names the audio stream
             // alone and does not mention the pictures.
             MakeSegment(path, {.sampleRate = 22050});
             return differs("音频 aac 22050 Hz 1 声道，本组为 音频 aac 8000 Hz 1 声道");
         }},
        {"an HEVC segment of another size", hevc,
         [&](const std::string& path) {
             // The day of this row is HEVC as well, so the codec agrees and the picture size is
             // the only difference left to report.
             MakeSegment(path, {.size = "320x240", .videoCodec = "libx265"});
             return differs("视频 hevc 320x240 4:2:0 8-bit，本组为 视频 hevc 160x120 4:2:0 8-bit");
         }},
        {"a segment of another codec",
         {},
         [&](const std::string& path) {
             MakeSegment(path, hevc);
             return differs("视频 hevc 160x120 4:2:0 8-bit，本组为 视频 h264 160x120");
         }},
    };
    // Counted by index because the row number names the folder: row 0 works below row0, row 1
    // below row1. No row then sees the sources or the day file of another.
    for (size_t row = 0; row < cases.size(); ++row) {
        const Case& c = cases[row];
        SCOPED_TRACE(c.what);
        const std::string base = "row" + std::to_string(row);
        // These start at 08:00, 08:20 and 08:30, and the odd one at 08:10, so the bad segment
        // falls between good ones and the join has to go on past it.
        const std::vector<MadeSegment> joined{Make(base + "/in/20231005080000_20231005080200.mp4", c.day),
                                              Make(base + "/in/20231005082000_20231005082200.mp4", c.day),
                                              Make(base + "/in/20231005083000_20231005083200.mp4", c.day)};
        // Its length is given as 0 because it must add nothing to the day; the duration check sums
        // only the joined three.
        const MadeSegment odd{dir / (base + "/in/20231005081000_20231005081200.mp4"), 0};
        // Calling `make` is what writes the odd file, so this has to come before its bytes are
        // read and before the tool runs.
        const std::string line = c.make(odd.path) + odd.path + "\n";
        const std::string bytes = ReadFile(odd.path);
        const std::string out = dir.MakeDir(base + "/out");
        const std::string target = out + "/2023-10/05.mkv";

        RunResult r = Run({"-o", out, dir / (base + "/in")});
        EXPECT_EQ(r.status, 0) << r.err;
        // The odd segment is still counted and listed in its place by time. Its refusal comes
        // after the listing and before the success line, and the clean-up names only the three
        // that joined.
        ExpectSameLines(StripProgress(r.out), Preamble("4", out, false, "4", false) +
                                                  Listing(target, {joined[0], odd, joined[1], joined[2]}) + line +
                                                  "- 合并成功！\n" + CleanUp(false, joined));
        EXPECT_NEAR(ProbeDuration(target), Sum(joined), kSeamSlack);
        EXPECT_EQ(ReadFile(odd.path), bytes);
        const std::string day = ReadFile(target);

        // Without -d the three joined sources were renamed to .old, so the second night finds one
        // file, the odd one. It must be refused with the same line again, and a group left without
        // usable sources ends there.
        r = Run({"-o", out, dir / (base + "/in")});
        ExpectSameLines(StripProgress(r.out), Preamble("1", out, false, "1", false) + Listing(target, {odd}) + line +
                                                  "- 没有可合并的源文件，跳过本组\n");
        EXPECT_EQ(ReadFile(target), day) << "the second night joins nothing";
        EXPECT_EQ(ReadFile(odd.path), bytes);
        EXPECT_EQ(ListTree(out), (std::vector<std::string>{"2023-10", "2023-10/05.mkv"}));
    }
}

// A segment without sound decides the streams of a join it stands first in,
// and would drop the day's sound: there it is set aside; elsewhere it joins
// with a gap in the sound, as before.
TEST_F(JoinLayout, ASegmentWithoutSoundIsSetAsideOnlyWhereItWouldDecideTheDaysStreams) {
    // An empty codec name asks for a segment with no audio stream at all, which is different from
    // one that carries silence.
    const SegmentOptions silent{.audioCodec = ""};
    const std::string setAside =
        "  - 源文件的音视频格式与本组不同（没有这一路流，本组为 音频 aac 8000 Hz 1 声道），不合并此文件：";
    {
        SCOPED_TRACE("first of a first join: most of the day decides");
        // Two of the three segments have sound, so they outvote the first one. If the first
        // decided instead, the output would have no audio stream, which the codec check below
        // would show.
        MadeSegment first = Make("first/in/20231005080000_20231005080200.mp4", silent);
        std::vector<MadeSegment> rest{Make("first/in/20231005081000_20231005081200.mp4"),
                                      Make("first/in/20231005082000_20231005082200.mp4")};
        const std::string out = dir.MakeDir("first/out");
        RunResult r = Run({"-o", out, dir / "first/in"});
        ExpectSameLines(StripProgress(r.out), Preamble("3", out, false, "3", false) +
                                                  Listing(out + "/2023-10/05.mkv", {first, rest[0], rest[1]}) +
                                                  setAside + first.path + "\n- 合并成功！\n" + CleanUp(false, rest));
        EXPECT_EQ(ProbeCodec(out + "/2023-10/05.mkv", "audio"), "aac");
        EXPECT_TRUE(fs::exists(first.path));
    }
    {
        SCOPED_TRACE("in the middle: it joins");
        // The same silent segment, now second. No refusal line is expected, its length counts in
        // the sum, and it is cleaned up with the others.
        std::vector<MadeSegment> day{Make("middle/in/20231005080000_20231005080200.mp4"),
                                     Make("middle/in/20231005081000_20231005081200.mp4", silent),
                                     Make("middle/in/20231005082000_20231005082200.mp4")};
        const std::string out = dir.MakeDir("middle/out");
        RunResult r = Run({"-o", out, dir / "middle/in"});
        ExpectSameLines(StripProgress(r.out), Preamble("3", out, false, "3", false) +
                                                  Listing(out + "/2023-10/05.mkv", day) + "- 合并成功！\n" +
                                                  CleanUp(false, day));
        EXPECT_NEAR(ProbeDuration(out + "/2023-10/05.mkv"), Sum(day), kSeamSlack);
    }
    {
        SCOPED_TRACE("first of the new segments of a second join: the day file decides");
        // This one becomes the day file in the first run and is then renamed to .old, so the
        // second run counts only the two segments made after it.
        Make("second/in/20231005080000_20231005080200.mp4");
        const std::string out = dir.MakeDir("second/out");
        ASSERT_EQ(Run({"-o", out, dir / "second/in"}).status, 0);
        const std::string target = out + "/2023-10/05.mkv";
        // Measured before the second run, since that run replaces the file at this path with a
        // longer one.
        const double before = ProbeDuration(target);
        MadeSegment silentFirst = Make("second/in/20231005090000_20231005090200.mp4", silent);
        MadeSegment later = Make("second/in/20231005091000_20231005091200.mp4");
        RunResult r = Run({"-o", out, dir / "second/in"});
        // Two joins show in the output: first the new segments among themselves, reported as a
        // success, then that result onto the existing day file. The silent one is refused ahead of
        // both, so only `later` adds to the duration and is cleaned up.
        ExpectSameLines(StripProgress(r.out),
                        Preamble("2", out, false, "2", false) + Listing(target, {silentFirst, later}) + setAside +
                            silentFirst.path + "\n- 合并成功！\n- 已存在原始合并文件，二次合并！\n- 二次合并完成！\n" +
                            CleanUp(false, {later}));
        EXPECT_NEAR(ProbeDuration(target), before + later.seconds, kSeamSlack);
        EXPECT_TRUE(fs::exists(silentFirst.path));
    }
}

TEST_F(JoinLayout, EveryBadFileOfADayIsNamedInOneNightAndADayOfNothingElseGetsNoFolder) {
    // Day 05 mixes two good segments with an empty file and a text file; day 06 has only the two
    // bad kinds. One run thus shows both that a refusal does not hide the next one and that a
    // group can end up with nothing to join.
    day5 = {Make("in/20231005080000_20231005080200.mp4"), Make("in/20231005082000_20231005082200.mp4")};
    const std::string empty = dir.WriteFile("in/20231005081000_20231005081200.mp4", "");
    const std::string text = dir.WriteFile("in/20231005083000_20231005083200.mp4", "text");
    const std::string empty6 = dir.WriteFile("in/20231006081000_20231006081200.mp4", "");
    const std::string text6 = dir.WriteFile("in/20231006083000_20231006083200.mp4", "text");
    for (const std::string& path : {empty, text, empty6, text6}) Backdate(path);
    const std::string out = dir.MakeDir("out");

    RunResult r = Run({"-d", "-o", out, dir / "in"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string unreadable = "  - 无法读取源文件的流参数，不合并此文件：";
    // Refusals come in the order of the listing, each with its own reason. Day 06 follows after
    // day 05 is finished and cleaned up, and stops at the skip line with no clean-up of its own.
    ExpectSameLines(StripProgress(r.out), Preamble("6", out, true, "6", false) +
                                              Listing(out + "/2023-10/05.mkv", {day5[0], {empty}, day5[1], {text}}) +
                                              "  - 源文件为空，不合并此文件：" + empty + "\n" + unreadable + text +
                                              "\n- 合并成功！\n" + CleanUp(true, day5) +
                                              Listing(out + "/2023-10/06.mkv", {{empty6}, {text6}}) +
                                              "  - 源文件为空，不合并此文件：" + empty6 + "\n" + unreadable + text6 +
                                              "\n- 没有可合并的源文件，跳过本组\n");
    EXPECT_EQ(ListTree(out), (std::vector<std::string>{"2023-10", "2023-10/05.mkv"}));
    EXPECT_NEAR(ProbeDuration(out + "/2023-10/05.mkv"), Sum(day5), kSeamSlack);
    // The run had -d, so these two checks show that deletion covers only what was joined and
    // leaves refused files with their content.
    EXPECT_EQ(ReadFile(text), "text");
    EXPECT_EQ(ReadFile(empty6), "");

    // A month of nothing else leaves no month folder either.
    const std::string other = dir.MakeDir("other");
    // The earlier run deleted the good segments of day 05, so the input folder now holds just the
    // four bad files and no group has anything to join.
    r = Run({"-o", other, dir / "in"});
    EXPECT_TRUE(ListTree(other).empty()) << r.out;
}

TEST_F(JoinLayout, AnAppendThatDoesNotFitIsSetAsideAndLeavesTheDayFileByteForByte) {
    std::string out = dir.MakeDir("out");
    Make("in/20231005080000_20231005080200.mp4");
    ASSERT_EQ(Run({"-o", out, dir / "in"}).status, 0);
    std::string target = out + "/2023-10/05.mkv";
    std::string before = ReadFile(target);
    // If the first join had left an empty file, the byte comparison at the end would prove very
    // little.
    ASSERT_FALSE(before.empty());

    MadeSegment later = Make("in/20231005090000_20231005090200.mp4", {.videoCodec = "libx265"});
    std::string bytes = ReadFile(later.path);
    RunResult r = Run({"-o", out, dir / "in"});
    // Only the end of the output is compared: after the refusal the group must be skipped, with no
    // join or clean-up line behind it.
    EXPECT_TRUE(StripProgress(r.out).ends_with(
        "  - 源文件的音视频格式与本组不同（视频 hevc 160x120 4:2:0 8-bit，本组为 视频 h264 160x120），不合并此文件：" +
        later.path + "\n- 没有可合并的源文件，跳过本组\n"))
        << r.out;
    EXPECT_EQ(ReadFile(target), before);
    EXPECT_EQ(ReadFile(later.path), bytes);
    // The exact listing also rules out a working file left beside the day file.
    EXPECT_EQ(ListTree(out), (std::vector<std::string>{"2023-10", "2023-10/05.mkv"}));
}

// The times of the pictures in a file, as stored, in decode order.
std::vector<double> PictureTimes(const std::string& path) {
    // Asks for packets rather than frames, so nothing is decoded and the times are those the
    // container holds. The csv option drops the section name, which leaves one number a line. If
    // ffprobe fails the list is empty or short, so callers compare its size with the expected
    // number of pictures.
    RunResult r = RunProgram("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                  "packet=pts_time", "-of", "csv=p=0", path});
    std::vector<double> times;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) times.push_back(std::atof(line.c_str()));
    return times;
}

TEST_F(JoinLayout, ADayWhoseFrameRateChangesWithItsTimeBaseKeepsOneTimeBase) {
    // The encoder's MP4 counts 15 frames a second in 1/15360 s, 20 in 1/10240 s.
    day5 = {Make("in/20231005080000_20231005080200.mp4", {.rate = 15}),
            Make("in/20231005200000_20231005200200.mp4", {.rate = 20})};
    // As most cameras write: one time base (1/90000 s) at every frame rate.
    day6 = {Make("in/20231006080000_20231006080200.mp4", {.rate = 15, .videoTimescale = 90000}),
            Make("in/20231006200000_20231006200200.mp4", {.rate = 20, .videoTimescale = 90000})};
    // Taken before the run, as the reference that shows the refused segment was not altered even
    // though -d was given.
    std::string second = ReadFile(day5[1].path);
    std::string out = dir.MakeDir("out");

    RunResult r = Run({"-d", "-o", out, dir / "in"});
    EXPECT_EQ(r.status, 0);
    // One of each: the earlier decides.
    EXPECT_NE(StripProgress(r.out).find(
                  "  - 源文件的音视频格式与本组不同（视频 h264 160x120 时间基 1/10240，本组为 视频 h264 "
                  "160x120 时间基 1/15360），不合并此文件：" +
                  day5[1].path + "\n- 合并成功！\n"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(day5[0].path));
    EXPECT_EQ(ReadFile(day5[1].path), second);
    EXPECT_NEAR(ProbeDuration(out + "/2023-10/05.mkv"), day5[0].seconds, kSeamSlack);
    EXPECT_FALSE(fs::exists(day6[0].path));
    std::vector<double> times = PictureTimes(out + "/2023-10/06.mkv");
    // Two seconds at 15 pictures a second and two at 20: 30 + 40. Nothing may be dropped or
    // doubled at the change of rate.
    EXPECT_EQ(times.size(), 30u + 40u);
    // The search stops at the first neighbours where the earlier time is equal to or above the
    // later one, so reaching the end means a strict rise. Times of 1.9, 2.0, 2.0 would fail.
    EXPECT_TRUE(std::adjacent_find(times.begin(), times.end(), std::greater_equal<>()) == times.end())
        << "the pictures' times rise strictly";
    // The last picture starts one frame before the end, at about 4 - 1/20 = 3.95 s, hence a
    // tolerance wider than a frame. Times scaled by a wrong time base would miss it by far more.
    EXPECT_NEAR(times.back(), Sum(day6), 0.2);
}

TEST_F(JoinLayout, AnAppendInAnotherTimeBaseIsSetAsideAndLeavesTheDayFileByteForByte) {
    std::string out = dir.MakeDir("out");
    Make("in/20231005080000_20231005080200.mp4");
    ASSERT_EQ(Run({"-t", "mp4", "-o", out, dir / "in"}).status, 0);
    std::string target = out + "/2023-10/05.mp4";
    std::string before = ReadFile(target);
    ASSERT_FALSE(before.empty());

    // ffmpeg's MP4 writer doubles the frame rate until it reaches at least 10000, so 15 becomes 15
    // * 1024 = 15360. The day file counts in 1/10240 s, and a copied stream can have only one time
    // base in an MP4.
    MadeSegment later = Make("in/20231005200000_20231005200200.mp4", {.rate = 15});
    std::string bytes = ReadFile(later.path);
    RunResult r = Run({"-d", "-t", "mp4", "-o", out, dir / "in"});
    EXPECT_TRUE(
        StripProgress(r.out).ends_with("  - 源文件的音视频格式与本组不同（视频 h264 160x120 时间基 "
                                       "1/15360，本组为 视频 h264 160x120 时间基 1/10240），不合并此文件：" +
                                       later.path + "\n- 没有可合并的源文件，跳过本组\n"))
        << r.out;
    EXPECT_EQ(ReadFile(target), before);
    EXPECT_EQ(ReadFile(later.path), bytes);
    // The second working name, used when a day file is extended. Its absence shows that the
    // refusal left no half-made extension behind.
    EXPECT_FALSE(fs::exists(target + ".tmp.swp"));
}

TEST_F(JoinLayout, InputsNoReaderCanStateAreSetAsideBeforeTheJoin) {
    // Text named like a segment that the transcoder would read as a list of
    // other files, and a container neither reader knows.
    MadeSegment secret = Make("secret/20231001080000_20231001080200.mp4");
    day5 = {Make("in/20231005080000_20231005080200.mp4")};
    day6 = {Make("in/20231006080000_20231006080200.mp4")};
    std::vector<MadeSegment> day7 = {Make("in/20231007080000_20231007080200.mp4")};
    // The first line is the signature by which ffmpeg recognises a concat script whatever the
    // file's name; the playlist below it has the same effect through its #EXTM3U line.
    std::string script =
        dir.WriteFile("in/20231005090000_20231005090200.mp4", "ffconcat version 1.0\nfile '" + secret.path + "'\n");
    std::string playlist =
        dir.WriteFile("in/20231006090000_20231006090200.mp4", "#EXTM3U\n#EXTINF:2,\n" + secret.path + "\n");
    MadeSegment nut = Make("in/20231007090000_20231007090200.mp4", {.format = "nut"});
    for (const std::string& path : {script, playlist}) Backdate(path);
    std::string out = dir.MakeDir("out");

    RunResult r = Run({"-d", "-o", out, dir / "in"});
    EXPECT_EQ(r.status, 0);
    for (const std::string& refused : {script, playlist, nut.path}) {
        // The success line is part of the search, so the refusal must be the last thing said
        // before that day's join succeeds. Each of the three days holds one good segment and one
        // refused.
        EXPECT_NE(
            StripProgress(r.out).find("  - 无法读取源文件的流参数，不合并此文件：" + refused + "\n- 合并成功！\n"),
            std::string::npos)
            << refused << "\n"
            << r.out;
        EXPECT_TRUE(fs::exists(refused));
    }
    for (const MadeSegment& joined : {day5[0], day6[0], day7[0]}) EXPECT_FALSE(fs::exists(joined.path));
    // Had the script been followed, the footage it names would have made this day about twice as
    // long.
    EXPECT_NEAR(ProbeDuration(out + "/2023-10/05.mkv"), day5[0].seconds, kSeamSlack);
}

TEST_F(JoinLayout, AJoinWhosePicturesEndTooEarlyFails) {
    day5 = {Make("in/20231005080000_20231005080200.mp4"), Make("in/20231005081000_20231005081200.mp4")};
    dir.MakeDir("bin");
    WriteScript(dir / "bin/ffmpeg", StandIn("short-video-join.sh"));
    std::string out = dir.MakeDir("out");

    RunResult r = Run({"-d", "-o", out, dir / "in"});
    // Two segments of 2 s should give about 4 s of pictures. Only the leading "1." is matched,
    // because the digits after it may vary.
    EXPECT_NE(r.out.find("- 错误：合并结果的视频流时长 1."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("- 合并失败！\n"), std::string::npos) << r.out;
    // With -d a join taken for good would cost the sources, so both must still be there under
    // their names, and no day file may appear under the final name.
    EXPECT_TRUE(fs::exists(day5[0].path));
    EXPECT_TRUE(fs::exists(day5[1].path));
    EXPECT_FALSE(fs::exists(out + "/2023-10/05.mkv"));
}

TEST_F(JoinLayout, BareH264SegmentsJoin) {
    // A camera that writes a bare H.264 stream under an .mp4 name: no
    // header states its duration or streams, and the join still works.
    std::vector<std::string> sources{dir / "in/20231005080000_20231005080200.mp4",
                                     dir / "in/20231005081000_20231005081200.mp4"};
    // ffmpeg does not create folders, and these files are made without Make.
    dir.MakeDir("in");
    for (const std::string& source : sources) {
        // The format is forced with -f because the .mp4 ending would otherwise make ffmpeg write a
        // real MP4. The rate of 25 is also what its raw H.264 reader assumes by default, so two
        // files of 50 pictures come to 100 / 25 = 4 s.
        RunResult made = RunProgram("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                        "testsrc=size=160x120:rate=25:duration=2", "-c:v", "libx264",
                                                        "-preset", "ultrafast", "-f", "h264", source});
        ASSERT_EQ(made.status, 0) << made.err;
        Backdate(source);
    }
    std::string out = dir.MakeDir("out");
    RunResult r = Run({"-o", out, dir / "in"});
    EXPECT_NE(r.out.find("- 合并成功！\n"), std::string::npos) << r.out;
    EXPECT_NEAR(ProbeDuration(out + "/2023-10/05.mkv"), 4.0, kSeamSlack);
    EXPECT_TRUE(fs::exists(sources[0] + ".old"));
    EXPECT_TRUE(fs::exists(sources[1] + ".old"));
}

// A segment of 2 s at 44100 Hz (the sound's priming then delays the
// pictures of an MP4 join by 23 ms), `late` seconds after time zero.
std::string MakeAt44100(const std::string& path, double late = 0) {
    // The delay named above is one AAC frame of 1024 samples: 1024 / 44100 is about 0.023 s. The
    // ultrafast preset uses no B-frames, so decode order is also display order and callers may
    // expect the stored times to rise.
    fs::create_directories(fs::path(path).parent_path());
    std::vector<std::string> args{"-nostdin", "-v",      "error",    "-y",
                                  "-f",       "lavfi",   "-i",       "testsrc=size=160x120:rate=10:duration=2",
                                  "-f",       "lavfi",   "-i",       "sine=frequency=440:sample_rate=44100:duration=2",
                                  "-c:v",     "libx264", "-preset",  "ultrafast",
                                  "-g",       "10",      "-pix_fmt", "yuv420p",
                                  "-c:a",     "aac"};
    // ffmpeg applies options to the output file named after them, so the offset has to be added
    // before the path.
    if (late > 0) args.insert(args.end(), {"-output_ts_offset", std::to_string(late)});
    args.insert(args.end(), {"-f", "mp4", path});
    RunResult made = RunProgram("/usr/bin/ffmpeg", args);
    // EXPECT rather than ASSERT, because googletest's fatal checks can only be used in functions
    // that return void.
    EXPECT_EQ(made.status, 0) << made.err;
    Backdate(path);
    return path;
}

TEST_F(JoinLayout, AnMp4DayFileGrowsEachNight) {
    std::string out = dir.MakeDir("out");
    const std::string day = out + "/2023-10/05.mp4";
    for (int night = 0; night < 3; ++night) {
        SCOPED_TRACE(night);
        // The night becomes the tens digit of the start minute: 08:00, 08:10, 08:20. Each run
        // deletes its source, so the next one finds a single new segment and has to extend the day
        // file.
        std::string segment = MakeAt44100(dir / ("in/2023100508" + std::to_string(night) + "000_20231005080200.mp4"));
        RunResult r = Run({"-d", "-t", "mp4", "-o", out, dir / "in"});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(night == 0 ? "- 合并成功！\n" : "- 二次合并完成！\n"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(segment)) << r.out;
        // Every picture recorded so far, in its time.
        std::vector<double> times = PictureTimes(day);
        // Ten pictures a second for 2 s make 20 a night, so the file must hold 20, then 40, then
        // 60. An append that lost or repeated pictures at the seam would show here even if the
        // duration still looked right.
        EXPECT_EQ(times.size(), 20u * static_cast<size_t>(night + 1));
        EXPECT_TRUE(std::adjacent_find(times.begin(), times.end(), std::greater_equal<>()) == times.end());
    }
}

TEST_F(JoinLayout, SegmentsCutFromARunningStreamJoinWhole) {
    std::vector<std::string> day;
    // Each offset makes a file's timestamps start well after zero, as when a recorder cuts a
    // stream without restarting its clock. The size of `day` is read before the new entry is
    // added, so the names count 0, 1, 2.
    for (double late : {0.5, 1.0, 2.0}) {
        day.push_back(
            MakeAt44100(dir / ("in/2023100508" + std::to_string(day.size()) + "000_20231005080200.mp4"), late));
    }
    std::string out = dir.MakeDir("out");
    RunResult r = Run({"-d", "-o", out, dir / "in"});
    EXPECT_EQ(r.status, 0);
    // With -d, this line shows that the run accepted its own result and went on to delete; a
    // rejected join would have kept the sources.
    EXPECT_NE(r.out.find("- 删除源文件完成！\n"), std::string::npos) << r.out;
    std::vector<double> times = PictureTimes(out + "/2023-10/05.mkv");
    // Three segments of 20 pictures. The offsets must neither cost pictures at a seam nor make the
    // times of one segment run into those of the next.
    EXPECT_EQ(times.size(), 60u);
    EXPECT_TRUE(std::adjacent_find(times.begin(), times.end(), std::greater_equal<>()) == times.end());
}

TEST_F(JoinLayout, MpegProgramAndTransportStreamSegmentsJoin) {
    // Recorders that write MPEG-PS or MPEG-TS under an .mp4 name; MPEG-PS
    // carries no AAC at 8000 Hz, so its sound is MP2.
    std::vector<std::string> programs{dir / "in/20231005080000_20231005080200.mp4",
                                      dir / "in/20231005081000_20231005081200.mp4"};
    dir.MakeDir("in");
    for (const std::string& source : programs) {
        // Made directly rather than through Make, for the MP2 sound at 16000 Hz. As with the bare
        // stream, -f decides the container and the file name does not.
        RunResult made = RunProgram(
            "/usr/bin/ffmpeg", {"-nostdin", "-v",      "error",    "-y",
                                "-f",       "lavfi",   "-i",       "testsrc=size=160x120:rate=10:duration=2",
                                "-f",       "lavfi",   "-i",       "sine=frequency=440:sample_rate=16000:duration=2",
                                "-c:v",     "libx264", "-preset",  "ultrafast",
                                "-g",       "10",      "-pix_fmt", "yuv420p",
                                "-c:a",     "mp2",     "-f",       "mpeg",
                                source});
        ASSERT_EQ(made.status, 0) << made.err;
        Backdate(source);
    }
    day6 = {Make("in/20231006080000_20231006080200.mp4", {.format = "mpegts"}),
            Make("in/20231006081000_20231006081200.mp4", {.format = "mpegts"})};
    std::string out = dir.MakeDir("out");

    RunResult r = Run({"-o", out, dir / "in"});
    EXPECT_EQ(r.status, 0);
    // Searched without the punctuation that follows, so it catches both the plain failure line and
    // the one that goes on to give a reason.
    EXPECT_EQ(r.out.find("- 合并失败"), std::string::npos) << r.out;
    EXPECT_EQ(ListTree(out), (std::vector<std::string>{"2023-10", "2023-10/05.mkv", "2023-10/06.mkv"}));
    // The tolerance is wide, but still far below the 2 s that would be missing if one of the two
    // segments had not been joined.
    EXPECT_NEAR(ProbeDuration(out + "/2023-10/05.mkv"), 4.0, 0.6);
    EXPECT_NEAR(ProbeDuration(out + "/2023-10/06.mkv"), 4.0, 0.6);
    // Without -d a joined source is renamed, so the .old names show that all four were used and
    // none was set aside.
    for (const std::string& source : {programs[0], programs[1], day6[0].path, day6[1].path}) {
        EXPECT_TRUE(fs::exists(source + ".old")) << source;
    }
}

}  // namespace
}  // namespace vorlimb::testing
