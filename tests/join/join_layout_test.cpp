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

class JoinLayout : public JoinEndToEnd {
protected:
    // A segment in a video codec of its own (HEVC), otherwise like the rest.
    MadeSegment MakeHevc(const std::string& relative) {
        MadeSegment segment{dir / relative, 0};
        fs::create_directories(fs::path(segment.path).parent_path());
        RunResult r = RunProgram(
            "/usr/bin/ffmpeg", {"-nostdin", "-v",      "error",        "-y",
                                "-f",       "lavfi",   "-i",           "testsrc=size=160x120:rate=10:duration=2",
                                "-f",       "lavfi",   "-i",           "sine=frequency=440:sample_rate=8000:duration=2",
                                "-c:v",     "libx265", "-x265-params", "log-level=error",
                                "-pix_fmt", "yuv420p", "-c:a",         "aac",
                                "-f",       "mp4",     segment.path});
        EXPECT_EQ(r.status, 0) << r.err;
        Backdate(segment.path);
        segment.seconds = ProbeDuration(segment.path);
        return segment;
    }

    static std::string Refusal(const std::string& other, const std::string& otherSide, const std::string& first,
                               const std::string& firstSide) {
        return "- 错误：流参数与第一个文件不同，无法无损合并：" + other + "（" + otherSide + "），第一个文件 " + first +
               "（" + firstSide + "）\n";
    }
};

