// Runs that end badly must not lose a recording: the tool killed at many
// moments of a run over several days, and an output folder that fills up.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "tests/join/join_support.h"

namespace vorlimb::testing {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

class JoinFaults : public JoinEndToEnd {
protected:
    struct Recorded {
        MadeSegment segment;
        std::string day;  // "05": the target out/2023-10/<day>.mkv
    };

    void Add(const std::string& day, int minute) {
        std::string stamp = "202310" + day + "08" + (minute < 10 ? "0" : "") + std::to_string(minute) + "00";
        recorded.push_back({Make("in/" + stamp + "_" + stamp + ".mp4"), day});
    }

    // Every recording is still a source (under its name or set aside) or
    // lies in its day's output, which is then at least as long as all of
    // that day's recordings that are gone.
    void ExpectNothingLost(const std::string& when) {
        std::map<std::string, std::pair<double, int>> gone;
        for (const Recorded& r : recorded) {
            if (fs::exists(r.segment.path) || fs::exists(r.segment.path + ".old")) continue;
            gone[r.day].first += r.segment.seconds;
            gone[r.day].second += 1;
        }
        for (const auto& [day, missing] : gone) {
            std::string target = dir / "out/2023-10/" + day + ".mkv";
            ASSERT_TRUE(fs::exists(target)) << when << ": day " << day << " lost " << missing.second << " recordings";
            EXPECT_GE(ProbeDuration(target) + kSeamSlack, missing.first)
                << when << ": day " << day << " holds less than its " << missing.second << " deleted recordings";
        }
    }

    std::vector<Recorded> recorded;
};

TEST_F(JoinFaults, KilledAtManyMomentsLosesNoRecording) {
    // Day 06 has an output from the start, so that every run makes a first
    // and a second join of it; days 05 and 07 get their first output.
    Add("06", 0);
    dir.MakeDir("bin");
    // Joins with the real ffmpeg and has the tool killed as `plan` says.
    WriteScript(dir / "bin/ffmpeg", "DIR='" + dir.Path() + "'\n" + StandIn("killing-join.sh"));
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Run({"-d", "-o", dir / "out", dir / "in"}).status, 0);
    auto oneGroup = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    for (int minute : {10, 20}) {
        for (const char* day : {"05", "06", "07"}) Add(day, minute);
    }

    std::mt19937 random(20231005);
    const char* const moments[] = {"anywhere", "start", "written", "after"};
    const char* const delays[] = {"0", "0.001", "0.002", "0.005", "0.01", "0.02"};
    for (int round = 0; round < 8; ++round) {
        Add("06", 30 + round);  // the camera records on
        std::string moment = moments[round % 4];
        std::string plan = std::to_string(1 + random() % 2) + " " + moment + " " + delays[random() % 6];
        fs::remove(dir / "count");
        RunOptions options;
        options.cwd = work;
        options.env = {{"TZ", "UTC"}, {"PATH", dir / "bin:" + SystemPath()}};
        if (moment == "anywhere") {
            options.killAfterMilliseconds =
                1 + static_cast<int>(random() % static_cast<unsigned>(3 * oneGroup.count() + 1));
            fs::remove(dir / "plan");
            plan = "after " + std::to_string(options.killAfterMilliseconds) + " ms";
        } else {
            dir.WriteFile("plan", plan + "\n");
        }
        RunResult r = RunTool({"-d", "-o", dir / "out", dir / "in"}, options);
        if (moment == "start" || moment == "written") {
            EXPECT_EQ(r.status, 128 + SIGKILL) << plan;
        }
        RunProgram("/usr/bin/flock", {"-x", dir / "running", "true"});
        ExpectNothingLost("round " + std::to_string(round) + ", killed " + plan);
        if (HasFatalFailure()) return;
    }

    fs::remove(dir / "plan");
    RunResult last = Run({"-d", "-o", dir / "out", dir / "in"});
    EXPECT_EQ(last.status, 0) << last.out << last.err;
    ExpectNothingLost("final run");
    std::map<std::string, double> perDay;
    for (const Recorded& r : recorded) {
        EXPECT_FALSE(fs::exists(r.segment.path)) << r.segment.path;
        perDay[r.day] += r.segment.seconds;
    }
    for (const std::string& name : ListTree(dir / "out")) {
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << "working file left: " << name;
    }
    for (const auto& [day, seconds] : perDay) {
        EXPECT_GE(ProbeDuration(dir / "out/2023-10/" + day + ".mkv") + kSeamSlack, seconds) << day;
    }
}

