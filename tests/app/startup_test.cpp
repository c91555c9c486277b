// The start-up as a user meets it: the banner, option errors and the
// presence check, run on the built binary with stand-ins for ffmpeg.
#include <iconv.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace vorlimb::testing {
namespace {

const std::string kMissing =
    "错误：未检测到 ffempg。本程序依赖ffmpeg。请确保相关软件包已安装，或当前目录下存在 ffmpeg 且可正常执行。\n";

// GoogleTest builds a new fixture for every test, so a `called` file from one test cannot mislead
// the next.
class Startup : public ::testing::Test {
protected:
    // A PATH with no ffmpeg on it, unless a test puts one there.
    RunOptions In(const std::string& cwd, const std::string& path) {
        RunOptions options;
        options.cwd = cwd;
        options.env["PATH"] = path;
        return options;
    }

    // A stand-in that notes its arguments, so a test can see it was run.
    void WriteRecordingFfmpeg(const std::string& path, int status = 0) {
        // Uses just echo and exit, which the shell has built in, so it works under a PATH that
        // leads nowhere. Runs are appended: two runs would leave two lines.
        WriteScript(path,
                    "echo \"$@\" >> " + dir / "called" + "\necho 'ffmpeg version 0'\nexit " + std::to_string(status));
    }

    bool Called() { return std::filesystem::exists(dir / "called"); }