TEST_F(JoinLayout, AMixedDayIsRefusedInDeleteModeAndTheDayBesideItJoins) {
    day5 = {Make("in/20231005080000_20231005080200.mp4"), MakeHevc("in/20231005081000_20231005081200.mp4")};
    day6 = {Make("in/20231006080000_20231006080200.mp4"), Make("in/20231006081000_20231006081200.mp4")};
    std::string first = ReadFile(day5[0].path);
    std::string second = ReadFile(day5[1].path);
    std::string out = dir.MakeDir("out");

    RunResult r = Run({"-d", "-o", out, dir / "in"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("  [00002] " + day5[1].path + "\n" +
                         Refusal(day5[1].path, "视频 hevc 160x120 4:2:0 8-bit", day5[0].path, "视频 h264 160x120") +
                         "- 合并失败！\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(ReadFile(day5[0].path), first);
    EXPECT_EQ(ReadFile(day5[1].path), second);
    EXPECT_EQ(ListTree(out), (std::vector<std::string>{"2023-10", "2023-10/06.mkv"}));
    EXPECT_NEAR(ProbeDuration(out + "/2023-10/06.mkv"), Sum(day6), kSeamSlack);
    EXPECT_FALSE(fs::exists(day6[0].path));
    EXPECT_FALSE(fs::exists(day6[1].path));
}

TEST_F(JoinLayout, AnAppendThatDoesNotFitLeavesTheDayFileByteForByte) {
    std::string out = dir.MakeDir("out");
    Make("in/20231005080000_20231005080200.mp4");
    ASSERT_EQ(Run({"-o", out, dir / "in"}).status, 0);
    std::string target = out + "/2023-10/05.mkv";
    std::string before = ReadFile(target);
    ASSERT_FALSE(before.empty());

    MadeSegment later = MakeHevc("in/20231005090000_20231005090200.mp4");
    std::string bytes = ReadFile(later.path);
    RunResult r = Run({"-o", out, dir / "in"});
    EXPECT_NE(r.out.find("- 合并成功！\n- 已存在原始合并文件，二次合并！\n" +
                         Refusal(target + ".tmp", "视频 hevc 160x120 4:2:0 8-bit", target, "视频 h264 160x120") +
                         "- 二次合并失败！\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(ReadFile(target), before);
    EXPECT_EQ(ReadFile(later.path), bytes);
    EXPECT_FALSE(fs::exists(target + ".tmp.swp"));
}

// The times of the pictures in a file, as stored, in decode order.
std::vector<double> PictureTimes(const std::string& path) {
    RunResult r = RunProgram("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                  "packet=pts_time", "-of", "csv=p=0", path});
    std::vector<double> times;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) times.push_back(std::atof(line.c_str()));
    return times;
}

TEST_F(JoinLayout, ADayWhoseFrameRateChangesWithItsTimeBaseIsRefusedAndOneTimeBaseJoins) {
    // The encoder's MP4 counts 15 frames a second in 1/15360 s, 20 in 1/10240 s.
    day5 = {Make("in/20231005080000_20231005080200.mp4", {.rate = 15}),
            Make("in/20231005200000_20231005200200.mp4", {.rate = 20})};
    // As most cameras write: one time base (1/90000 s) at every frame rate.
    day6 = {Make("in/20231006080000_20231006080200.mp4", {.rate = 15, .videoTimescale = 90000}),
            Make("in/20231006200000_20231006200200.mp4", {.rate = 20, .videoTimescale = 90000})};
    std::string first = ReadFile(day5[0].path);
    std::string second = ReadFile(day5[1].path);
    std::string out = dir.MakeDir("out");

    RunResult r = Run({"-d", "-o", out, dir / "in"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(Refusal(day5[1].path, "视频 h264 160x120 时间基 1/10240", day5[0].path,
                                 "视频 h264 160x120 时间基 1/15360") +
                         "- 合并失败！\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(ReadFile(day5[0].path), first);
    EXPECT_EQ(ReadFile(day5[1].path), second);
    EXPECT_EQ(ListTree(out), (std::vector<std::string>{"2023-10", "2023-10/06.mkv"}));
    EXPECT_FALSE(fs::exists(day6[0].path));
    std::vector<double> times = PictureTimes(out + "/2023-10/06.mkv");
    EXPECT_EQ(times.size(), 30u + 40u);
    EXPECT_TRUE(std::adjacent_find(times.begin(), times.end(), std::greater_equal<>()) == times.end())
        << "the pictures' times rise strictly";
    EXPECT_NEAR(times.back(), Sum(day6), 0.2);
}

TEST_F(JoinLayout, AnAppendInAnotherTimeBaseLeavesTheDayFileByteForByte) {
    std::string out = dir.MakeDir("out");
    Make("in/20231005080000_20231005080200.mp4");
    ASSERT_EQ(Run({"-t", "mp4", "-o", out, dir / "in"}).status, 0);
    std::string target = out + "/2023-10/05.mp4";
    std::string before = ReadFile(target);
    ASSERT_FALSE(before.empty());

    MadeSegment later = Make("in/20231005200000_20231005200200.mp4", {.rate = 15});
    std::string bytes = ReadFile(later.path);
    RunResult r = Run({"-d", "-t", "mp4", "-o", out, dir / "in"});
    EXPECT_NE(r.out.find("- 合并成功！\n- 已存在原始合并文件，二次合并！\n" +
                         Refusal(target + ".tmp", "视频 h264 160x120 时间基 1/15360", target,
                                 "视频 h264 160x120 时间基 1/10240") +
                         "- 二次合并失败！\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(ReadFile(target), before);
    EXPECT_EQ(ReadFile(later.path), bytes);
    EXPECT_FALSE(fs::exists(target + ".tmp.swp"));
}

TEST_F(JoinLayout, InputsNoReaderCanStateAreRefusedBeforeTheJoin) {
    // Text named like a segment that the transcoder would read as a list of
    // other files, and a container neither reader knows.
    MadeSegment secret = Make("secret/20231001080000_20231001080200.mp4");
    day5 = {Make("in/20231005080000_20231005080200.mp4")};
    day6 = {Make("in/20231006080000_20231006080200.mp4")};
    std::vector<MadeSegment> day7 = {Make("in/20231007080000_20231007080200.mp4")};
    std::string script =
        dir.WriteFile("in/20231005090000_20231005090200.mp4", "ffconcat version 1.0\nfile '" + secret.path + "'\n");
    std::string playlist =
        dir.WriteFile("in/20231006090000_20231006090200.mp4", "#EXTM3U\n#EXTINF:2,\n" + secret.path + "\n");
    MadeSegment nut = Make("in/20231007090000_20231007090200.mp4", {.format = "nut"});
    std::string out = dir.MakeDir("out");

    RunResult r = Run({"-d", "-o", out, dir / "in"});
    EXPECT_EQ(r.status, 0);
    for (const std::string& refused : {script, playlist, nut.path}) {
        EXPECT_NE(r.out.find("- 错误：无法读取文件的流参数，无法核对合并：" + refused + "\n- 合并失败！\n"),
                  std::string::npos)
            << refused << "\n"
            << r.out;
        EXPECT_TRUE(fs::exists(refused));
    }
    EXPECT_TRUE(fs::exists(day5[0].path));
    EXPECT_TRUE(fs::exists(day6[0].path));
    EXPECT_TRUE(fs::exists(day7[0].path));
    EXPECT_TRUE(ListTree(out).empty() || ListTree(out) == std::vector<std::string>{"2023-10"});
}

TEST_F(JoinLayout, AJoinWhosePicturesEndTooEarlyFails) {
    day5 = {Make("in/20231005080000_20231005080200.mp4"), Make("in/20231005081000_20231005081200.mp4")};
    dir.MakeDir("bin");
    WriteScript(dir / "bin/ffmpeg", StandIn("short-video-join.sh"));
    std::string out = dir.MakeDir("out");

    RunResult r = Run({"-d", "-o", out, dir / "in"});
    EXPECT_NE(r.out.find("- 错误：合并结果的视频流时长 1."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("- 合并失败！\n"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(day5[0].path));
    EXPECT_TRUE(fs::exists(day5[1].path));
    EXPECT_FALSE(fs::exists(out + "/2023-10/05.mkv"));
}

TEST_F(JoinLayout, BareH264SegmentsJoin) {
    // A camera that writes a bare H.264 stream under an .mp4 name: no
    // header states its duration or streams, and the join still works.
    std::vector<std::string> sources{dir / "in/20231005080000_20231005080200.mp4",
                                     dir / "in/20231005081000_20231005081200.mp4"};
    dir.MakeDir("in");
    for (const std::string& source : sources) {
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

TEST_F(JoinLayout, MpegProgramAndTransportStreamSegmentsJoin) {
    // Recorders that write MPEG-PS or MPEG-TS under an .mp4 name; MPEG-PS
    // carries no AAC at 8000 Hz, so its sound is MP2.
    std::vector<std::string> programs{dir / "in/20231005080000_20231005080200.mp4",
                                      dir / "in/20231005081000_20231005081200.mp4"};
    dir.MakeDir("in");
    for (const std::string& source : programs) {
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
    EXPECT_EQ(r.out.find("- 合并失败"), std::string::npos) << r.out;
    EXPECT_EQ(ListTree(out), (std::vector<std::string>{"2023-10", "2023-10/05.mkv", "2023-10/06.mkv"}));
    EXPECT_NEAR(ProbeDuration(out + "/2023-10/05.mkv"), 4.0, 0.6);
    EXPECT_NEAR(ProbeDuration(out + "/2023-10/06.mkv"), 4.0, 0.6);
    for (const std::string& source : {programs[0], programs[1], day6[0].path, day6[1].path}) {
        EXPECT_TRUE(fs::exists(source + ".old")) << source;
    }
}

TEST_F(JoinLayout, ATruncatedSegmentIsNamed) {
    std::vector<MadeSegment> day = {Make("in/20231005080000_20231005080200.mp4"),
                                    Make("in/20231005081000_20231005081200.mp4"),
                                    Make("in/20231005082000_20231005082200.mp4")};
    // Cut as a power loss leaves it: the index at the end is missing.
    std::string whole = ReadFile(day[1].path);
    std::ofstream(day[1].path, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() * 2 / 3);
    Backdate(day[1].path);
    std::string cut = ReadFile(day[1].path);
    std::string out = dir.MakeDir("out");

    RunResult r = Run({"-d", "-o", out, dir / "in"});
    EXPECT_NE(r.out.find("- 错误：无法读取文件的流参数，无法核对合并：" + day[1].path + "\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("- 合并失败！\n"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(day[1].path), cut);
    EXPECT_TRUE(fs::exists(day[0].path));
    EXPECT_TRUE(fs::exists(day[2].path));
    EXPECT_FALSE(fs::exists(out + "/2023-10/05.mkv"));
}

}  // namespace
}  // namespace vorlimb::testing