// Killed between the swap that puts the appended day file in place and the
// removal of the working files, a moment the kills above reach only now and
// then: the day file as it was waits under the second working name, the
// first join's output under the first. The next run finds every source in
// the day file and joins nothing; the working files go all the same.
TEST_F(JoinFaults, KilledJustAfterTheSwapLeavesNoWorkingFile) {
    Add("06", 0);
    ASSERT_EQ(Run({"-d", "-o", dir / "out", dir / "in"}).status, 0);
    const std::string target = dir / "out/2023-10/06.mkv";
    const std::string before = ReadFile(target);
    Add("06", 10);
    const std::string& later = recorded.back().segment.path;

    // Held at the day file's flush before the clean-up, after the working
    // files went; they are put back as the swap left them.
    const std::string gate = dir.MakeDir("gate");
    RunOptions options;
    options.cwd = work;
    options.env = {{"TZ", "UTC"},
                   {"LC_ALL", "C.UTF-8"},
                   {"PATH", SystemPath()},
                   {"VORLIMB_GATE_DIR", gate},
                   {"VORLIMB_GATE_AT", "3"}};
    PreloadIntoTool(options, {VORLIMB_FSYNC_GATE});
    bool held = false;
    options.whileRunning = [&](int pid) {
        held = WaitForPath(gate + "/flushing");
        ::kill(pid, SIGKILL);
    };
    RunResult killed = RunTool({"-d", "-o", dir / "out", dir / "in"}, options);
    ASSERT_TRUE(held) << killed.out;
    ASSERT_EQ(killed.status, 128 + SIGKILL);
    ASSERT_TRUE(fs::exists(later));
    const std::string joined = ReadFile(target);
    dir.WriteFile("out/2023-10/06.mkv.tmp.swp", before);
    dir.WriteFile("out/2023-10/06.mkv.tmp", ReadFile(later));

    RunResult next = Run({"-d", "-o", dir / "out", dir / "in"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_TRUE(next.out.ends_with("  - 此录像已在合并文件中，不再合并：" + later + "\n- 正在删除源文件\n  - " + later +
                                   "\n- 删除源文件完成！\n"))
        << next.out;
    EXPECT_EQ(ReadFile(target), joined);
    EXPECT_EQ(ListTree(dir / "out"), (Paths{"2023-10", "2023-10/06.mkv"}));
    ExpectNothingLost("the run after");
}

// An output folder on a small file system of its own, unmounted at the end.
class FullDisk : public JoinEndToEnd {
protected:
    void TearDown() override {
        if (mounted) ::umount(out.c_str());
    }

    // False (the test skips) where no file system can be mounted.
    bool Mount(std::uintmax_t bytes) {
        out = dir.MakeDir("out");
        std::string options = "size=" + std::to_string((bytes + 4095) / 4096 * 4) + "k";
        mounted = ::geteuid() == 0 && ::mount("tmpfs", out.c_str(), "tmpfs", 0, options.c_str()) == 0;
        return mounted;
    }

    std::vector<MadeSegment> Day(const std::string& folder, const std::string& hour, int count) {
        std::vector<MadeSegment> day;
        for (int i = 0; i < count; ++i) {
            std::string stamp = "20231005" + hour + std::to_string(i) + "000";
            day.push_back(Make(folder + "/" + stamp + "_" + stamp + ".mp4", {.size = "320x240"}));
        }
        return day;
    }

    static std::uintmax_t Bytes(const std::vector<MadeSegment>& segments) {
        std::uintmax_t total = 0;
        for (const MadeSegment& s : segments) total += fs::file_size(s.path);
        return total;
    }

    static std::map<std::string, std::string> Contents(const std::vector<MadeSegment>& segments) {
        std::map<std::string, std::string> contents;
        for (const MadeSegment& s : segments) contents[s.path] = ReadFile(s.path);
        return contents;
    }

    std::string out;
    bool mounted = false;
};

TEST_F(FullDisk, FirstJoinFailsWithoutPartialFileOrTouchedSource) {
    std::vector<MadeSegment> day = Day("in", "08", 3);
    if (!Mount(Bytes(day) / 2)) GTEST_SKIP() << "cannot mount a small tmpfs (needs root)";
    auto before = Contents(day);
    RunResult r = Run({"-d", "-o", out, dir / "in"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("- 合并失败！\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("- 正在删除源文件"), std::string::npos) << r.out;
    EXPECT_EQ(ListTree(out), (Paths{"2023-10"}));
    EXPECT_EQ(Contents(day), before);
}

TEST_F(FullDisk, SecondJoinFailsAndLeavesTheOutputAsItWas) {
    // Room for the first output and the working file of a later run, but
    // not for their extension as well.
    std::vector<MadeSegment> first = Day("in", "07", 1);
    std::vector<MadeSegment> later = Day("later", "09", 2);
    if (!Mount((Bytes(first) + Bytes(later)) * 3 / 2)) GTEST_SKIP() << "cannot mount a small tmpfs (needs root)";
    ASSERT_EQ(Run({"-d", "-o", out, dir / "in"}).status, 0);
    std::string target = out + "/2023-10/05.mkv";
    std::string old = ReadFile(target);
    ASSERT_FALSE(old.empty());

    auto before = Contents(later);
    RunResult r = Run({"-d", "-o", out, dir / "later"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("- 二次合并失败！\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("- 正在删除源文件"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(target), old);
    EXPECT_EQ(ListTree(out), (Paths{"2023-10", "2023-10/05.mkv", "2023-10/05.mkv.tmp"}));
    EXPECT_EQ(Contents(later), before);
}

}  // namespace
}  // namespace vorlimb::testing
