// Joins with the real ffmpeg through MergeInvocation: what a user's join
// produces, the codec retry, and the joins that ffmpeg ends with status 0
// but without every source in the output.
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace vorlimb::testing {
namespace {

namespace fs = std::filesystem;

class MergeFfmpeg : public ::testing::Test {
protected:
    RunResult Drive(const std::vector<std::string>& args, const std::string& stdinText = "") {
        RunOptions options;
        options.cwd = dir.Path();
        options.env["PATH"] = path;
        options.env["TMPDIR"] = tmp;
        options.stdinText = stdinText;
        return RunProgram(MERGE_DRIVER, args, options);
    }

    // Three 2 s segments; names with blanks and a single quote.
    std::vector<std::string> MakeSources(const SegmentOptions& options = {}, const std::string& extension = ".mp4") {
        std::vector<std::string> sources{dir / ("in/00M00S_1700000000" + extension),
                                         dir / ("in/cam one/00M02S_1700000002" + extension),
                                         dir / ("in/it's/00M04S_1700000004" + extension)};
        for (const std::string& source : sources) MakeSegment(source, options);
        return sources;
    }

    static int Count(const std::string& text, const std::string& part) {
        int n = 0;
        for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
        return n;
    }

    // A failed join: no output, the list gone, the sources as they were.
    void ExpectFailedJoin(const RunResult& r, const std::string& output, const std::vector<std::string>& sources,
                          const std::vector<std::string>& contents) {
        EXPECT_NE(r.out.find("result=0 force=0\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(fs::exists(output));
        EXPECT_TRUE(ListTree(tmp).empty());
        for (size_t i = 0; i < sources.size(); ++i) EXPECT_EQ(ReadFile(sources[i]), contents[i]) << sources[i];
    }

    static std::vector<std::string> Contents(const std::vector<std::string>& paths) {
        std::vector<std::string> contents;
        for (const std::string& p : paths) contents.push_back(ReadFile(p));
        return contents;
    }

    // A copy of the segment with its index at the front and its data cut in
    // half, as a camera that writes the index first leaves it when it stops.
    std::string MakeIndexFirstCopy(const std::string& segment) {
        std::string copy = segment + ".indexfirst.mp4";
        RunResult r = RunProgram("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", segment, "-c", "copy",
                                                     "-movflags", "+faststart", copy});
        EXPECT_EQ(r.status, 0) << r.err;
        std::string whole = ReadFile(copy);
        std::string cut = segment + ".cut.mp4";
        std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() * 2 / 3);
        return cut;
    }

    TempDir dir;
    std::string tmp = dir.MakeDir("tmp");
    std::string path = SystemPath();
};

TEST_F(MergeFfmpeg, JoinsIntoMkvAndMp4WithTheSumOfTheDurations) {
    std::vector<std::string> sources = MakeSources();
    double sum = 0;
    for (const std::string& s : sources) sum += ProbeDuration(s);
    for (std::string type : {"mkv", "mp4"}) {
        std::string output = dir / ("out/day 05 's." + type + ".tmp");
        fs::create_directories(dir / "out");
        std::vector<std::string> args{"-t", type, output};
        args.insert(args.end(), sources.begin(), sources.end());
        RunResult r = Drive(args);
        // The progress line, closed by a line end after the summary.
        EXPECT_EQ(r.out.rfind("帧数:", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("\x1b[2K\r编码结果 => 视频大小:"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - 18), "\nresult=1 force=0\n") << r.out << r.err;
        EXPECT_NEAR(ProbeDuration(output), sum, 0.2) << type;
        EXPECT_EQ(ProbeCodec(output, "video"), "h264");
        EXPECT_EQ(ProbeCodec(output, "audio"), "aac");
        EXPECT_TRUE(ListTree(tmp).empty());
    }
}

TEST_F(MergeFfmpeg, G711AudioIsReencodedAfterOneWarningAndFromTheFirstAttemptAfterwards) {
    // pcm_alaw in a mov container named .mp4: an mp4 output cannot hold it.
    std::vector<std::string> sources = MakeSources({.audioCodec = "pcm_alaw", .format = "mov"});
    std::vector<std::string> args{"-v", "-t", "mp4", dir / "first.mp4.tmp"};
    args.insert(args.end(), sources.begin(), sources.end());
    args.insert(args.end(), {"+", dir / "second.mp4.tmp"});
    args.insert(args.end(), sources.begin(), sources.end());
    RunResult r = Drive(args);
    EXPECT_EQ(Count(r.out, "警告：检测到编码错误，尝试强制转码音频！\n"), 1);
    // Only the very first attempt met the codec problem.
    EXPECT_EQ(Count(r.out, "codec not currently supported in container"), 1) << r.out;
    EXPECT_EQ(Count(r.out, "result=1 force=1\n"), 2) << r.out;
    for (std::string output : {dir / "first.mp4.tmp", dir / "second.mp4.tmp"}) {
        EXPECT_EQ(ProbeCodec(output, "audio"), "aac") << output;
        EXPECT_EQ(ProbeCodec(output, "video"), "h264") << output;
        EXPECT_NEAR(ProbeDuration(output), 6.0, 0.3) << output;
    }
    EXPECT_TRUE(ListTree(tmp).empty());
}

TEST_F(MergeFfmpeg, ATruncatedSegmentFailsTheJoinInTheMiddleAndAtTheEnd) {
    std::vector<std::string> sources = MakeSources();
    for (size_t cut : {size_t{1}, size_t{2}}) {
        std::vector<std::string> listed = sources;
        // A camera still writing: the front of the file, no index yet.
        listed[cut] = dir / ("in/00M0" + std::to_string(cut) + "S_truncated.mp4");
        std::string whole = ReadFile(sources[cut]);
        dir.WriteFile(fs::relative(listed[cut], dir.Path()).string(), whole.substr(0, whole.size() / 2));
        for (std::string type : {"mkv", "mp4"}) {
            std::string output = dir / ("out." + type);
            std::vector<std::string> args{"-t", type, output};
            args.insert(args.end(), listed.begin(), listed.end());
            std::vector<std::string> before = Contents(listed);
            ExpectFailedJoin(Drive(args), output, listed, before);
        }
    }
}

// ffmpeg names only its list when it stops reading: the line names the
// segment it stopped in, the one cut short.
TEST_F(MergeFfmpeg, ASegmentWithItsIndexFirstAndItsDataCutFailsTheJoinNamingIt) {
    std::vector<std::string> sources = MakeSources();
    sources[1] = MakeIndexFirstCopy(sources[1]);
    std::vector<std::string> args{dir / "out.mkv"};
    args.insert(args.end(), sources.begin(), sources.end());
    RunResult r = Drive(args);
    ExpectFailedJoin(r, dir / "out.mkv", sources, Contents(sources));
    EXPECT_NE(r.out.find("- 错误：转码程序读取此源文件时出错（Invalid data found when processing input）：" +
                         sources[1] + "\n"),
              std::string::npos)
        << r.out;
}

TEST_F(MergeFfmpeg, ASegmentGoneBeforeTheJoinFailsIt) {
    std::vector<std::string> sources = MakeSources();
    // Found by the folder walk, then rotated out by the camera.
    fs::remove(sources[1]);
    std::vector<std::string> args{dir / "out.mkv"};
    args.insert(args.end(), sources.begin(), sources.end());
    ExpectFailedJoin(Drive(args), dir / "out.mkv", {sources[0], sources[2]}, Contents({sources[0], sources[2]}));
}

TEST_F(MergeFfmpeg, AFullOutputFolderFailsTheJoin) {
    std::vector<std::string> sources = MakeSources();
    std::string full = dir.MakeDir("full");
    // Smaller than the joined output, larger than its start.
    if (::geteuid() != 0 || ::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=48k") != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    for (std::string type : {"mkv", "mp4"}) {
        std::string output = full + "/out." + type + ".tmp";
        std::vector<std::string> args{"-t", type, output};
        args.insert(args.end(), sources.begin(), sources.end());
        ExpectFailedJoin(Drive(args), output, sources, Contents(sources));
    }
    ::umount(full.c_str());
}

TEST_F(MergeFfmpeg, AQOnTheSharedStandardInputFailsTheJoin) {
    std::vector<std::string> sources = MakeSources();
    std::vector<std::string> args{"-v", dir / "out.mkv"};
    args.insert(args.end(), sources.begin(), sources.end());
    // The q waits in the pipe before ffmpeg starts: its first look at the
    // keyboard finds it.
    RunResult r = Drive(args, "q");
    EXPECT_NE(r.out.find("[q] command received. Exiting."), std::string::npos) << r.out;
    ExpectFailedJoin(r, dir / "out.mkv", sources, Contents(sources));
}

// A stand-in that runs the real ffmpeg but words its reports otherwise, as
// another version might: only the completeness check can see the loss.
TEST_F(MergeFfmpeg, TheDurationCheckCatchesLossesThatNoReportNames) {
    std::string bin = dir.MakeDir("bin");
    WriteScript(bin + "/ffmpeg", StandIn("reworded-reports.sh"));
    path = bin + ":" + SystemPath();
    std::vector<std::string> sources = MakeSources();

    std::vector<std::string> args{dir / "out.mkv"};
    args.insert(args.end(), sources.begin(), sources.end());

    // A source taken away once the checks read it: the output falls short
    // of the others' durations; an output cut short by q states no
    // duration.
    std::string gone = sources[1] + ".moved";
    WriteScript(bin + "/ffmpeg", "mv '" + sources[1] + "' '" + gone + "'\n" + StandIn("reworded-reports.sh"));
    RunResult missing = Drive(args);
    EXPECT_NE(missing.out.find("- 错误：合并结果不完整：时长 "), std::string::npos) << missing.out;
    ExpectFailedJoin(missing, dir / "out.mkv", {sources[0], sources[2]}, Contents({sources[0], sources[2]}));
    fs::rename(gone, sources[1]);
    WriteScript(bin + "/ffmpeg", StandIn("reworded-reports.sh"));

    RunResult stopped = Drive(args, "q");
    EXPECT_NE(stopped.out.find("- 错误：无法读取合并结果的时长"), std::string::npos) << stopped.out;
    ExpectFailedJoin(stopped, dir / "out.mkv", sources, Contents(sources));

    // A source whose index is whole but whose data is cut: its duration
    // reads well, but ffmpeg stops reading in it.
    std::string whole1 = ReadFile(sources[1]);
    std::string cut = MakeIndexFirstCopy(sources[1]);
    std::vector<std::string> cutArgs = args;
    cutArgs[2] = cut;
    RunResult shortened = Drive(cutArgs);
    EXPECT_NE(shortened.out.find("- 错误：合并结果不完整：时长 "), std::string::npos) << shortened.out;
    ExpectFailedJoin(shortened, dir / "out.mkv", {sources[0], cut, sources[2]},
                     {ReadFile(sources[0]), ReadFile(cut), ReadFile(sources[2])});

    RunResult whole = Drive(args);
    EXPECT_EQ(whole.out.substr(whole.out.size() - 17), "result=1 force=0\n") << whole.out;
}

TEST_F(MergeFfmpeg, TheSizeCheckCatchesAFullDiskThatNoReportNames) {
    // Matroska keeps the full duration in its header when the disk fills:
    // only the size of the file tells.
    std::string bin = dir.MakeDir("bin");
    WriteScript(bin + "/ffmpeg", StandIn("reworded-reports.sh"));
    path = bin + ":" + SystemPath();
    std::vector<std::string> sources = MakeSources();
    std::string full = dir.MakeDir("full");
    if (::geteuid() != 0 || ::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=48k") != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    std::vector<std::string> args{full + "/out.mkv.tmp"};
    args.insert(args.end(), sources.begin(), sources.end());
    RunResult r = Drive(args);
    ::umount(full.c_str());
    EXPECT_NE(r.out.find("- 错误：合并结果不完整：文件大小 "), std::string::npos) << r.out;
    ExpectFailedJoin(r, full + "/out.mkv.tmp", sources, Contents(sources));
}

}  // namespace
}  // namespace vorlimb::testing
