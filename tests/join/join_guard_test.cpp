// Inputs and surroundings that used to lose or garble footage: an output
// that is also a source, a FIFO named like a segment, sources that may not
// be cleaned up, a link at a working file's name, an interrupted run.
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tests/join/join_support.h"

namespace vorlimb::testing {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

class JoinGuard : public JoinEndToEnd {
protected:
    // Every file below the folder with its content.
    static std::map<std::string, std::string> Snapshot(const std::string& folder) {
        std::map<std::string, std::string> files;
        for (const std::string& name : ListTree(folder)) {
            if (fs::is_regular_file(folder + "/" + name)) files[name] = ReadFile(folder + "/" + name);
        }
        return files;
    }

    // Over three runs (the second with -d) the day is joined once, by the
    // first run, whose output holds firstRun; later runs end with `refusal`
    // (its lines) and leave the day file as it is. No source is lost.
    void ExpectJoinedOnceOverThreeRuns(const std::string& in, const std::string& out, const std::string& firstRun,
                                       const std::string& refusal, bool asTestUser) {
        RunOptions options;
        options.cwd = work;
        options.env = {{"TZ", "UTC"}, {"PATH", SystemPath()}};
        options.asTestUser = asTestUser;
        const std::string target = out + "/2023-10/05.mkv";
        std::string joined;
        for (const Paths& args : {Paths{"-o", out, in}, Paths{"-d", "-o", out, in}, Paths{"-o", out, in}}) {
            RunResult r = RunTool(args, options);
            EXPECT_EQ(r.status, 0) << r.err;
            if (joined.empty()) {
                EXPECT_NE(r.out.find(firstRun), std::string::npos) << r.out;
                EXPECT_NEAR(ProbeDuration(target), Sum(day5), kSeamSlack);
                joined = ReadFile(target);
            } else {
                EXPECT_TRUE(r.out.ends_with(refusal)) << r.out;
                EXPECT_EQ(ReadFile(target), joined);
            }
            EXPECT_EQ(ListTree(out), (Paths{"2023-10", "2023-10/05.mkv"}));
            for (const MadeSegment& s : day5) EXPECT_TRUE(fs::exists(s.path) || fs::exists(s.path + ".old")) << s.path;
        }
    }
};

TEST_F(JoinGuard, ATemplateThatNamesASourceFailsTheGroupAndTouchesNothing) {
    struct Case {
        const char* what;
        Paths segments;  // below dir
        Paths earlier;   // a first run, which joins
        Paths args;      // the run under test, in dir
        std::string named;
    };
    const std::string dayFile = "in/days/20231005000000_20231005235959.mp4";
    for (const Case& c :
         std::vector<Case>{{"the day file found again as a recording",
                            {"in/20231005080000_20231005080200.mp4"},
                            {"-t", "mp4", "-o", "in/days", "-f", "yyyyMMdd000000_yyyyMMdd235959", "in"},
                            {"-d", "-t", "mp4", "-o", "in/days", "-f", "yyyyMMdd000000_yyyyMMdd235959", "in"},
                            dayFile},
                           {"the target is one of the segments",
                            {"cam/20231005080000_20231005080010.mp4", "cam/20231005090000_20231005090010.mp4"},
                            {},
                            {"-o", "cam", "-f", "yyyyMMdd080000_yyyyMMdd080010", "-t", "mp4", "-d", "cam"},
                            "cam/20231005080000_20231005080010.mp4"}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "in");
        fs::remove_all(dir / "cam");
        for (const std::string& s : c.segments) Make(s);
        if (!c.earlier.empty()) {
            ASSERT_EQ(Run(c.earlier, dir.Path()).status, 0);
            ASSERT_TRUE(fs::exists(dir / dayFile));
            Make("in/20231005090000_20231005090200.mp4");  // recorded since
        }
        auto before = Snapshot(dir.Path());
        RunResult r = Run(c.args, dir.Path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("- 错误：输出文件也是本组的源文件，不合并：" + c.named + "\n"), std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("- 合并成功！"), std::string::npos) << r.out;
        EXPECT_EQ(Snapshot(dir.Path()), before);
    }
}

TEST_F(JoinGuard, AFifoNamedLikeASegmentIsPassedOverAndTheDaysJoin) {
    day5 = {Make("in/20231005080000_20231005080200.mp4")};
    day6 = {Make("in/20231006080000_20231006080200.mp4")};
    std::string fifo = dir / "in/20231005090000_20231005090200.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    RunOptions options;
    options.cwd = work;
    options.env = {{"TZ", "UTC"}, {"PATH", SystemPath()}};
    options.timeoutSeconds = 60;  // a transcoder opening the FIFO would wait for ever
    std::string out = dir.MakeDir("out");
    RunResult r = RunTool({"-o", out, dir / "in", fifo}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("搜索到了 2 个文件"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(fifo), std::string::npos) << r.out;
    EXPECT_NEAR(ProbeDuration(out + "/2023-10/05.mkv"), Sum(day5), kSeamSlack);
    EXPECT_NEAR(ProbeDuration(out + "/2023-10/06.mkv"), Sum(day6), kSeamSlack);
    EXPECT_TRUE(fs::exists(fifo));
}

TEST_F(JoinGuard, AReadOnlySourceFolderIsJoinedOnceAndNeverAppendedAgain) {
    if (!CanUseTestUser()) GTEST_SKIP() << "root that cannot drop to the unprivileged test user";
    day5 = {Make("in/20231005080000_20231005080200.mp4"), Make("in/20231005090000_20231005090200.mp4")};
    std::string out = dir.MakeDir("out");
    // A share: readable, not writable for the one who runs.
    dir.GiveToTestUser();
    std::string in = dir / "in";
    ASSERT_EQ(::chmod(in.c_str(), 0555), 0);
    // The first run gives the whole day; only the clean-up fails, so every
    // source stays under its name.
    ExpectJoinedOnceOverThreeRuns(in, out,
                                  "- 合并成功！\n- 正在重命名源文件\n  - " + day5[0].path +
                                      "\n  - 重命名失败：文件系统错误（重命名）：Permission denied：",
                                  "- 错误：无法在源文件所在的文件夹中删除或重命名文件，不合并：" + in + "\n", true);
    for (const MadeSegment& s : day5) EXPECT_TRUE(fs::exists(s.path)) << s.path;
}

// Sources whose clean-up the file system refuses although their folder may
// be written: over three runs the day is joined once, then left as it is.
class JoinOnce : public JoinGuard {
protected:
    JoinOnce() : in(dir / "in"), out(dir.MakeDir("out")) {
        day5 = {Make("in/20231005080000_20231005080200.mp4"), Make("in/20231005090000_20231005090200.mp4")};
    }
    ~JoinOnce() override {
        // The flags outlive root's rights: taken off, or the folder stays.
        for (const std::string& path : flagged_) std::ignore = RunProgram("/usr/bin/chattr", {"-i", "-a", path});
        if (!mounted_.empty()) std::ignore = RunProgram("/usr/bin/umount", {mounted_});
    }

    /// Puts the sources where chattr's flags hold: the temporary folder, or,
    /// where its file system has none (an overlay), a small ext4 image
    /// mounted below it. False when neither serves.
    bool SourcesWhereFlagsHold() {
        if (::geteuid() != 0) return false;
        const std::string probe = dir.WriteFile("flag-probe", "");
        const bool here = RunProgram("/usr/bin/chattr", {"+a", probe}).status == 0;
        std::ignore = RunProgram("/usr/bin/chattr", {"-a", probe});
        fs::remove(probe);
        if (here) return true;
        const std::string image = dir / "flags.img", mount = dir.MakeDir("flags");
        std::ofstream(image).close();
        fs::resize_file(image, 16 << 20);
        if (RunProgram("/usr/sbin/mkfs.ext4", {"-q", "-F", image}).status != 0 ||
            RunProgram("/usr/bin/mount", {"-o", "loop", image, mount}).status != 0) {
            return false;
        }
        mounted_ = mount;
        fs::copy(in, mount + "/in", fs::copy_options::recursive);
        for (MadeSegment& s : day5) {
            const std::string moved = mount + "/in" + s.path.substr(in.size());
            fs::last_write_time(moved, fs::last_write_time(s.path));  // as settled as it was
            s.path = moved;
        }
        fs::remove_all(in);
        in = mount + "/in";
        return true;
    }

    /// Sets a flag such as "+i"; false where the file system has none
    /// (tmpfs, overlay) or this user may not set it.
    bool Chattr(const std::string& flag, const std::string& path) {
        if (::geteuid() != 0 || RunProgram("/usr/bin/chattr", {flag, path}).status != 0) return false;
        flagged_.push_back(path);
        return true;
    }

    std::string in, out;

private:
    std::vector<std::string> flagged_;
    std::string mounted_;
};

TEST_F(JoinOnce, SegmentsOfAnotherUserInAStickyFolder) {
    if (!CanUseTestUser()) GTEST_SKIP() << "root that cannot drop to the unprivileged test user";
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own the segments and the folder";
    // An upload folder like /tmp: anyone may add files, only their owners
    // take them away.
    dir.GiveToTestUser();
    ASSERT_EQ(::chown(in.c_str(), 0, 0), 0);
    for (const MadeSegment& s : day5) ASSERT_EQ(::chown(s.path.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(in.c_str(), 01777), 0);
    ExpectJoinedOnceOverThreeRuns(in, out, "- 合并成功！\n",
                                  "  - 无法删除或重命名此源文件，不合并此文件：" + day5[0].path +
                                      "\n  - 无法删除或重命名此源文件，不合并此文件：" + day5[1].path +
                                      "\n- 没有可合并的源文件，跳过本组\n",
                                  true);
}

TEST_F(JoinOnce, AnImmutableSegment) {
    if (!SourcesWhereFlagsHold() || !Chattr("+i", day5[1].path)) GTEST_SKIP() << "no chattr +i here, nor ext4 to mount";
    ExpectJoinedOnceOverThreeRuns(
        in, out, "- 合并成功！\n",
        "  - 无法删除或重命名此源文件，不合并此文件：" + day5[1].path + "\n- 没有可合并的源文件，跳过本组\n", false);
    EXPECT_TRUE(fs::exists(day5[0].path + ".old")) << "the segment before it is cleaned up";
}

TEST_F(JoinOnce, AnAppendOnlyFolder) {
    if (!SourcesWhereFlagsHold() || !Chattr("+a", in)) GTEST_SKIP() << "no chattr +a here, nor ext4 to mount";
    ExpectJoinedOnceOverThreeRuns(in, out, "- 合并成功！\n",
                                  "- 错误：无法在源文件所在的文件夹中删除或重命名文件，不合并：" + in + "\n", false);
}

TEST_F(JoinGuard, ALinkAtTheWorkingFilesNameIsNeverWrittenThrough) {
    // Planted before the run, or by someone who may write the output folder
    // while the transcoder writes (a stand-in plants it, then joins).
    struct Case {
        const char* what;
        bool victimExists;
        bool whileJoining;
    };
    for (const Case& c :
         {Case{"before, to a file", true, false}, Case{"before, to a name", false, false},
          Case{"while joining, to a file", true, true}, Case{"while joining, to a name", false, true}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "out");
        fs::remove_all(dir / "bin");
        fs::remove(dir / "victim");
        day5 = {Make("in/20231005080000_20231005080200.mp4")};
        std::string victim = dir / "victim";
        std::string working = dir / "out/2023-10/05.mkv.tmp";
        if (c.victimExists) dir.WriteFile("victim", "not footage, but not the tool's either");
        dir.MakeDir("out/2023-10");
        // Others may write there: the tool holds the working file.
        fs::permissions(dir / "out/2023-10", fs::perms::all | fs::perms::sticky_bit);
        if (c.whileJoining) {
            dir.MakeDir("bin");
            WriteScript(dir / "bin/ffmpeg", "rm -f '" + working + "'\nln -s '" + victim + "' '" + working +
                                                "'\nexec /usr/bin/ffmpeg \"$@\"");
        } else {
            fs::create_symlink(victim, working);
        }
        RunResult r = Run({"-d", "-o", dir / "out", dir / "in"});
        EXPECT_EQ(r.status, 0) << r.err;
        if (c.whileJoining) {
            EXPECT_NE(r.out.find("- 合并失败：工作文件已被替换：" + working + "\n- 合并失败！\n"), std::string::npos)
                << r.out;
            EXPECT_TRUE(fs::exists(day5[0].path));
        } else {
            EXPECT_NE(r.out.find("- 删除源文件完成！\n"), std::string::npos) << r.out;
            EXPECT_NEAR(ProbeDuration(dir / "out/2023-10/05.mkv"), day5[0].seconds, kSeamSlack);
        }
        if (c.victimExists) {
            EXPECT_EQ(ReadFile(victim), "not footage, but not the tool's either");
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(victim)));
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(working)));
    }
}