    TempDir dir;
};

TEST_F(Startup, BannerThenMissingMessageWhenNoFfmpegAnywhere) {
    RunResult r = RunTool({}, In(dir.Path(), dir / "nothing-here"));
    EXPECT_EQ(r.out, ExpectedBanner() + kMissing);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Startup, InvalidTypeEndsBeforeThePresenceCheck) {
    WriteRecordingFfmpeg(dir / "ffmpeg");
    for (std::vector<std::string> args : {std::vector<std::string>{"-t", "MKV"}, {"-d", "-t", "avi", "-v"}}) {
        RunResult r = RunTool(args, In(dir.Path(), "/nonexistent"));
        EXPECT_EQ(r.out, ExpectedBanner() + "错误： -t 指定的格式需要为 mp4 或 mkv 其中之一。\n");
        EXPECT_EQ(r.status, 0);
    }
    EXPECT_FALSE(Called());
    // With the transcoder missing, only the -t message shows.
    RunResult r = RunTool({"-t", "avi"}, In(dir.MakeDir("empty"), "/nonexistent"));
    EXPECT_EQ(r.out, ExpectedBanner() + "错误： -t 指定的格式需要为 mp4 或 mkv 其中之一。\n");
}

TEST_F(Startup, MissingValueEndsBeforeThePresenceCheck) {
    WriteRecordingFfmpeg(dir / "ffmpeg");
    // The option stands last, after an input, so nothing is left to serve as its value.
    for (std::string option : {"-o", "-f", "-t"}) {
        RunResult r = RunTool({"in", option}, In(dir.Path(), "/nonexistent"));
        EXPECT_EQ(r.out, ExpectedBanner() + "错误： " + option + " 选项后缺少参数值。\n");
        EXPECT_EQ(r.status, 0);
    }
    EXPECT_FALSE(Called());
}

TEST_F(Startup, FfmpegInTheCurrentDirectoryIsFoundAndRunWithVersion) {
    WriteRecordingFfmpeg(dir / "ffmpeg");
    RunResult r = RunTool({}, In(dir.Path(), "/nonexistent"));
    // With start position 0, rfind can match only at index 0, so this asks whether the output
    // begins with the banner.
    EXPECT_EQ(r.out.rfind(ExpectedBanner(), 0), 0u);
    EXPECT_EQ(r.out.find("未检测到"), std::string::npos);
    // The exact content also proves a single run: a second would have added another line.
    EXPECT_EQ(ReadFile(dir / "called"), "-version\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Startup, FfmpegBesideTheExecutableComesFirst) {
    std::string bin = dir.MakeDir("bin");
    // The program is copied so that the folder beside it is one the test can fill.
    std::filesystem::copy_file(VORLIMB_BINARY, bin + "/vorlimb");
    WriteRecordingFfmpeg(bin + "/ffmpeg");
    // This one fails if run, so choosing it would show the missing message.
    WriteScript(dir.MakeDir("cwd") + "/ffmpeg", "exit 1");
    RunResult r = RunProgram(bin + "/vorlimb", {}, In(dir / "cwd", "/nonexistent"));
    EXPECT_EQ(r.out.find("未检测到"), std::string::npos);
    EXPECT_TRUE(Called());
}

TEST_F(Startup, NonExecutableInCurrentDirectoryIsTheOnlyHitTried) {
    std::string bin = dir.MakeDir("bin");
    WriteRecordingFfmpeg(bin + "/ffmpeg");
    WriteScript(dir.MakeDir("cwd") + "/ffmpeg", "exit 0", /*executable=*/false);
    // A working ffmpeg is on PATH, yet the unusable file in the current directory ends the search.
    RunResult r = RunTool({}, In(dir / "cwd", bin));
    EXPECT_EQ(r.out, ExpectedBanner() + kMissing);
    EXPECT_FALSE(Called());
}

TEST_F(Startup, NonExecutableOnPathIsPassedOver) {
    std::string first = dir.MakeDir("first");
    std::string second = dir.MakeDir("second");
    WriteScript(first + "/ffmpeg", "exit 0", /*executable=*/false);
    WriteRecordingFfmpeg(second + "/ffmpeg");
    // The search has to get past a folder that does not exist and a file that cannot be executed
    // before it reaches the working one.
    RunResult r = RunTool({}, In(dir.MakeDir("cwd"), dir / "missing" + ":" + first + ":" + second));
    EXPECT_EQ(r.out.find("未检测到"), std::string::npos);
    EXPECT_TRUE(Called());
}

TEST_F(Startup, FailingFfmpegCountsAsMissing) {
    WriteRecordingFfmpeg(dir / "ffmpeg", 1);
    RunResult r = RunTool({}, In(dir.Path(), "/nonexistent"));
    EXPECT_EQ(r.out, ExpectedBanner() + kMissing);
    // The message is the same as for no ffmpeg at all; this shows that it was found, run and
    // rejected.
    EXPECT_TRUE(Called());
}

// The search runs while the check waits for an answer, long done here
// before it comes; what it found shows only once the transcoder answered.
TEST_F(Startup, NothingOfTheSearchShowsBeforeTheCheckHasAnswered) {
    const std::string left = dir.WriteFile("in/x.mp4.vorlimb-deleting", "left aside");
    dir.WriteFile("in/notes.mp4", "no time in the name");
    // The count is 1 because only notes.mp4 is counted; the file left aside gets its own line
    // instead.
    const std::string found = "正在搜索文件和目录...\n- 上次运行删除源文件时中断，此文件留待核对后手动删除：" + left +
                              "\n搜索到了 1 个文件，正在预处理 ...\n请通过参数指定要合并的文件或文件夹！\n";
    for (int status : {1, 0}) {
        SCOPED_TRACE(status);
        WriteScript(dir / "ffmpeg", "sleep 0.5\necho 'ffmpeg version 0'\nexit " + std::to_string(status));
        RunResult r = RunTool({dir / "in"}, In(dir.Path(), SystemPath()));
        EXPECT_EQ(r.out, ExpectedBanner() + (status == 0 ? found : kMissing));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(ReadFile(left), "left aside");
    }
}

TEST_F(Startup, FfmpegWritingOnlyOrMuchToStandardErrorIsFine) {
    // 1 MiB on standard error before anything on standard output: both pipes
    // must be drained, or the check waits forever.
    WriteScript(dir / "ffmpeg", "head -c 1048576 /dev/zero >&2\necho done\nexit 0");
    RunOptions options = In(dir.Path(), SystemPath());
    options.timeoutSeconds = 30;
    RunResult r = RunTool({}, options);
    EXPECT_EQ(r.out.find("未检测到"), std::string::npos);
    EXPECT_EQ(r.status, 0);
}

TEST_F(Startup, TranscoderDoesNotOutliveAKilledTool) {
    // The stand-in notes its process id, then hangs in the presence check.
    WriteScript(dir / "ffmpeg", "echo $$ > " + dir / "pid" + "\nexec sleep 60");
    RunOptions options = In(dir.Path(), SystemPath());
    options.killAfterMilliseconds = 1500;
    RunResult r = RunTool({}, options);
    // SIGKILL cannot be caught, so the tool gets no chance to end its child by itself. The status
    // is 128 + 9 = 137.
    ASSERT_EQ(r.status, 128 + SIGKILL);
    std::string pid = ReadFile(dir / "pid");
    if (pid.empty()) GTEST_SKIP() << "the stand-in did not start within the wait";
    // Drops the line end that echo wrote, which would spoil the /proc path.
    pid.pop_back();
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        // A process that has ended but has not been reaped stays in /proc with state Z; it counts
        // as gone. The loop allows 100 looks 50 ms apart, about 5 seconds.
        gone = !std::filesystem::exists("/proc/" + pid) ||
               ReadFile("/proc/" + pid + "/stat").find(") Z ") != std::string::npos;
        if (!gone) ::usleep(50000);
    }
    EXPECT_TRUE(gone) << "transcoder " << pid << " still runs";
    if (!gone) ::kill(std::stoi(pid), SIGKILL);
}

std::string ToCharset(const std::string& text, const char* charset) {
    iconv_t cd = iconv_open(charset, "UTF-8");
    std::string out(text.size() * 4, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size(), outLeft = out.size();
    char* outPtr = out.data();
    iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // iconv lowers outLeft by what it wrote: a Chinese character of 3 bytes reserves 12, takes 2
    // in GBK and leaves 10, so the size becomes 2.
    out.resize(out.size() - outLeft);
    return out;
}

TEST_F(Startup, ConsoleTextFollowsTheLocaleCharacterSet) {
    std::string expected = ExpectedBanner() + kMissing;
    struct Env {
        std::optional<std::string> lcAll, lcCtype, lang;
        std::string shown;
    };
    // In order: LANG decides when it stands alone; LC_ALL beats both others; LC_CTYPE beats LANG;
    // an unknown character set leaves the text in UTF-8; an empty LC_ALL counts as not set, and
    // the "@x" modifier is no part of the set's name.
    for (const Env& env : {Env{std::nullopt, std::nullopt, "zh_CN.GB18030", ToCharset(expected, "GB18030")},
                           Env{"zh_CN.GBK", "C.UTF-8", "C", ToCharset(expected, "GBK")},
                           Env{std::nullopt, "en_US.UTF-8", "zh_CN.GBK", expected},
                           Env{std::nullopt, std::nullopt, "xx.NO-SUCH-SET", expected},
                           Env{"", std::nullopt, "zh_CN.GB2312@x", ToCharset(expected, "GB2312")}}) {
        RunOptions options = In(dir.Path(), "/nonexistent");
        options.env["LC_ALL"] = env.lcAll;
        options.env["LC_CTYPE"] = env.lcCtype;
        options.env["LANG"] = env.lang;
        RunResult r = RunTool({}, options);
        EXPECT_EQ(r.out, env.shown) << env.lang.value_or("");
    }
}

}  // namespace
}  // namespace vorlimb::testing
