// The Windows build as a user meets it: vorlimb.exe under Wine, with the
// test-only ffmpeg.exe bridge beside it so that real joins with the Linux
// ffmpeg run. Checks the exact console bytes (banner with "\", CRLF after
// every message), the command lines and concat lists the tool hands to
// ffmpeg.exe (Windows quoting, CRLF list lines) and what is left on disk.
#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace vorlimb::testing {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

/// A joined file's length may differ from the sum of its parts by a few
/// audio frames at each seam.
constexpr double kSeamSlack = 0.3;

/// The path as Wine's drive Z: (the Linux root) shows it.
std::string Win(const std::string& linuxPath) {
    std::string path = "Z:" + linuxPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

/// One argument quoted the way CommandLineToArgvW reads it back.
std::string QuoteArgument(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    return quoted.append(backslashes * 2, '\\') + "\"";
}

/// The command line after its first argument (the program, however quoted).
std::string ArgumentsOf(const std::string& commandLine) {
    size_t end = commandLine[0] == '"' ? commandLine.find('"', 1) + 1 : commandLine.find(' ');
    return end >= commandLine.size() ? "" : commandLine.substr(end + 1);
}

/// The banner as the Windows build prints it.
std::string WindowsBanner() {
    std::string banner = ExpectedBanner();
    for (size_t at; (at = banner.find("yyyy-MM/dd")) != std::string::npos;) banner.replace(at, 10, "yyyy-MM\\dd");
    banner.pop_back();  // Linux's line end after the text
    return banner + "\r\n";
}

/// The console text with the live progress text taken out.
std::string StripProgress(const std::string& out) {
    static const std::regex progress("(\x1b\\[2K\r)?(帧数:|处理速度:|编码结果 => )[^\x1b\r\n]*(\r\n)?");
    return std::regex_replace(out, progress, "");
}

/// Lines of text, each with its line end, so that a missing CR shows.
Paths Lines(const std::string& text) {
    Paths lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

void ExpectSameLines(const std::string& actual, const std::string& expected) {
    Paths a = Lines(actual), e = Lines(expected);
    for (size_t i = 0; i < std::max(a.size(), e.size()); ++i) {
        EXPECT_EQ(i < a.size() ? a[i] : "<none>", i < e.size() ? e[i] : "<none>") << "line " << i + 1;
    }
}

/// Every line feed is part of a CRLF.
void ExpectOnlyCrlf(const std::string& text) {
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
        ASSERT_TRUE(at > 0 && text[at - 1] == '\r')
            << "bare line feed after: " << text.substr(at > 60 ? at - 60 : 0, 60);
    }
}

std::string FromEnvironment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

/// One start of ffmpeg.exe as the bridge recorded it.
struct Call {
    std::string commandLine;
    std::string list;  ///< the concat list as the tool wrote it; empty if none
};

class WineEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        std::string missing;
        for (const std::string& file : {tool_, bridge_, holder_, std::string("/usr/bin/wine")}) {
            if (!fs::exists(file)) missing += " " + file;
        }
        if (!missing.empty()) {
            // The wine test preset must not pass by skipping.
            if (std::getenv("VORLIMB_WINE_REQUIRED") != nullptr) FAIL() << "missing:" << missing;
            GTEST_SKIP() << "the Windows build is not there:" << missing;
        }
        PreparePrefix();
        fs::create_directories(dir / "bin");
        fs::copy_file(tool_, dir / "bin/vorlimb.exe");
        fs::create_directories(record_);
    }

    /// The prefix that the unit tests under Wine use too: made once (the
    /// first start takes seconds) and shared; tests that run at once wait
    /// for the one that makes it.
    static void PreparePrefix() {
        int lock = ::open((Prefix() + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        ASSERT_GE(lock, 0);
        ::flock(lock, LOCK_EX);
        if (!fs::exists(Prefix() + "/system.reg")) {
            RunOptions options;
            options.env = WineEnvironment();
            RunResult r = RunProgram("/usr/bin/wineboot", {"-i"}, options);
            EXPECT_EQ(r.status, 0) << r.err;
            // wineboot returns before the services it started have settled.
            RunProgram("/usr/bin/wineserver", {"-w"}, options);
        }
        ::close(lock);
    }

    static std::string Prefix() {
        return FromEnvironment(
            "WINEPREFIX", (FromEnvironment("TMPDIR", "/tmp") + "/vorlimb-wine-" + std::to_string(::getuid())).c_str());
    }

    static std::map<std::string, std::optional<std::string>> WineEnvironment() {
        return {{"WINEPREFIX", Prefix()},  {"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", "mscoree,mshtml="},
                {"DISPLAY", std::nullopt}, {"TZ", "UTC"},         {"LC_ALL", "C.UTF-8"}};
    }

    /// Maps a free drive letter of the shared prefix to `folder` for the
    /// rest of the test (tests that run at once each take their own) and
    /// gives the letter.
    char MapDrive(const std::string& folder) {
        for (char letter = 'm'; letter <= 'y'; ++letter) {
            const fs::path link = fs::path(Prefix()) / "dosdevices" / (std::string(1, letter) + ":");
            std::error_code error;
            fs::create_directory_symlink(folder, link, error);
            if (!error) {
                mapped_.push_back(link);
                return static_cast<char>(letter - 'a' + 'A');
            }
            // One left behind by a test that did not end: its folder is gone.
            if (fs::is_symlink(link) && !fs::exists(link)) {
                fs::remove(link);
                --letter;
            }
        }
        ADD_FAILURE() << "no free drive letter";
        return 'Z';
    }

    void TearDown() override {
        for (const fs::path& link : mapped_) fs::remove(link);
    }

    /// Runs vorlimb.exe from dir/bin through cmd, in the work folder, after
    /// `setup` (cmd commands such as "cd /d E:\\card", which keeps drive E's
    /// current folder where every program that cmd starts sees it).
    RunResult RunInCmd(const std::string& setup, const std::vector<std::string>& args) {
        // No blank before "&": cmd would keep it in a value that "set" gives.
        std::string command = setup + "& cd /d " + Win(work) + " & " + Win(dir / "bin/vorlimb.exe");
        for (const std::string& arg : args) {
            EXPECT_EQ(arg.find_first_of(" &\"^<>|"), std::string::npos) << arg;
            command += " " + arg;
        }
        RunOptions options;
        options.cwd = work;
        options.env = WineEnvironment();
        options.env["VORLIMB_BRIDGE_RECORD"] = Win(record_);
        return RunProgram("/usr/bin/wine", {"cmd", "/c", command}, options);
    }

    /// Runs vorlimb.exe from dir/bin in the work folder with a terminal as
    /// its standard streams, so that Wine gives it a console; the text the
    /// console wrote to the terminal, its control sequences left out.
    std::string RunInTerminal(const std::vector<std::string>& args) {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            ADD_FAILURE() << "no terminal";
            return "";
        }
        const std::string slave = ::ptsname(master);
        std::vector<std::string> wineArgs{"/usr/bin/wine", dir / "bin/vorlimb.exe"};
        wineArgs.insert(wineArgs.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : wineArgs) argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
        for (const auto& [name, value] : WineEnvironment()) {
            std::erase_if(environment, [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
            if (value) environment.push_back(name + "=" + *value);
        }
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setsid();
            const int fd = ::open(slave.c_str(), O_RDWR);
            if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0) ::_exit(126);
            termios settings{};
            ::tcgetattr(fd, &settings);
            settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // the bytes as written, no CR added
            ::tcsetattr(fd, TCSANOW, &settings);
            for (int stream = 0; stream < 3; ++stream) ::dup2(fd, stream);
            if (::chdir(work.c_str()) != 0) ::_exit(126);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        std::string text;
        char buffer[4096];
        for (;;) {
            pollfd ready{master, POLLIN, 0};
            if (::poll(&ready, 1, 120000) <= 0) break;
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) break;  // EIO once the last holder of the terminal has gone
            text.append(buffer, static_cast<size_t>(n));
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(master);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        static const std::regex sequences("\x1b\\[[0-9;?]*[ -/]*[@-~]|\x1b\\][^\x07]*\x07");
        return std::regex_replace(text, sequences, "");
    }

    /// Puts the bridge into `folder` as ffmpeg.exe.
    void PlaceBridge(const std::string& folder) { fs::copy_file(bridge_, folder + "/ffmpeg.exe"); }

    /// Runs vorlimb.exe from dir/bin in `cwd` (default: the work folder).
    RunResult Run(const std::vector<std::string>& args, std::string cwd = "") {
        RunOptions options;
        options.cwd = cwd.empty() ? work : cwd;
        options.env = WineEnvironment();
        options.env["VORLIMB_BRIDGE_RECORD"] = Win(record_);
        std::vector<std::string> wineArgs{dir / "bin/vorlimb.exe"};
        wineArgs.insert(wineArgs.end(), args.begin(), args.end());
        return RunProgram("/usr/bin/wine", wineArgs, options);
    }

    /// The starts of ffmpeg.exe since the last call, in order.
    std::vector<Call> TakeCalls() {
        std::vector<Call> calls;
        for (int n = 1; fs::exists(record_ + "/" + std::to_string(n) + ".cmd"); ++n) {
            std::string base = record_ + "/" + std::to_string(n);
            calls.push_back({ReadFile(base + ".cmd"), ReadFile(base + ".list")});
        }
        fs::remove_all(record_);
        fs::create_directories(record_);
        return calls;
    }

    /// The joins among the calls (the presence check and probes left out).
    static std::vector<Call> Joins(const std::vector<Call>& calls) {
        std::vector<Call> joins;
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(joins),
                     [](const Call& c) { return c.commandLine.find(" -f concat ") != std::string::npos; });
        return joins;
    }

    /// Checks a join's arguments byte for byte; the list file's name is the
    /// tool's own choice and only has to be a Windows path. In a folder that nobody
    /// else may add names to, the transcoder makes the output by its name,
    /// never asked to overwrite one.
    static void ExpectJoinArguments(const Call& call, const std::string& audio, const std::string& container,
                                    const std::string& output) {
        std::string args = ArgumentsOf(call.commandLine);
        std::string head = "-safe 0 -f concat -i ";
        std::string tail = " -c:v copy -c:a " + audio + " -f " + container + " " + QuoteArgument(output);
        ASSERT_EQ(args.substr(0, head.size()), head) << call.commandLine;
        ASSERT_GE(args.size(), head.size() + tail.size()) << call.commandLine;
        EXPECT_EQ(args.substr(args.size() - tail.size()), tail) << call.commandLine;
        std::string list = args.substr(head.size(), args.size() - head.size() - tail.size());
        EXPECT_TRUE(std::regex_match(list, std::regex("\"?[A-Za-z]:\\\\[^\"]+\"?"))) << list;
    }

    static std::string ListOf(const std::vector<std::string>& windowsPaths) {
        std::string list;
        for (std::string path : windowsPaths) {
            for (size_t at = 0; (at = path.find('\'', at)) != std::string::npos; at += 4) path.replace(at, 1, "'\\''");
            list += "file '" + path + "'\r\n";
        }
        return list;
    }

    std::string Make(const std::string& relative, SegmentOptions options = {}) {
        MakeSegment(dir / relative, options);
        return dir / relative;
    }

    static std::string Preamble(size_t found, const std::string& folder, bool filledIn, bool remove, size_t count) {
        return WindowsBanner() + "正在搜索文件和目录...\r\n搜索到了 " + std::to_string(found) +
               " 个文件，正在预处理 ...\r\n" + (filledIn ? "未指定输出目录，自动设定为当前目录\r\n" : "") +
               "合并后的文件位置在：" + folder + "\r\n" +
               (remove ? "合并后将会删除源文件\r\n" : "合并后将会重命名源文件\r\n") + "将要合并 " +
               std::to_string(count) + " 个视频\r\n";
    }

    static std::string Listing(const std::string& target, const Paths& shown) {
        std::string text =
            "=> 初次合并，目标路径：" + target + "\r\n=> 包含 " + std::to_string(shown.size()) + " 视频：\r\n";
        for (size_t i = 0; i < shown.size(); ++i) text += "  [0000" + std::to_string(i + 1) + "] " + shown[i] + "\r\n";
        return text;
    }

    static std::string CleanUp(bool remove, const Paths& shown) {
        std::string text = remove ? "- 正在删除源文件\r\n" : "- 正在重命名源文件\r\n";
        for (const std::string& s : shown) text += "  - " + s + "\r\n";
        return text + (remove ? "- 删除源文件完成！\r\n" : "- 重命名源文件完成！\r\n");
    }

    /// Runs `whileHeld` while another Windows program holds `path` open
    /// without sharing its deletion.
    void WhileHeldOpen(const std::string& path, const std::function<void()>& whileHeld) {
        RunOptions options;
        options.env = WineEnvironment();
        const std::string held = dir / "held", release = dir / "release";
        bool wasHeld = false;
        options.whileRunning = [&](int) {
            wasHeld = WaitForPath(held);
            if (wasHeld) whileHeld();
            dir.WriteFile("release", "");
        };
        RunResult r = RunProgram("/usr/bin/wine", {holder_, Win(path), Win(held), Win(release)}, options);
        EXPECT_TRUE(wasHeld) << r.err;
        EXPECT_EQ(r.status, 0) << r.err;
        fs::remove(held);
        fs::remove(release);
    }

    TempDir dir;
    std::string work = dir.MakeDir("work");

private:
    std::string holder_ = FromEnvironment("VORLIMB_WINDOWS_HOLDER", VORLIMB_WINDOWS_HOLDER);

protected:
    std::string listHolder_ = FromEnvironment("VORLIMB_WINDOWS_LIST_HOLDER", VORLIMB_WINDOWS_LIST_HOLDER);

private:
    std::string tool_ = FromEnvironment("VORLIMB_WINDOWS_TOOL", VORLIMB_WINDOWS_TOOL);
    std::string bridge_ = FromEnvironment("VORLIMB_WINDOWS_BRIDGE", VORLIMB_WINDOWS_BRIDGE);
    std::string record_ = dir / "record";
    std::vector<fs::path> mapped_;
};

