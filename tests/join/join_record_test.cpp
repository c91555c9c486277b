// The day file's record over several runs of the built tool: a recording
// that a day file holds already is cleaned up with its group and never
// appended again, whatever kept it from its clean-up before; the record
// survives a second join, either container, month files and a move.
#include <sys/stat.h>

#include <csignal>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/join/join_support.h"

namespace vorlimb::testing {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// A second join's seam costs a few tenths more; a recording twice, two
// seconds.
constexpr double kAppendSlack = 0.8;

class JoinRecord : public JoinEndToEnd {
protected:
    JoinRecord() : out(dir.MakeDir("out")) {
        day5 = {Make("in/20231005080000_20231005080200.mp4"),
                Make("in/20231005090000_20231005090200.mp4", {.video = "testsrc2"})};
        for (const MadeSegment& s : day5) card.push_back(ReadFile(s.path));
    }

    /// The names the record of a joined file lists, in order.
    static Paths RecordedNames(const std::string& path) {
        RunResult r = RunProgram("/usr/bin/ffprobe", {"-v", "error", "-show_entries", "format_tags=vorlimb_recordings",
                                                      "-of", "default=nw=1:nk=1", path});
        Paths names;
        size_t start = 0;
        while (start < r.out.size()) {
            size_t end = r.out.find('\n', start);
            std::string line = r.out.substr(start, end - start);
            size_t name = 0;
            for (int field = 0; field < 4 && name != std::string::npos; ++field) name = line.find(' ', name + 1);
            if (name != std::string::npos) names.push_back(line.substr(name + 1));
            start = end == std::string::npos ? r.out.size() : end + 1;
        }
        return names;
    }

    /// The card's files put back under their names, as a card copied again.
    void CopyCardAgain() {
        for (size_t i = 0; i < day5.size(); ++i) {
            dir.WriteFile(fs::relative(day5[i].path, dir.Path()).string(), card[i]);
            Backdate(day5[i].path);
        }
    }

    std::string AlreadyJoined() const {
        std::string lines;
        for (const MadeSegment& s : day5) lines += "  - 此录像已在合并文件中，不再合并：" + s.path + "\n";
        return lines;
    }

