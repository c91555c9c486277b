// Output folders that other users may write, locks that others could hold
// or that a stopped run holds, and shares that cannot move a file without
// replacing: each refuses only its own day, with one line naming what is at
// fault and who may write it, and never costs a recording.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/folder_lock.h"
#include "platform/held_folder.h"
#include "tests/join/join_support.h"

namespace vorlimb::testing {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

constexpr uid_t kOther = 65534;  // nobody
constexpr const char* kOthersMayChange = "- 错误：输出文件夹可由他人改动（可写入者：";
constexpr const char* kMayNotWrite = "- 错误：无权在输出文件夹中写入（可写入者：";
constexpr const char* kNameTaken = "- 错误：输出文件名已被他物占用（";
constexpr const char* kLockNotOwn = "- 错误：锁文件不是本用户的普通文件，他人可以占用（";
constexpr const char* kLockTimedOut = "- 错误：另一个运行持有此文件夹的锁已超过 10 分钟（持有者：";
constexpr const char* kNotJoined = "），不合并：";
constexpr const char* kWaits = "- 另一个运行正在写入此文件夹，等待其结束：";

class SharedOutput : public JoinEndToEnd {
protected:
    SharedOutput() : out(dir / "out"), october(out + "/2023-10"), november(out + "/2023-11") {}

    // One recording on 5 October (the day under test) and one on 1 November
    // (the day after it, in a folder of its own).
    void MakeDays() {
        fs::remove_all(dir / "in");
        fs::remove_all(out);
        day5 = {Make("in/20231005080000_20231005080200.mp4")};
        day6 = {Make("in/20231101080000_20231101080200.mp4")};
        dir.MakeDir("out");
    }

    // Options for the tool with these shims preloaded and these variables set.
    RunOptions OptionsWith(const std::vector<std::string>& preload, const std::map<std::string, std::string>& env = {},
                           bool asTestUser = false) {
        RunOptions options;
        options.cwd = work;
        options.env = {{"TZ", "UTC"}, {"LC_ALL", "C.UTF-8"}, {"PATH", SystemPath()}};
        PreloadIntoTool(options, preload);
        for (const auto& [name, value] : env) options.env[name] = value;
        options.asTestUser = asTestUser;
        return options;
    }

    // The tool with these shims preloaded and these variables set.
    RunResult RunWith(const Paths& args, const std::vector<std::string>& preload,
                      const std::map<std::string, std::string>& env = {}, bool asTestUser = false) {
        return RunTool(args, OptionsWith(preload, env, asTestUser));
    }

    // The refused day kept its sources and the month folder holds what it
    // held; the next day joined.
    void ExpectOnlyOctoberRefused(const RunResult& r, const std::string& line, const Paths& octoberHolds) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(StripProgress(r.out).find(line + "\n=> 初次合并"), std::string::npos) << r.out;
        EXPECT_TRUE(fs::exists(day5[0].path));
        EXPECT_NEAR(ProbeDuration(november + "/01.mkv"), day6[0].seconds, kSeamSlack);
        Paths left;
        for (const auto& entry : fs::directory_iterator(october)) left.push_back(entry.path().filename());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, octoberHolds);
    }

    std::string out, october, november;
};