TEST_F(WineEndToEnd, StartWithoutInputsFindsFfmpegExeBesideTheToolOrInTheCurrentFolder) {
    const std::string missing =
        "错误：未检测到 ffempg。本程序依赖ffmpeg。请确保相关软件包已安装，或当前目录下存在 ffmpeg.exe 且可正常执行。\r\n";
    const std::string nothing =
        "正在搜索文件和目录...\r\n搜索到了 0 个文件，正在预处理 ...\r\n请通过参数指定要合并的文件或文件夹！\r\n";
    struct Case {
        std::string bridgeFolder;  // "" for none
        std::string expected;
    };
    for (const Case& c : {Case{"", WindowsBanner() + missing}, Case{"work", WindowsBanner() + nothing},
                          Case{"bin", WindowsBanner() + nothing}}) {
        SCOPED_TRACE("ffmpeg.exe in: " + (c.bridgeFolder.empty() ? "nowhere" : c.bridgeFolder));
        if (!c.bridgeFolder.empty()) PlaceBridge(dir / c.bridgeFolder);
        RunResult r = Run({});
        EXPECT_EQ(r.out, c.expected);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<Call> calls = TakeCalls();
        ASSERT_EQ(calls.size(), c.bridgeFolder.empty() ? 0u : 1u);
        if (!calls.empty()) {
            EXPECT_EQ(ArgumentsOf(calls[0].commandLine), "-version");
        }
        if (!c.bridgeFolder.empty()) fs::remove(dir / c.bridgeFolder + "/ffmpeg.exe");
    }
    EXPECT_EQ(ListTree(work), Paths{});
}