TEST_F(JoinGuard, ADayFolderThatAnotherUserMadeALinkIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a link to another user";
    struct Case {
        const char* what;
        bool othersOwnIt;
        mode_t outputMode;
        bool refused;
    };
    for (const Case& c : {Case{"owned by another user", true, 0755, true},
                          Case{"in an output folder anyone may write", false, 0777, true},
                          Case{"the running user's own", false, 0755, false}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "out");
        fs::remove_all(dir / "elsewhere");
        day5 = {Make("in/20231005080000_20231005080200.mp4")};
        std::string elsewhere = dir.MakeDir("elsewhere");
        std::string out = dir.MakeDir("out");
        std::string month = out + "/2023-10";
        fs::create_symlink(elsewhere, month);
        if (c.othersOwnIt) {
            ASSERT_EQ(::lchown(month.c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(::chmod(out.c_str(), c.outputMode), 0);
        RunResult r = Run({"-d", "-o", out, dir / "in"});
        EXPECT_EQ(r.status, 0) << r.err;
        if (c.refused) {
            EXPECT_NE(r.out.find("- 错误：目标文件夹是他人可以放置的链接，不合并：" + month + "\n"), std::string::npos)
                << r.out;
            EXPECT_TRUE(ListTree(elsewhere).empty());
            EXPECT_TRUE(fs::exists(day5[0].path));
        } else {
            EXPECT_EQ(ListTree(elsewhere), (Paths{"05.mkv"})) << r.out;
            EXPECT_FALSE(fs::exists(day5[0].path));
        }
    }
}

// The text converted from the character set to UTF-8; none when it is not
// in that set.
std::optional<std::string> ToUtf8(const std::string& text, const char* charset) {
    iconv_t cd = iconv_open("UTF-8", charset);
    std::string out(text.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size(), outLeft = out.size();
    char* outPtr = out.data();
    bool whole = iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1);
    iconv_close(cd);
    if (!whole) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

TEST_F(JoinGuard, PathsInAGbkLocaleAreWrittenAsTheirBytesStand) {
    // "小院" (courtyard) and "输出" (output) as a GBK system names them; the
    // first pair of bytes happens to be valid UTF-8 as well ("СԺ").
    const std::string camera = "\xd0\xa1\xd4\xba", output = "\xca\xe4\xb3\xf6";
    day5 = {Make("in/" + camera + "/20231005080000_20231005080200.mp4")};
    day6 = {Make("in/" + camera + "/20231006080000_20231006080200.mp4")};
    dir.WriteFile("in/" + camera + "/20231006080000_20231006080200.mp4.old", "set aside earlier");
    // A day whose second segment was cut short before its media data: the
    // check names it.
    Make("in/" + camera + "/20231007080000_20231007080200.mp4");
    const std::string cut = Make("in/" + camera + "/20231007081000_20231007081200.mp4").path;
    const std::string whole = ReadFile(cut);
    std::ofstream(cut, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.find("mdat") - 4);
    Backdate(cut);
    RunOptions options;
    options.cwd = work;
    options.env = {{"TZ", "UTC"}, {"PATH", SystemPath()}, {"LC_ALL", "zh_CN.GBK"}};
    RunResult r = RunTool({"-o", dir / output, dir / "in"}, options);
    EXPECT_EQ(r.status, 0) << r.err;

    std::optional<std::string> shown = ToUtf8(r.out, "GBK");
    ASSERT_TRUE(shown) << "not all GBK: " << r.out;
    auto utf8 = [this](const std::string& path) {
        std::string name = path.substr(dir.Path().size());
        return dir.Path() + *ToUtf8(name, "GBK");
    };
    std::string first = utf8(day5[0].path), second = utf8(day6[0].path), out = utf8(dir / output);
    for (const std::string& line :
         {"合并后的文件位置在：" + out + "\n", "=> 初次合并，目标路径：" + out + "/2023-10/05.mkv\n",
          "  [00001] " + first + "\n", "  - " + first + "\n", std::string("- 重命名源文件完成！\n"),
          "  - 重命名源文件所需的文件名已被占用，不合并此文件：" + second + "\n",
          "  - 无法读取源文件的流参数，不合并此文件：" + utf8(cut) + "\n"}) {
        EXPECT_NE(shown->find(line), std::string::npos) << line << "\nin:\n" << *shown;
    }
}

TEST_F(JoinGuard, AnInterruptedRunLeavesNoListFile) {
    // The transcoder is held at its start, until the test has interrupted
    // the tool, and then joins with the real one.
    dir.MakeDir("bin");
    WriteScript(dir / "bin/ffmpeg", "DIR='" + dir.Path() + "'\n" + StandIn("held-join.sh"));
    std::vector<MadeSegment> segments = {Make("in/20231005080000_20231005080200.mp4"),
                                         Make("in/20231005090000_20231005090200.mp4")};
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        std::string tmp = dir.MakeDir("tmp" + std::to_string(signal));
        fs::remove(dir / "started");
        fs::remove(dir / "go");
        RunOptions options;
        options.cwd = work;
        options.env = {{"TZ", "UTC"}, {"PATH", dir / "bin:" + SystemPath()}, {"TMPDIR", tmp}};
        bool started = false;
        options.whileRunning = [&](int pid) {
            started = WaitForPath(dir / "started");
            if (started) ::kill(pid, signal);
        };
        RunResult r = RunTool({"-d", "-o", dir / "out", dir / "in"}, options);
        dir.WriteFile("go", "");
        ASSERT_TRUE(started) << r.out;
        EXPECT_EQ(r.status, 128 + signal) << r.out;
        EXPECT_TRUE(ListTree(tmp).empty()) << ListTree(tmp).front();
        for (const MadeSegment& s : segments) EXPECT_TRUE(fs::exists(s.path)) << s.path;
    }
}

}  // namespace
}  // namespace vorlimb::testing