// As root, in an output folder that everyone may add to (1777, as a shared
// disk often is), with nobody as the other user.
TEST_F(SharedOutput, AFolderOrNameAnotherUserControlsRefusesOnlyItsDay) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand folders and files to another user";
    struct Case {
        const char* what;
        std::function<void(const std::string& month)> setUp;
        std::function<std::string(const std::string& month)> line;  // empty: joined
        Paths left;
    };
    const auto others = [](const std::string& month, const std::string& who) {
        return kOthersMayChange + who + kNotJoined + month;
    };
    const auto sticky = [](const std::string& month) {
        fs::create_directory(month);
        ASSERT_EQ(::chmod(month.c_str(), 01777), 0);
    };
    const auto theirs = [](const std::string& path) { ASSERT_EQ(::lchown(path.c_str(), kOther, kOther), 0); };
    const std::string secret = dir / "secret.mkv";
    const std::vector<Case> cases{
        {"another user's month folder",
         [&](const std::string& m) {
             fs::create_directory(m);
             theirs(m);
         },
         [&](const std::string& m) { return others(m, "用户 " + TestUserName()); },
         {}},
        {"a month folder everyone may write, not sticky",
         [&](const std::string& m) {
             fs::create_directory(m);
             ASSERT_EQ(::chmod(m.c_str(), 0777), 0);
         },
         [&](const std::string& m) { return others(m, "用户 root、所有用户"); },
         {}},
        {"another user's link to a root-only video at the day file",
         [&](const std::string& m) {
             sticky(m);
             fs::create_symlink(secret, m + "/05.mkv");
             theirs(m + "/05.mkv");
         },
         [&](const std::string& m) {
             return kNameTaken + std::string("符号链接，所有者：用户 ") + TestUserName() + kNotJoined + m + "/05.mkv";
         },
         {"05.mkv"}},
        {"another user's file at the day file",
         [&](const std::string& m) {
             sticky(m);
             dir.WriteFile("out/2023-10/05.mkv", "theirs");
             theirs(m + "/05.mkv");
         },
         [&](const std::string& m) {
             return kNameTaken + std::string("普通文件，所有者：用户 ") + TestUserName() + kNotJoined + m + "/05.mkv";
         },
         {"05.mkv"}},
        {"another user's folder at the working file",
         [&](const std::string& m) {
             sticky(m);
             fs::create_directory(m + "/05.mkv.tmp");
             theirs(m + "/05.mkv.tmp");
         },
         [&](const std::string& m) {
             return kNameTaken + std::string("文件夹，所有者：用户 ") + TestUserName() + kNotJoined + m + "/05.mkv.tmp";
         },
         {"05.mkv.tmp"}},
        {"another user's lock file",
         [&](const std::string& m) {
             sticky(m);
             dir.WriteFile("out/2023-10/.vorlimb.lock", "");
             theirs(m + "/.vorlimb.lock");
         },
         [&](const std::string& m) {
             return kLockNotOwn + std::string("普通文件，所有者：用户 ") + TestUserName() + kNotJoined + m +
                    "/.vorlimb.lock";
         },
         {".vorlimb.lock"}},
        {"a sticky month folder with nothing of another's", sticky, nullptr, {"05.mkv"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeDays();
        MakeSegment(secret);
        ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
        const std::string secretBefore = ReadFile(secret);
        ASSERT_EQ(::chmod(out.c_str(), 01777), 0);
        c.setUp(october);
        RunResult r = RunWith({"-d", "-o", out, dir / "in"}, {});
        if (c.line) {
            ExpectOnlyOctoberRefused(r, c.line(october), c.left);
        } else {
            EXPECT_EQ(r.out.find("- 错误："), std::string::npos) << r.out;
            EXPECT_NEAR(ProbeDuration(october + "/05.mkv"), day5[0].seconds, kSeamSlack);
        }
        EXPECT_EQ(ReadFile(secret), secretBefore);
    }
}

// The service's user, whose output folder holds a month folder made by hand
// as root: that month fails, the rest of the run goes on.
TEST_F(SharedOutput, AMonthFolderTheUserMayNotWriteFailsOnlyItsDay) {
    if (::geteuid() != 0 || !CanUseTestUser()) GTEST_SKIP() << "needs root and a user to drop to";
    MakeDays();
    dir.GiveToTestUser();
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    fs::create_directory(october);  // root's, 0755
    RunResult r = RunWith({"-d", "-o", out, dir / "in"}, {}, {}, true);
    ExpectOnlyOctoberRefused(r, kMayNotWrite + std::string("用户 root") + kNotJoined + october, {});
}

// Anyone who may read the month folder can flock it; the run's lock is on
// a file of its own, which nobody else may open.
TEST_F(SharedOutput, AnotherUsersFlockOnTheMonthFolderKeepsNoRunWaiting) {
    if (::geteuid() != 0 || !CanUseTestUser()) GTEST_SKIP() << "needs root and a user to drop to";
    MakeDays();
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    fs::create_directory(october);
    RunResult holder;
    std::thread hold([&] {
        RunOptions options;
        options.asTestUser = true;
        holder = RunProgram("/usr/bin/flock", {october, "sleep", "6"}, options);
    });
    ASSERT_TRUE(WaitForFlockHolder(october)) << "nobody could not flock the folder";
    RunResult r = RunWith({"-d", "-o", out, dir / "in"}, {});
    EXPECT_EQ(r.out.find(kWaits), std::string::npos) << r.out;
    EXPECT_NEAR(ProbeDuration(october + "/05.mkv"), day5[0].seconds, kSeamSlack);
    EXPECT_FALSE(fs::exists(day5[0].path));
    hold.join();
    EXPECT_EQ(holder.status, 0) << holder.err;
}

// A run that holds the lock and does not move on (stopped, or hung) keeps
// another only as long as the limit, which the test's clock passes at two
// hundred times its speed: that day is refused naming the holder, and the
// next joins.
TEST_F(SharedOutput, ALockHeldPastTheLimitRefusesItsDayNamingTheHolder) {
    MakeDays();
    fs::create_directory(october);
    platform::FolderLock held = platform::FolderLock::TryTake(october);
    ASSERT_EQ(held.GetState(), platform::FolderLock::State::Held);
    RunResult r = RunWith({"-d", "-o", out, dir / "in"}, {VORLIMB_FAST_CLOCK}, {{"VORLIMB_CLOCK_SCALE", "200"}});
    const std::string refusal =
        kLockTimedOut + std::string("进程 ") + std::to_string(::getpid()) + kNotJoined + october;
    EXPECT_NE(StripProgress(r.out).find(std::string(kWaits) + october + "\n" + refusal + "\n"), std::string::npos)
        << r.out;
    ExpectOnlyOctoberRefused(r, refusal, {".vorlimb.lock"});
}

// A real run stopped (SIGSTOP) while it holds the October folder's lock, at
// its first flush: a later run refuses that day naming the stopped one, joins
// November, and once the stopped run goes on, each recording is in its day
// once.
TEST_F(SharedOutput, ARunStoppedWithTheLockHoldsUpOnlyItsDay) {
    MakeDays();
    const std::string gate = dir.MakeDir("gate");
    RunResult stopped;
    std::atomic<int> stoppedPid{0};
    std::thread first([&] {
        RunOptions options = OptionsWith({VORLIMB_FSYNC_GATE}, {{"VORLIMB_GATE_DIR", gate}});
        options.whileRunning = [&](int pid) { stoppedPid = pid; };
        stopped = RunTool({"-d", "-o", out, dir / "in"}, options);
    });
    const bool reached = WaitForPath(gate + "/flushing") && stoppedPid != 0;
    RunResult r;
    if (reached) {
        ::kill(stoppedPid, SIGSTOP);
        r = RunWith({"-d", "-o", out, dir / "in"}, {VORLIMB_FAST_CLOCK}, {{"VORLIMB_CLOCK_SCALE", "200"}});
        ::kill(stoppedPid, SIGCONT);
    }
    dir.WriteFile("gate/go", "");
    first.join();
    ASSERT_TRUE(reached) << "the first run never flushed: " << stopped.out << stopped.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(StripProgress(r.out).find(kLockTimedOut + std::string("进程 ") + std::to_string(stoppedPid.load()) +
                                        kNotJoined + october + "\n=> 初次合并"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(stopped.status, 0) << stopped.err;
    EXPECT_NEAR(ProbeDuration(october + "/05.mkv"), day5[0].seconds, kSeamSlack) << stopped.out;
    EXPECT_NEAR(ProbeDuration(november + "/01.mkv"), day6[0].seconds, kSeamSlack) << r.out;
    EXPECT_FALSE(fs::exists(day5[0].path));
    EXPECT_FALSE(fs::exists(day6[0].path));
    EXPECT_EQ(ListTree(october), (Paths{"05.mkv"}));
}

// Where no lock works, the lock is an exclusive file with the host and
// process id of its run: a stale one on this host is taken over, another
// host's waited for and then refused, naming it.
TEST_F(SharedOutput, WhereNoLockWorksTheRunFileStandsForTheLock) {
    // A process id that has just ended.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    struct Case {
        const char* what;
        std::string content;  // of .vorlimb.run before the run; empty: none
        std::string line;     // empty: joined
    };
    for (const Case& c :
         {Case{"no run file", "", ""}, Case{"a stale one", std::string(host) + " " + std::to_string(gone) + "\n", ""},
          Case{"another host's", "elsewhere 4242\n", "主机 elsewhere 的进程 4242"}}) {
        SCOPED_TRACE(c.what);
        MakeDays();
        fs::create_directory(october);
        if (!c.content.empty()) dir.WriteFile("out/2023-10/.vorlimb.run", c.content);
        RunResult r = RunWith({"-d", "-o", out, dir / "in"}, {VORLIMB_LOCK_REFUSAL, VORLIMB_FAST_CLOCK},
                              {{"VORLIMB_CLOCK_SCALE", "200"}});
        if (c.line.empty()) {
            EXPECT_EQ(r.out.find("- 错误："), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find(kWaits), std::string::npos) << r.out;
            EXPECT_NEAR(ProbeDuration(october + "/05.mkv"), day5[0].seconds, kSeamSlack);
            EXPECT_EQ(ListTree(october), (Paths{"05.mkv"}));  // the run file goes with the run
        } else {
            EXPECT_NE(r.out.find(std::string(kWaits) + october + "\n"), std::string::npos) << r.out;
            ExpectOnlyOctoberRefused(r, kLockTimedOut + c.line + kNotJoined + october, {".vorlimb.run"});
            EXPECT_EQ(ReadFile(october + "/.vorlimb.run"), c.content);
        }
    }
}

// A run file left empty or half written (its run ended, or the power went,
// between making and writing it) an hour ago is nobody's: the day joins.
TEST_F(SharedOutput, WhereNoLockWorksALongEmptyRunFileIsTakenOver) {
    for (const char* content : {"", "hos"}) {
        SCOPED_TRACE(content);
        MakeDays();
        fs::create_directory(october);
        const std::string runFile = dir.WriteFile("out/2023-10/.vorlimb.run", content);
        Backdate(runFile);
        RunResult r = RunWith({"-d", "-o", out, dir / "in"}, {VORLIMB_LOCK_REFUSAL, VORLIMB_FAST_CLOCK},
                              {{"VORLIMB_CLOCK_SCALE", "200"}});
        EXPECT_EQ(r.out.find("- 错误："), std::string::npos) << r.out;
        EXPECT_NEAR(ProbeDuration(october + "/05.mkv"), day5[0].seconds, kSeamSlack);
        EXPECT_EQ(ListTree(october), (Paths{"05.mkv"}));
    }
}

// Two runs on one day where no lock works never write it at once: each
// recording is joined once.
TEST_F(SharedOutput, WhereNoLockWorksTwoRunsNeverOverlap) {
    MakeDays();
    std::vector<MadeSegment> more{Make("later/20231005090000_20231005090200.mp4"),
                                  Make("later/20231005100000_20231005100200.mp4")};
    RunResult first, second;
    std::thread a([&] { first = RunWith({"-d", "-o", out, dir / "in"}, {VORLIMB_LOCK_REFUSAL}); });
    std::thread b([&] { second = RunWith({"-d", "-o", out, dir / "later"}, {VORLIMB_LOCK_REFUSAL}); });
    a.join();
    b.join();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    for (const MadeSegment& s : more) EXPECT_FALSE(fs::exists(s.path)) << second.out;
    EXPECT_FALSE(fs::exists(day5[0].path)) << first.out;
    EXPECT_NEAR(ProbeDuration(october + "/05.mkv"), day5[0].seconds + Sum(more), 3 * kSeamSlack);
    EXPECT_EQ(ListTree(october), (Paths{"05.mkv"}));
}

// Over three nights (the second with -d) on a share that cannot rename
// with flags nor make hard links, as output and as sources (all below
// `base`, made as `made` holds them), each recording is joined once, and a
// fourth night finds nothing left to join.
void ExpectEachNightJoinedOnce(const std::string& base, const std::vector<MadeSegment>& made,
                               const std::function<RunResult(const Paths&)>& run) {
    const std::string day = base + "/out/2023-10/05.mkv";
    const std::vector<Paths> nights{{"-o", base + "/out", base + "/in"},
                                    {"-d", "-o", base + "/out", base + "/night2"},
                                    {"-o", base + "/out", base + "/night3"}};
    double joined = 0;
    for (size_t night = 0; night < nights.size(); ++night) {
        RunResult r = run(nights[night]);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("失败"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("- 错误："), std::string::npos) << r.out;
        joined += made[night].seconds;
        EXPECT_NEAR(ProbeDuration(day), joined, kSeamSlack * 3) << r.out;
    }
    RunResult again = run({"-o", base + "/out", base + "/in", base + "/night2", base + "/night3"});
    EXPECT_NE(again.out.find("请通过参数指定要合并的文件或文件夹！"), std::string::npos) << again.out;
    EXPECT_NEAR(ProbeDuration(day), joined, kSeamSlack * 3);
    EXPECT_TRUE(fs::exists(made[0].path + ".old"));
    EXPECT_FALSE(fs::exists(made[1].path));
    EXPECT_TRUE(fs::exists(made[2].path + ".old"));
    EXPECT_EQ(ListTree(base + "/out/2023-10"), (Paths{"05.mkv"}));
}

TEST_F(SharedOutput, AShareWithoutRenameFlagsOrHardLinksJoinsEachRecordingOnce) {
    MakeDays();
    const std::vector<MadeSegment> made{day5[0], Make("night2/20231005090000_20231005090200.mp4"),
                                        Make("night3/20231005100000_20231005100200.mp4")};
    ExpectEachNightJoinedOnce(dir.Path(), made,
                              [&](const Paths& args) { return RunWith(args, {VORLIMB_MOVE_REFUSAL}); });
}

// The same on a real FUSE share that the test support mounts (flagless_share:
// a folder shown as it is, renames with flags failing with EINVAL, hard links
// with EPERM).
TEST_F(SharedOutput, AFuseShareWithoutRenameFlagsOrHardLinksJoinsEachRecordingOnce) {
    if (std::string(VORLIMB_FLAGLESS_SHARE).empty()) GTEST_SKIP() << "built without libfuse3";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse here";
    std::vector<MadeSegment> made{Make("backing/in/20231005080000_20231005080200.mp4"),
                                  Make("backing/night2/20231005090000_20231005090200.mp4"),
                                  Make("backing/night3/20231005100000_20231005100200.mp4")};
    dir.MakeDir("backing/out");
    const std::string share = dir.MakeDir("share");
    const pid_t server = ::fork();
    if (server == 0) {
        ::execl(VORLIMB_FLAGLESS_SHARE, VORLIMB_FLAGLESS_SHARE, (dir / "backing").c_str(), share.c_str(), nullptr);
        ::_exit(127);
    }
    ASSERT_GT(server, 0);
    // Mounted once the share's folder lies on a file system of its own.
    struct stat below {};
    struct stat mounted {};
    bool up = false;
    for (int i = 0; i < 500 && !up; ++i) {
        up = ::stat(dir.Path().c_str(), &below) == 0 && ::stat(share.c_str(), &mounted) == 0 &&
             below.st_dev != mounted.st_dev;
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (up) {
        for (MadeSegment& segment : made) segment.path.replace(0, (dir / "backing").size(), share);
        ExpectEachNightJoinedOnce(share, made, [&](const Paths& args) { return RunWith(args, {}); });
        RunProgram("/usr/bin/fusermount3", {"-u", share});
    }
    ::kill(server, up ? 0 : SIGTERM);
    ::waitpid(server, nullptr, 0);
    if (!up) GTEST_SKIP() << "FUSE cannot mount here";
}

// Where sources cannot be moved at all, the first night joins them into a
// new day file; every later night refuses the day before the join, so that
// nothing is appended twice.
TEST_F(SharedOutput, SourcesThatCannotBeMovedAreNeverAppendedTwice) {
    MakeDays();
    for (int night = 0; night < 3; ++night) {
        RunResult r =
            RunWith({"-o", out, dir / "in"}, {VORLIMB_MOVE_REFUSAL}, {{"VORLIMB_RENAME_REFUSED_BELOW", dir / "in"}});
        EXPECT_EQ(r.status, 0) << r.err;
        if (night > 0) {
            EXPECT_NE(r.out.find("- 错误：无法在源文件所在的文件夹中删除或重命名文件，不合并：" + dir / "in" + "\n"),
                      std::string::npos)
                << r.out;
        }
        EXPECT_NEAR(ProbeDuration(october + "/05.mkv"), day5[0].seconds, kSeamSlack) << night;
        EXPECT_TRUE(fs::exists(day5[0].path));
    }
}

}  // namespace
}  // namespace vorlimb::testing