TEST_F(WineEndToEnd, DayRunQuotesPathsWithBlanksAndQuotesAndKeepsWhatFailed) {
    PlaceBridge(dir / "bin");
    std::string a = Make("in/cam one/20231005080000_20231005080200.mp4");
    std::string b = Make("in/cam one/it's/20231005090000_20231005090200.mp4");
    std::string c = Make("in/cam one/20231006090000_20231006090200.mp4");
    std::string broken = dir.WriteFile("in/cam one/20231007100000_20231007100200.mp4", "not a video");
    dir.WriteFile("in/cam one/clip.mp4", "no time in this name");
    // A trailing backslash on the folder: no second separator in the targets.
    std::string out = Win(dir / "out dir") + "\\";

    RunResult r = Run({Win(dir / "in"), "-o", out});

    EXPECT_NE(StripProgress(r.out), r.out) << "no progress text shown";
    ExpectOnlyCrlf(r.out);
    ExpectSameLines(
        StripProgress(r.out),
        Preamble(5, out, false, false, 4) + Listing(out + "2023-10\\05.mkv", {Win(a), Win(b)}) + "- 合并成功！\r\n" +
            CleanUp(false, {Win(a), Win(b)}) + Listing(out + "2023-10\\06.mkv", {Win(c)}) + "- 合并成功！\r\n" +
            CleanUp(false, {Win(c)}) + Listing(out + "2023-10\\07.mkv", {Win(broken)}) +
            // A file that is no video is set aside before the join.
            "  - 无法读取源文件的流参数，不合并此文件：" + Win(broken) + "\r\n- 没有可合并的源文件，跳过本组\r\n");
    EXPECT_EQ(r.status, 0) << r.err;

    std::vector<Call> joins = Joins(TakeCalls());
    ASSERT_EQ(joins.size(), 2u);
    ExpectJoinArguments(joins[0], "copy", "matroska", out + "2023-10\\05.mkv.tmp");
    EXPECT_EQ(joins[0].list, ListOf({Win(a), Win(b)}));

    EXPECT_EQ(ListTree(dir / "out dir"), (Paths{"2023-10", "2023-10/05.mkv", "2023-10/06.mkv"}));
    EXPECT_NEAR(ProbeDuration(dir / "out dir/2023-10/05.mkv"), ProbeDuration(a + ".old") + ProbeDuration(b + ".old"),
                kSeamSlack);
    EXPECT_EQ(ListTree(dir / "in"),
              (Paths{"cam one", "cam one/20231005080000_20231005080200.mp4.old",
                     "cam one/20231006090000_20231006090200.mp4.old", "cam one/20231007100000_20231007100200.mp4",
                     "cam one/clip.mp4", "cam one/it's", "cam one/it's/20231005090000_20231005090200.mp4.old"}));
    EXPECT_EQ(ReadFile(broken), "not a video");
}