    std::string out;
    std::vector<std::string> card;
};

TEST_F(JoinRecord, ACardCopiedAgainIsCleanedUpAndNothingIsAppended) {
    for (bool remove : {true, false}) {
        SCOPED_TRACE(remove ? "-d" : "rename");
        const std::string target = out + "/2023-10/05.mkv";
        Paths args = remove ? Paths{"-d", "-o", out, dir / "in"} : Paths{"-o", out, dir / "in"};
        ASSERT_EQ(Run(args).status, 0);
        const std::string joined = ReadFile(target);
        EXPECT_EQ(RecordedNames(target),
                  (Paths{"20231005080000_20231005080200.mp4", "20231005090000_20231005090200.mp4"}));
        // Kept sources checked and put away by their user, then the card
        // copied into the folder again.
        for (const MadeSegment& s : day5) fs::remove(s.path + ".old");
        CopyCardAgain();

        RunResult r = Run(args);
        EXPECT_EQ(r.status, 0);
        const std::string cleanUp = remove ? "- 正在删除源文件\n" : "- 正在重命名源文件\n";
        std::string expected = AlreadyJoined() + cleanUp;
        for (const MadeSegment& s : day5) expected += "  - " + s.path + "\n";
        expected += remove ? "- 删除源文件完成！\n" : "- 重命名源文件完成！\n";
        EXPECT_TRUE(r.out.ends_with("[00002] " + day5[1].path + "\n" + expected)) << r.out;
        EXPECT_EQ(r.out.find("合并成功"), std::string::npos) << r.out;
        EXPECT_EQ(ReadFile(target), joined);
        for (const MadeSegment& s : day5) {
            EXPECT_FALSE(fs::exists(s.path)) << s.path;
            EXPECT_EQ(fs::exists(s.path + ".old"), !remove) << s.path;
        }
        fs::remove_all(out + "/2023-10");
        for (const MadeSegment& s : day5) fs::remove(s.path + ".old");
        CopyCardAgain();
    }
}

// Tried as a new user would: the camera folder does not let the tool
// rename, the user then makes it writable as the README says.
TEST_F(JoinRecord, ACleanUpThatFailedOnceIsFinishedWithoutAppendingTwice) {
    if (!CanUseTestUser()) GTEST_SKIP() << "root that cannot drop to the unprivileged test user";
    dir.GiveToTestUser();
    const std::string in = dir / "in";
    const std::string target = out + "/2023-10/05.mkv";
    ASSERT_EQ(::chmod(in.c_str(), 0555), 0);
    RunOptions options;
    options.cwd = work;
    options.env = {{"TZ", "UTC"}, {"PATH", SystemPath()}};
    options.asTestUser = true;
    RunResult first = RunTool({"-o", out, in}, options);
    EXPECT_NE(first.out.find("  - 重命名失败："), std::string::npos) << first.out;
    EXPECT_NEAR(ProbeDuration(target), Sum(day5), kSeamSlack);

    ASSERT_EQ(::chmod(in.c_str(), 0755), 0);
    for (int night = 2; night <= 3; ++night) {
        SCOPED_TRACE(night);
        RunResult r = RunTool({"-o", out, in}, options);
        EXPECT_EQ(r.status, 0) << r.err;
        if (night == 2) {
            EXPECT_TRUE(r.out.ends_with(AlreadyJoined() + "- 正在重命名源文件\n  - " + day5[0].path + "\n  - " +
                                        day5[1].path + "\n- 重命名源文件完成！\n"))
                << r.out;
        }
        EXPECT_NEAR(ProbeDuration(target), Sum(day5), kSeamSlack);
        for (const MadeSegment& s : day5) EXPECT_TRUE(fs::exists(s.path + ".old")) << s.path;
    }
}

// Each morning a new segment, each night appended with the record carried
// over: by either container, month files, and after the day file moved.
TEST_F(JoinRecord, TheRecordSurvivesASecondJoinInEveryKindOfOutput) {
    struct Case {
        const char* what;
        Paths options;
        std::string target;  // below the output folder
    } cases[] = {
        {"day, mkv", {}, "2023-10/05.mkv"},
        {"day, mp4", {"-t", "mp4"}, "2023-10/05.mp4"},
        {"month", {"-gm"}, "2023-10.mkv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string moved = dir.MakeDir(std::string("moved-") + c.target.substr(c.target.size() - 3));
        Paths args = c.options;
        args.insert(args.end(), {"-d", "-o", out, dir / "in"});
        fs::remove(day5[1].path);
        ASSERT_EQ(Run(args).status, 0);
        CopyCardAgain();  // the first one again, and the second, new
        RunResult r = Run(args);
        EXPECT_NE(StripProgress(r.out).find("  - 此录像已在合并文件中，不再合并：" + day5[0].path +
                                            "\n- 合并成功！\n- 已存在原始合并文件，二次合并！\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(RecordedNames(out + "/" + c.target),
                  (Paths{"20231005080000_20231005080200.mp4", "20231005090000_20231005090200.mp4"}));
        EXPECT_NEAR(ProbeDuration(out + "/" + c.target), Sum(day5), kAppendSlack);

        // Moved elsewhere, the file still knows what it holds.
        const std::string there = moved + "/" + c.target;
        fs::create_directories(fs::path(there).parent_path());
        fs::rename(out + "/" + c.target, there);
        CopyCardAgain();
        args[args.size() - 2] = moved;
        r = Run(args);
        EXPECT_NE(r.out.find(AlreadyJoined() + "- 正在删除源文件\n"), std::string::npos) << r.out;
        EXPECT_NEAR(ProbeDuration(there), Sum(day5), kAppendSlack);
        fs::remove_all(out);
        fs::create_directories(out);
        CopyCardAgain();
    }
}

// Killed after the day file took its name and before any source was
// cleaned up (held at the day file's flush): the next run finds every
// source in the day file and only cleans them up.
TEST_F(JoinRecord, AKillBetweenTheReplaceAndTheCleanUpAppendsNothingTwice) {
    const std::string gate = dir.MakeDir("gate");
    const std::string target = out + "/2023-10/05.mkv";
    RunOptions options;
    options.cwd = work;
    options.env = {{"TZ", "UTC"},
                   {"LC_ALL", "C.UTF-8"},
                   {"PATH", SystemPath()},
                   {"VORLIMB_GATE_DIR", gate},
                   {"VORLIMB_GATE_AT", "3"}};  // the day file's flush before the clean-up
    PreloadIntoTool(options, {VORLIMB_FSYNC_GATE});
    bool held = false;
    options.whileRunning = [&](int pid) {
        held = WaitForPath(gate + "/flushing");
        ::kill(pid, SIGKILL);
    };
    RunResult killed = RunTool({"-d", "-o", out, dir / "in"}, options);
    ASSERT_TRUE(held) << killed.out;
    EXPECT_EQ(killed.status, 128 + SIGKILL);
    for (const MadeSegment& s : day5) ASSERT_TRUE(fs::exists(s.path)) << s.path;
    const std::string joined = ReadFile(target);

    RunResult next = Run({"-d", "-o", out, dir / "in"});
    EXPECT_TRUE(next.out.ends_with(AlreadyJoined() + "- 正在删除源文件\n  - " + day5[0].path + "\n  - " + day5[1].path +
                                   "\n- 删除源文件完成！\n"))
        << next.out;
    EXPECT_EQ(ReadFile(target), joined);
    EXPECT_EQ(RecordedNames(target), (Paths{"20231005080000_20231005080200.mp4", "20231005090000_20231005090200.mp4"}));
    for (const MadeSegment& s : day5) EXPECT_FALSE(fs::exists(s.path)) << s.path;
}

// The user cuts the day file with a program that keeps its tags, then the
// card is copied in again: the record no longer tells what the file holds,
// so the recordings are appended again rather than deleted unjoined.
TEST_F(JoinRecord, ARecordOfADayFileCutSinceIsNotTrusted) {
    for (const char* type : {"mkv", "mp4"}) {
        SCOPED_TRACE(type);
        const std::string target = out + "/2023-10/05." + type;
        const Paths args{"-d", "-t", type, "-o", out, dir / "in"};
        ASSERT_EQ(Run(args).status, 0);
        const std::string cut = target + ".cut." + type;
        // MP4 keeps a tag of its own only when asked to.
        Paths cutArgs{"-v", "error", "-i", target, "-t", "1", "-c", "copy", "-movflags", "+use_metadata_tags", cut};
        ASSERT_EQ(RunProgram("/usr/bin/ffmpeg", cutArgs).status, 0);
        fs::rename(cut, target);
        ASSERT_FALSE(RecordedNames(target).empty());  // the tag came along
        CopyCardAgain();

        RunResult r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("此录像已在合并文件中"), std::string::npos) << r.out;
        EXPECT_GE(ProbeDuration(target), Sum(day5) - kSeamSlack);
        fs::remove_all(out);
        fs::create_directories(out);
        CopyCardAgain();
    }
}

// A card copied into two folders: one recording reached twice in one day,
// under one name, is joined once and both copies are cleaned up.
TEST_F(JoinRecord, ACopyReachedTwiceInOneDayIsJoinedOnce) {
    const std::string copy = dir.WriteFile("in/again/20231005080000_20231005080200.mp4", card[0]);
    RunResult r = Run({"-d", "-o", out, dir / "in"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  - 此录像已在合并文件中，不再合并：" + copy + "\n"), std::string::npos) << r.out;
    EXPECT_NEAR(ProbeDuration(out + "/2023-10/05.mkv"), Sum(day5), kSeamSlack);
    EXPECT_EQ(RecordedNames(out + "/2023-10/05.mkv"),
              (Paths{"20231005080000_20231005080200.mp4", "20231005090000_20231005090200.mp4"}));
    EXPECT_FALSE(fs::exists(copy));
    for (const MadeSegment& s : day5) EXPECT_FALSE(fs::exists(s.path)) << s.path;
}

// Two cameras whose samples all have one size (raw pictures, PCM sound)
// write two recordings under one name that share start, size and what the
// fingerprint reads; they differ further into the pictures. Both are joined.
TEST_F(JoinRecord, TwoRecordingsAlikeInEntryButNotInBytesAreBothJoined) {
    Paths made;
    for (const char* video :
         {"color=c=red:s=160x120:r=10:d=2", "color=c=red:s=160x120:r=10:d=2,drawbox=y=60:h=60:color=blue:t=fill"}) {
        const std::string path = dir / ("cams/" + std::to_string(made.size()) + "/20231007080000_20231007080200.mp4");
        fs::create_directories(fs::path(path).parent_path());
        RunResult r =
            RunProgram("/usr/bin/ffmpeg", {"-v",      "error", "-f",        "lavfi",    "-i",
                                           video,     "-f",    "lavfi",     "-i",       "anullsrc=r=8000:cl=mono",
                                           "-t",      "2",     "-c:v",      "rawvideo", "-pix_fmt",
                                           "uyvy422", "-c:a",  "pcm_s16le", "-f",       "mov",
                                           path});
        ASSERT_EQ(r.status, 0) << r.err;
        Backdate(path);
        made.push_back(path);
    }
    ASSERT_EQ(fs::file_size(made[0]), fs::file_size(made[1]));
    RunResult r = Run({"-d", "-o", out, dir / "cams"});
    EXPECT_EQ(r.out.find("此录像已在合并文件中"), std::string::npos) << r.out;
    EXPECT_NEAR(ProbeDuration(out + "/2023-10/07.mkv"), 4.0, kSeamSlack);
}

}  // namespace
}  // namespace vorlimb::testing