TEST_F(WineEndToEnd, ADayWhoseFrameRateChangesWithItsTimeBaseSetsTheOddSegmentAsideBeforeTheJoin) {
    // The header reader alone (no libavformat here) states the time bases.
    PlaceBridge(dir / "bin");
    std::string a = Make("in/20231005080000_20231005080200.mp4", {.rate = 15});
    std::string b = Make("in/20231005200000_20231005200200.mp4", {.rate = 20});
    std::string bytes = ReadFile(b);

    RunResult r = Run({"-d", Win(dir / "in"), "-o", Win(dir / "out")});
    EXPECT_NE(StripProgress(r.out).find("  - 源文件的音视频格式与本组不同（视频 h264 160x120 时间基 1/10240，本组为 "
                                        "视频 h264 160x120 时间基 1/15360），不合并此文件：" +
                                        Win(b) + "\r\n- 合并成功！\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Joins(TakeCalls()).size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_EQ(ReadFile(b), bytes);
}

TEST_F(WineEndToEnd, MpegTransportStreamSegmentsJoinWithoutAReaderOfThem) {
    // No libavformat here: the signature alone lets them through, and the
    // checks after the join judge the result.
    PlaceBridge(dir / "bin");
    std::string a = Make("in/20231005080000_20231005080200.mp4", {.format = "mpegts"});
    std::string b = Make("in/20231005081000_20231005081200.mp4", {.format = "mpegts"});
    std::string target = Win(dir / "out") + "\\2023-10\\05.mkv";

    RunResult r = Run({Win(dir / "in"), "-o", Win(dir / "out")});
    ExpectSameLines(StripProgress(r.out), Preamble(2, Win(dir / "out"), false, false, 2) +
                                              Listing(target, {Win(a), Win(b)}) + "- 合并成功！\r\n" +
                                              CleanUp(false, {Win(a), Win(b)}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Joins(TakeCalls()).size(), 1u);
    EXPECT_NEAR(ProbeDuration(dir / "out/2023-10/05.mkv"), ProbeDuration(a + ".old") + ProbeDuration(b + ".old"), 0.6);
}

TEST_F(WineEndToEnd, CodecRetryThenSecondJoinAppendsToTheDayFile) {
    PlaceBridge(dir / "bin");
    // pcm_alaw in a mov container named .mp4: an mp4 output cannot take it.
    const SegmentOptions alaw{.audioCodec = "pcm_alaw", .format = "mov"};
    std::string morning = Make("work/in/20231005080000_20231005080200.mp4", alaw);
    double morningSeconds = ProbeDuration(morning);
    std::string target = Win(work) + "\\2023-10\\05.mp4";
    const std::string retry = "警告：检测到编码错误，尝试强制转码音频！\r\n";

    RunResult first = Run({"-t", "mp4", "in"});
    ExpectSameLines(StripProgress(first.out), Preamble(1, Win(work), true, false, 1) +
                                                  Listing(target, {"in\\20231005080000_20231005080200.mp4"}) + retry +
                                                  "- 合并成功！\r\n" +
                                                  CleanUp(false, {"in\\20231005080000_20231005080200.mp4"}));
    std::vector<Call> joins = Joins(TakeCalls());
    ASSERT_EQ(joins.size(), 2u);
    ExpectJoinArguments(joins[0], "copy", "mp4", target + ".tmp");
    ExpectJoinArguments(joins[1], "aac", "mp4", target + ".tmp");
    EXPECT_EQ(joins[1].list, ListOf({Win(morning)}));

    // The afternoon, in a later run, verbose and deleting its sources.
    std::string afternoon = Make("work/in/20231005150000_20231005150200.mp4", alaw);
    double afternoonSeconds = ProbeDuration(afternoon);
    RunResult second = Run({"-t", "mp4", "-d", "-v", "in"});
    ExpectOnlyCrlf(second.out);
    // ffmpeg's own lines stand between the tool's; those keep their order.
    std::string expected = Preamble(1, Win(work), true, true, 1) +
                           Listing(target, {"in\\20231005150000_20231005150200.mp4"}) + retry + "- 合并成功！\r\n" +
                           "- 已存在原始合并文件，二次合并！\r\n- 二次合并完成！\r\n" +
                           CleanUp(true, {"in\\20231005150000_20231005150200.mp4"});
    Paths shown = Lines(second.out);
    size_t next = 0;
    for (const std::string& line : Lines(expected)) {
        auto found = std::find(shown.begin() + static_cast<std::ptrdiff_t>(next), shown.end(), line);
        ASSERT_NE(found, shown.end()) << "missing or out of order: " << line;
        next = static_cast<size_t>(found - shown.begin()) + 1;
    }
    EXPECT_EQ(second.status, 0) << second.err;

    joins = Joins(TakeCalls());
    ASSERT_EQ(joins.size(), 3u);
    ExpectJoinArguments(joins[0], "copy", "mp4", target + ".tmp");
    ExpectJoinArguments(joins[1], "aac", "mp4", target + ".tmp");
    ExpectJoinArguments(joins[2], "copy", "mp4", target + ".tmp.swp");
    EXPECT_EQ(joins[2].list, ListOf({target, target + ".tmp"}));

    EXPECT_EQ(ListTree(work), (Paths{"2023-10", "2023-10/05.mp4", "in", "in/20231005080000_20231005080200.mp4.old"}));
    EXPECT_NEAR(ProbeDuration(work + "/2023-10/05.mp4"), morningSeconds + afternoonSeconds, kSeamSlack);
    EXPECT_EQ(ProbeCodec(work + "/2023-10/05.mp4", "audio"), "aac");
}

TEST_F(WineEndToEnd, ArgumentWithQuoteAndTrailingBackslashReachesTheToolUnchanged) {
    PlaceBridge(dir / "bin");
    Make("work/in/20231005080000_20231005080200.mp4");
    // No Windows folder may hold a '"': the run stops at that group's folder.
    const std::string out = "say \"cheese\"\\";
    RunResult r = Run({"-o", out, "in"});
    const std::string key = std::to_string(2023 * 512 + 10 * 32 + 5);
    std::string expected = Preamble(1, out, false, false, 1) +
                           Listing(out + "2023-10\\05.mkv", {"in\\20231005080000_20231005080200.mp4"}) + key +
                           " => 创建文件夹失败：";
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
    ExpectOnlyCrlf(r.out);
    EXPECT_EQ(Joins(TakeCalls()).size(), 0u);
    EXPECT_EQ(ListTree(work), (Paths{"in", "in/20231005080000_20231005080200.mp4"}));
}

TEST_F(WineEndToEnd, DriveRelativePathsNameTheDrivesCurrentFolder) {
    PlaceBridge(dir / "bin");
    // A card on its own drive, whose current folder is \\card, while the
    // tool runs in a folder of drive Z.
    const char drive = MapDrive(dir.MakeDir("drive"));
    const std::string d(1, drive);
    const std::string card = dir / "drive/card";
    std::string a = Make("drive/card/cam/20231005080000_20231005080200.mp4");
    std::string b = Make("drive/card/cam/20231005090000_20231005090200.mp4");
    const std::string setup = "cd /d " + d + ":\\card";
    const std::string target = d + ":2023-10\\05.mkv";

    RunResult first = RunInCmd(setup, {"-o", d + ":", d + ":cam"});
    const Paths shown = {d + ":cam\\20231005080000_20231005080200.mp4", d + ":cam\\20231005090000_20231005090200.mp4"};
    ExpectSameLines(StripProgress(first.out), Preamble(2, d + ":", false, false, 2) + Listing(target, shown) +
                                                  "- 合并成功！\r\n" + CleanUp(false, shown));
    EXPECT_EQ(first.status, 0) << first.err;
    std::vector<Call> joins = Joins(TakeCalls());
    ASSERT_EQ(joins.size(), 1u);
    // ffmpeg resolves the output on drive E as the tool did.
    ExpectJoinArguments(joins[0], "copy", "matroska", target + ".tmp");
    EXPECT_EQ(joins[0].list, ListOf({d + ":\\card\\cam\\20231005080000_20231005080200.mp4",
                                     d + ":\\card\\cam\\20231005090000_20231005090200.mp4"}));

    // "E:" alone is the drive's current folder: the later segment is appended.
    std::string c = Make("drive/card/cam2/20231005100000_20231005100200.mp4");
    const double before = ProbeDuration(card + "/2023-10/05.mkv");
    RunResult second = RunInCmd(setup, {"-o", d + ":", d + ":"});
    const Paths later = {d + ":cam2\\20231005100000_20231005100200.mp4"};
    ExpectSameLines(StripProgress(second.out),
                    Preamble(1, d + ":", false, false, 1) + Listing(target, later) +
                        "- 合并成功！\r\n- 已存在原始合并文件，二次合并！\r\n- 二次合并完成！\r\n" +
                        CleanUp(false, later));
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NEAR(ProbeDuration(card + "/2023-10/05.mkv"), before + ProbeDuration(c + ".old"), kSeamSlack);
    EXPECT_EQ(ListTree(card), (Paths{"2023-10", "2023-10/05.mkv", "cam", "cam/20231005080000_20231005080200.mp4.old",
                                     "cam/20231005090000_20231005090200.mp4.old", "cam2",
                                     "cam2/20231005100000_20231005100200.mp4.old"}));
    EXPECT_EQ(ListTree(work), Paths{}) << "written below the current folder of drive Z";
}

TEST_F(WineEndToEnd, AnEmptyArgumentNamesNothing) {
    // A batch file's "%1" when it was given no argument.
    PlaceBridge(dir / "bin");
    Make("work/20231005080000_20231005080200.mp4");
    RunResult r = Run({"-o", "out", ""});
    EXPECT_EQ(r.out, WindowsBanner() +
                         "正在搜索文件和目录...\r\n搜索到了 0 个文件，正在预处理 ...\r\n"
                         "请通过参数指定要合并的文件或文件夹！\r\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ListTree(work), Paths{"20231005080000_20231005080200.mp4"});
}

TEST_F(WineEndToEnd, SourcesThatOnlyTheFileForbidsToCleanUpAreRefusedOnceTheDayHasAFile) {
    PlaceBridge(dir / "bin");
    Make("work/in/20231005080000_20231005080200.mp4");
    const std::string target = Win(work) + "\\2023-10\\05.mkv";
    ASSERT_EQ(Run({"-d", "in"}).status, 0);
    ASSERT_EQ(Joins(TakeCalls()).size(), 1u);
    const std::string joined = ReadFile(work + "/2023-10/05.mkv");
    ASSERT_FALSE(joined.empty());

    struct Case {
        const char* what;
        bool remove;
        bool holdOpen;  // else read-only
    };
    for (const Case& c : {Case{"read-only, with -d", true, false}, Case{"held open by another program", false, true},
                          Case{"held open by another program, with -d", true, true}}) {
        SCOPED_TRACE(c.what);
        const std::string source = Make("work/in/20231005090000_20231005090200.mp4");
        const std::string shown = "in\\20231005090000_20231005090200.mp4";
        if (!c.holdOpen)
            fs::permissions(source, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        RunResult r;
        auto run = [&] { r = Run(c.remove ? Paths{"-d", "in"} : Paths{"in"}); };
        if (c.holdOpen) {
            WhileHeldOpen(source, run);
        } else {
            run();
        }
        ExpectSameLines(StripProgress(r.out), Preamble(1, Win(work), true, c.remove, 1) + Listing(target, {shown}) +
                                                  "  - 无法删除或重命名此源文件，不合并此文件：" + shown +
                                                  "\r\n- 没有可合并的源文件，跳过本组\r\n");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Joins(TakeCalls()).size(), 0u);
        EXPECT_EQ(ReadFile(work + "/2023-10/05.mkv"), joined);
        EXPECT_EQ(ListTree(work), (Paths{"2023-10", "2023-10/05.mkv", "in", "in/20231005090000_20231005090200.mp4"}));
        fs::remove(source);
    }
}

TEST_F(WineEndToEnd, ADayFolderThatLinksElsewhereIsFollowedOnlyWhereNoOtherUserCouldHaveLaidIt) {
    // Wine shows a Linux link as a reparse point without a tag, and a Linux
    // folder's owner and mode as its owner and access list.
    PlaceBridge(dir / "bin");
    struct Case {
        const char* what;
        fs::perms mode;
        bool othersFolder, refused;
    };
    int n = 0;
    for (const Case& c : {Case{"in a folder of mine", fs::perms(0755), false, false},
                          Case{"in a folder that others may write", fs::perms(0777), false, true},
                          Case{"in another user's folder", fs::perms(0755), true, true}}) {
        SCOPED_TRACE(c.what);
        const std::string at = "case" + std::to_string(++n);
        const std::string out = dir.MakeDir(at + "/out"), elsewhere = dir.MakeDir(at + "/elsewhere");
        fs::create_directory_symlink(elsewhere, out + "/2023-10");
        fs::permissions(out, c.mode);
        if (c.othersFolder) {
            if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
            ASSERT_EQ(::chown(out.c_str(), 65534, 65534), 0);
        }
        const std::string source = Make(at + "/in/20231005080000_20231005080200.mp4");

        RunResult r = Run({"-d", Win(dir / (at + "/in")), "-o", Win(out)});
        const std::string listing =
            Preamble(1, Win(out), false, true, 1) + Listing(Win(out) + "\\2023-10\\05.mkv", {Win(source)});
        EXPECT_EQ(r.status, 0) << r.err;
        if (c.refused) {
            ExpectSameLines(StripProgress(r.out),
                            listing + "- 错误：目标文件夹是他人可以放置的链接，不合并：" + Win(out) + "\\2023-10\r\n");
            EXPECT_TRUE(Joins(TakeCalls()).empty());
            EXPECT_TRUE(fs::is_empty(elsewhere));
            EXPECT_TRUE(fs::exists(source));
        } else {
            ExpectSameLines(StripProgress(r.out), listing + "- 合并成功！\r\n" + CleanUp(true, {Win(source)}));
            EXPECT_EQ(Joins(TakeCalls()).size(), 1u);
            EXPECT_EQ(ListTree(elsewhere), (Paths{"05.mkv"}));
            EXPECT_FALSE(fs::exists(source));
        }
    }
}

/// The text in the character set, none when it is not all valid there.
std::optional<std::string> ToUtf8(const std::string& text, const char* charset) {
    iconv_t cd = ::iconv_open("UTF-8", charset);
    std::string out(text.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size(), outLeft = out.size();
    char* outPtr = out.data();
    const bool whole = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1);
    ::iconv_close(cd);
    if (!whole) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

TEST_F(WineEndToEnd, RedirectedOutputInANamedCharsetMarksOnlyTheCharactersItLacks) {
    PlaceBridge(dir / "bin");
    Make("work/in/20231005080000_20231005080200.mp4");
    // GBK has 相机 (camera) but no 📷. Only the tool's environment names
    // GBK: Wine itself needs its UTF-8 to read the arguments.
    RunResult r = RunInCmd("set LC_ALL=zh_CN.GBK", {"-o", "相机📷", "in"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::optional<std::string> shown = ToUtf8(r.out, "GBK");
    ASSERT_TRUE(shown) << "not all GBK: " << r.out;
    for (const std::string line :
         {"合并后的文件位置在：相机?\r\n", "=> 初次合并，目标路径：相机?\\2023-10\\05.mkv\r\n", "- 合并成功！\r\n"}) {
        EXPECT_NE(shown->find(line), std::string::npos) << line << "\nin:\n" << *shown;
    }
    EXPECT_TRUE(fs::exists(work + "/相机📷/2023-10/05.mkv"));
}

TEST_F(WineEndToEnd, AConsoleShowsChineseWhateverItsCodePage) {
    // Wine's console here has code page 437, which has no Chinese at all;
    // what the console shows reaches the terminal as UTF-8.
    PlaceBridge(dir / "bin");
    // The console turns tabs into blanks.
    static const std::regex blanks("[ \t]+");
    const std::string shown = std::regex_replace(RunInTerminal({}), blanks, " ");
    EXPECT_EQ(shown,
              std::regex_replace(WindowsBanner() + "正在搜索文件和目录...\r\n搜索到了 0 个文件，正在预处理 ...\r\n"
                                                   "请通过参数指定要合并的文件或文件夹！\r\n",
                                 blanks, " "));
}

TEST_F(WineEndToEnd, CtrlCDuringAJoinEndsFfmpegAndRemovesTheListItHeld) {
    // The stand-in holds the list as ffmpeg does: no deleting it while it lives.
    fs::copy_file(listHolder_, dir / "bin/ffmpeg.exe");
    std::string source = Make("work/in/20231005080000_20231005080200.mp4");
    RunOptions options;
    options.cwd = work;
    options.env = WineEnvironment();
    options.env["VORLIMB_STANDIN_HELD"] = Win(dir / "held");
    std::string list;
    options.whileRunning = [&](int pid) {
        if (!WaitForPath(dir / "held")) return;
        list = ReadFile(dir / "held");
        EXPECT_TRUE(fs::exists(list)) << list;
        ::kill(pid, SIGINT);  // Wine's Ctrl+C
    };
    RunResult r = RunProgram("/usr/bin/wine", {dir / "bin/vorlimb.exe", "in"}, options);
    ASSERT_FALSE(list.empty()) << r.out << r.err;
    EXPECT_FALSE(fs::exists(list)) << list << r.out << r.err;
    // Wine's default handler ends the tool with status 0, Windows's with STATUS_CONTROL_C_EXIT.
    EXPECT_TRUE(fs::exists(source));
    EXPECT_EQ(r.out.find("- 合并"), std::string::npos) << r.out;
}

TEST_F(WineEndToEnd, ADayFileHeldByAnotherProgramFailsOnlyItsGroup) {
    PlaceBridge(dir / "bin");
    Make("work/in/20231005080000_20231005080200.mp4");
    ASSERT_EQ(Run({"in"}).status, 0);
    std::ignore = TakeCalls();
    const std::string day = work + "/2023-10/05.mkv", joined = ReadFile(day);
    ASSERT_FALSE(joined.empty());
    std::string later = Make("work/in/20231005090000_20231005090200.mp4");
    std::string next = Make("work/in/20231006080000_20231006080200.mp4");
    const std::string target = Win(work) + "\\2023-10\\05.mkv";

    // A player has the day file open while the later segment is appended.
    RunResult r;
    WhileHeldOpen(day, [&] { r = Run({"in"}); });
    const std::string shown = "in\\20231005090000_20231005090200.mp4",
                      shownNext = "in\\20231006080000_20231006080200.mp4";
    ExpectSameLines(StripProgress(r.out),
                    Preamble(2, Win(work), true, false, 2) + Listing(target, {shown}) +
                        "- 合并成功！\r\n- 已存在原始合并文件，二次合并！\r\n- 二次合并完成！\r\n" +
                        "- 合并失败：文件正被另一个程序使用，保留所有源文件：" + target + "\r\n" +
                        Listing(Win(work) + "\\2023-10\\06.mkv", {shownNext}) + "- 合并成功！\r\n" +
                        CleanUp(false, {shownNext}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(day), joined);
    // The first working file stays, as after a failed second join.
    EXPECT_EQ(ListTree(work), (Paths{"2023-10", "2023-10/05.mkv", "2023-10/05.mkv.tmp", "2023-10/06.mkv", "in",
                                     "in/20231005080000_20231005080200.mp4.old", "in/20231005090000_20231005090200.mp4",
                                     "in/20231006080000_20231006080200.mp4.old"}));
    EXPECT_TRUE(fs::exists(later));
}

// A day of one-minute segments: its record, some hundred kilobytes, is
// written by the tool itself, never on ffmpeg's command line. A later run
// appends a new segment, carries the record over and cleans up a segment
// copied in again without joining it a second time.
TEST_F(WineEndToEnd, ADayOfOneMinuteSegmentsKeepsItsRecordWhenAppendedTo) {
    PlaceBridge(dir / "bin");
    const SegmentOptions tiny{.seconds = 1, .size = "32x24", .rate = 5, .audioCodec = ""};
    const std::string first = Make("first.mp4", tiny);
    const std::string bytes = ReadFile(first);
    auto name = [](int minute) {
        char text[64];
        std::snprintf(text, sizeof text, "20231005%02d%02d00_20231005%02d%02d59.mp4", minute / 60, minute % 60,
                      minute / 60, minute % 60);
        return std::string(text);
    };
    for (int minute = 0; minute < 1440; ++minute) dir.WriteFile("work/in/" + name(minute), bytes);
    const std::string target = work + "/2023-10/05.mkv";
    RunResult night = Run({"-d", "in"});
    EXPECT_EQ(night.status, 0) << night.err;
    EXPECT_NE(night.out.find("- 删除源文件完成！\r\n"), std::string::npos) << night.out.substr(night.out.size() - 2000);
    auto recorded = [&] {
        RunResult r = RunProgram("/usr/bin/ffprobe", {"-v", "error", "-show_entries", "format_tags=vorlimb_recordings",
                                                      "-of", "default=nw=1:nk=1", target});
        Paths lines = Lines(r.out);
        // The record starts with the length it was written at; the entries follow.
        EXPECT_TRUE(!lines.empty() && lines[0].starts_with("length ")) << r.out.substr(0, 200);
        if (!lines.empty()) lines.erase(lines.begin());
        return lines;
    };
    Paths lines = recorded();
    ASSERT_EQ(lines.size(), 1440u);
    EXPECT_TRUE(lines[0].ends_with(" " + name(0) + "\n")) << lines[0];
    const std::vector<Call> joins = Joins(TakeCalls());
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_LT(joins[0].commandLine.size(), 1024u);

    dir.WriteFile("work/in/" + name(0), bytes);
    Make("work/in/20231006000000_20231006000059.mp4", tiny);
    const std::string late = "work/in/20231005235959_20231005235959.mp4";
    Make(late, tiny);
    RunResult next = Run({"-d", "in"});
    EXPECT_NE(
        StripProgress(next.out).find("  - 此录像已在合并文件中，不再合并：in\\" + name(0) +
                                     "\r\n- 合并成功！\r\n- 已存在原始合并文件，二次合并！\r\n- 二次合并完成！\r\n"),
        std::string::npos)
        << next.out;
    lines = recorded();
    ASSERT_EQ(lines.size(), 1441u);
    EXPECT_TRUE(lines.back().ends_with(" 20231005235959_20231005235959.mp4\n")) << lines.back();
    EXPECT_FALSE(fs::exists(dir / ("work/in/" + name(0))));
}

}  // namespace
}  // namespace vorlimb::testing
