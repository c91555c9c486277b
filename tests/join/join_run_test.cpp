// One group's way through the join, with a stand-in join that concatenates
// text files, so that what each outcome leaves on disk and prints shows
// without a transcoder.
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "join/join_run.h"
#include "join/join_worker.h"
#include "platform/folder_lock.h"
#include "platform/path.h"
#include "tests/support/failing_file_operations.h"
#include "tests/support/test_support.h"

namespace vorlimb::testing {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

class JoinGroupTest : public ::testing::Test {
protected:
    // Only the `in` folder exists after this: `out` is left for the join to create, so a test that
    // needs a target already there writes it itself. The name format holds no date, so the
    // target's path stays the same whatever key the group has.
    void SetUp() override {
        worker.OutputDirectory = dir / "out";
        worker.NameFormat = "target";
        target = dir / "out/target.mkv";
        a = dir.WriteFile("in/a.mp4", "A");
        b = dir.WriteFile("in/b.mp4", "B");
    }

    // Joins like CombineAsync promises to: the output holds the sources in
    // order, or is gone on failure. Call number `failOn` fails.
    CombineFunction Combine() {
        // The lambda holds `this` and no copies, so it sees the fields as they stand at the time
        // of each join. A worker built from it must not outlive the fixture.
        return [this](const Paths& sources, const std::string& output, bool allowAudioTranscode) {
            // The call is noted before the hook and the failure check run. During the first join
            // `calls.size()` is therefore already 1, which is the number that `failOn` and the
            // hooks count by.
            calls.push_back({sources, output, allowAudioTranscode});
            if (duringJoin) duringJoin();
            // With `failOn` at 1 and `thenFailure` set, call 1 answers `failWith`, call 2 answers
            // `*thenFailure`, and call 3 would succeed. With `failOn` at 0 and no `thenFailure` no
            // call fails, as the count is at least 1 here.
            if (static_cast<int>(calls.size()) == failOn ||
                (static_cast<int>(calls.size()) == failOn + 1 && thenFailure)) {
                // This has to come before the partial output is written: the second failure leaves
                // no file behind, even with `leaveOutputOnFailure` set.
                if (static_cast<int>(calls.size()) == failOn + 1) return *thenFailure;
                // `output` is a full path while the test folder's WriteFile takes one below that
                // folder, so it is made relative first.
                if (leaveOutputOnFailure) dir.WriteFile(fs::relative(output, dir.Path()).string(), "partial");
                // Tests that leave `failWith` untouched count on a default outcome being a failure
                // that names no fault, which prints the failure line alone.
                return failWith;
            }
            std::string joined;
            // The output's bytes tell both which sources went in and in what order: "A" and "B"
            // give "AB", and a second join of a target "OLD" with that gives "OLDAB".
            for (const std::string& source : sources) joined += ReadFile(source);
            dir.WriteFile(fs::relative(output, dir.Path()).string(), joined);
            return CombineOutcome{true, false, {}};
        };
    }

    // Every file a picture stream of one kind, as the media readers would
    // state a camera's segments: the stand-in sources are not video.
    static HeaderFunction Headers() {
        // Gives one header for each path asked about, all equal, so that no source is set apart
        // from its group by its streams or its length. A test about differing streams would need
        // another function here.
        return [](const Paths& paths) {
            media::StreamLayout video;
            video.kind = media::StreamKind::Video;
            video.codec = "h264";
            media::MediaHeader header;
            header.seconds = 1.0;
            header.streams = media::StreamLayouts{video};
            return std::vector<media::MediaHeader>(paths.size(), header);
        };
    }

    // Reads `a` and `b` at the time of the call, so a test that writes its sources anew and
    // assigns both fields gets the new paths.
    std::string Run() { return Run({a, b}); }

    // An exception from JoinGroup would leave the capture of stdout open. The test whose rows end
    // the run that way therefore captures by itself and catches the exception before it reads the
    // text.
    std::string Run(const Paths& list) {
        ::testing::internal::CaptureStdout();
        // The key does not reach the target's name here. It shows in the line about a folder that
        // cannot be created, which starts with "1036101 =>".
        JoinGroup(worker, RecordingGroup{1036101, list});
        return ::testing::internal::GetCapturedStdout();
    }

    std::string Header() { return Header({a, b}); }

    // Lists every source handed to the group, also those left out later, because the list is
    // printed before any line about a skipped source. It reads `target`, so a test that changes
    // the target's path must do so before calling this.
    std::string Header(const Paths& list) {
        std::string header =
            "=> 初次合并，目标路径：" + target + "\n=> 包含 " + std::to_string(list.size()) + " 视频：\n";
        for (size_t i = 0; i < list.size(); ++i) header += "  [" + FormatListPosition(i + 1) + "] " + list[i] + "\n";
        return header;
    }

    // What one join was asked to do, in the order of the parameters, so that tests can check the
    // working file's name and the audio permission and not just the result.
    struct Call {
        Paths sources;
        std::string output;
        bool allowAudioTranscode;
    };

    // Members are built in the order they stand in. `dir` and `files` come before `worker`, whose
    // construction is handed `files`; hooks that a test later sets on `files` act on the worker
    // that already exists.
    TempDir dir;
    FailingFileOperations files;
    // Combine() runs here before `calls`, `failOn` and the other fields below are built. That
    // works because it merely captures `this`; reading one of them outside the lambda would touch
    // an object not yet constructed.
    JoinWorker worker{files, Combine(), Headers()};
    std::string target, a, b;
    std::vector<Call> calls;
    // Counts from 1 over all joins since `calls` was last cleared, so a test that loops over cases
    // has to clear `calls` for each one. 0 means that no join fails.
    int failOn = 0;
    CombineOutcome failWith;                    ///< what join number `failOn` answers
    std::optional<CombineOutcome> thenFailure;  ///< when given, what the join after it answers
    // Makes the failing join write "partial" to its output first, so that a test can see whether
    // the caller removes it.
    bool leaveOutputOnFailure = false;
    std::function<void()> duringJoin;  ///< runs inside every join
};

// Without a target the group needs a single join. The result is written under the ".tmp" name and
// takes the target's name afterwards, so a half-written file does not stand under the final name.
TEST_F(JoinGroupTest, FirstJoinBecomesTheTargetAndSourcesAreRenamed) {
    // clang-format off
    EXPECT_EQ(Run(), Header() +
                         "- 合并成功！\n"
                         "- 正在重命名源文件\n"
                         "  - " + a + "\n"
                         "  - " + b + "\n"
                         "- 重命名源文件完成！\n");
    // clang-format on
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].sources, (Paths{a, b}));
    EXPECT_EQ(calls[0].output, target + ".tmp");
    // Audio may be transcoded in the join of the camera's own files. The second join, which
    // appends to a target, is asked not to, as the next test checks.
    EXPECT_TRUE(calls[0].allowAudioTranscode);
    EXPECT_EQ(ReadFile(target), "AB");
    // The whole tree is compared and not just the target, so a working file left behind fails the
    // test too.
    EXPECT_EQ(ListTree(dir.Path()), (Paths{"in", "in/a.mp4.old", "in/b.mp4.old", "out", "out/target.mkv"}));
}

// With a target in place there are two joins: the group into ".tmp", then the target and ".tmp"
// into ".tmp.swp", which finally replaces the target. The target is a source of the second join
// and so cannot be its output as well.
TEST_F(JoinGroupTest, SecondJoinAppendsToTheExistingTargetAndSourcesAreDeleted) {
    worker.DeleteSources = true;
    dir.WriteFile("out/target.mkv", "OLD");
    // clang-format off
    EXPECT_EQ(Run(), Header() +
                         "- 合并成功！\n"
                         "- 已存在原始合并文件，二次合并！\n"
                         "- 二次合并完成！\n"
                         "- 正在删除源文件\n"
                         "  - " + a + "\n"
                         "  - " + b + "\n"
                         "- 删除源文件完成！\n");
    // clang-format on
    ASSERT_EQ(calls.size(), 2u);
    // The old target goes first: the order of the sources is the order of the pictures, and the
    // other way round would give "ABOLD".
    EXPECT_EQ(calls[1].sources, (Paths{target, target + ".tmp"}));
    EXPECT_EQ(calls[1].output, target + ".tmp.swp");
    EXPECT_FALSE(calls[1].allowAudioTranscode);
    EXPECT_EQ(ReadFile(target), "OLDAB");
    EXPECT_EQ(ListTree(dir.Path()), (Paths{"in", "out", "out/target.mkv"}));
}

// A first join that fails in one source it names: that source keeps its name
// and bytes and the rest joins in a second attempt; once only, and never for
// a fault of the output or a file that is not a source.
TEST_F(JoinGroupTest, AFirstJoinThatFailsInOneNamedSourceJoinsTheRestWithoutIt) {
    const std::string c = dir.WriteFile("in/c.mp4", "C");
    const std::string header = Header({a, b, c});
    // Builds a failed outcome with one fault that names `input`. Whether that path belongs to the
    // group decides if the rest is tried again.
    auto named = [](CombineFault fault, const std::string& input) {
        return CombineOutcome{false, false, {{fault, input, "Invalid data found when processing input"}}};
    };
    const std::string cutB =
        "  - 源文件不完整（转码程序读取时出错：Invalid data found when processing input），不合并此文件：" + b + "\n";
    const std::string joinedAC =
        "- 合并成功！\n- 正在重命名源文件\n  - " + a + "\n  - " + c + "\n- 重命名源文件完成！\n";
    struct Case {
        const char* what;
        CombineOutcome failure;
        std::optional<CombineOutcome> thenFailure;
        std::string lines;
    };
    const Case cases[] = {
        {"cut short", named(CombineFault::SourceReadError, b), std::nullopt, cutB + joinedAC},
        {"not opened", named(CombineFault::SourceNotOpened, b), std::nullopt,
         "  - 转码程序无法打开源文件，不合并此文件：" + b + "\n" + joinedAC},
        {"the rest fails in another", named(CombineFault::SourceReadError, b), named(CombineFault::SourceReadError, c),
         cutB + "- 错误：转码程序读取此源文件时出错（Invalid data found when processing input）：" + c +
             "\n- 合并失败！\n"},
        {"a fault of the output", CombineOutcome{false, false, {{CombineFault::DiskFull, "", {}}}}, std::nullopt,
         "- 错误：磁盘空间不足，合并结果无法写完\n- 合并失败！\n"},
        {"no source of the group", named(CombineFault::SourceNotOpened, dir / "elsewhere.mp4"), std::nullopt,
         "- 错误：无法打开源文件：" + dir / "elsewhere.mp4" + "\n- 合并失败！\n"},
    };
    failOn = 1;
    for (const Case& one : cases) {
        SCOPED_TRACE(one.what);
        // Undoes the renames of the row before. The check for ".old" is needed because failed rows
        // rename nothing and b keeps its name in all of them.
        for (const std::string& path : {a, b, c}) {
            if (fs::exists(path + ".old")) fs::rename(path + ".old", path);
        }
        // A target left by an earlier row would turn the next one into an append, with a second
        // join and other lines.
        fs::remove_all(dir / "out");
        // `failOn` stays at 1 for all rows, so the count has to start afresh or no later row would
        // fail its first join.
        calls.clear();
        failWith = one.failure;
        thenFailure = one.thenFailure;
        EXPECT_EQ(Run({a, b, c}), header + one.lines);
        EXPECT_EQ(ReadFile(b), "B");
        // The last line expected decides which state on disk is checked: after a failure all three
        // sources keep their names and there is no target, otherwise a and c are joined and set
        // aside.
        if (one.lines.ends_with("- 合并失败！\n")) {
            EXPECT_EQ(ListTree(dir / "in"), (Paths{"a.mp4", "b.mp4", "c.mp4"}));
            EXPECT_FALSE(fs::exists(target));
        } else {
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[1].sources, (Paths{a, c}));
            EXPECT_EQ(ReadFile(target), "AC");
            EXPECT_EQ(ListTree(dir / "in"), (Paths{"a.mp4.old", "b.mp4", "c.mp4.old"}));
        }
    }
}

// The target exists here, yet the failure comes in the first join, before the target is read or
// written. The "partial" working file has to go and "OLD" has to stay.
TEST_F(JoinGroupTest, FailedFirstJoinRemovesItsWorkingFileAndTouchesNothing) {
    failOn = 1;
    leaveOutputOnFailure = true;
    dir.WriteFile("out/target.mkv", "OLD");
    EXPECT_EQ(Run(), Header() + "- 合并失败！\n");
    EXPECT_EQ(ReadFile(target), "OLD");
    EXPECT_EQ(ListTree(dir.Path()), (Paths{"in", "in/a.mp4", "in/b.mp4", "out", "out/target.mkv"}));
}

// By the time the second join fails, ".tmp" already holds the whole group as "AB". It stays on
// disk, and the sources keep their names as well, since the target does not hold their recordings.
TEST_F(JoinGroupTest, FailedSecondJoinKeepsTargetWorkingFileAndSources) {
    failOn = 2;
    dir.WriteFile("out/target.mkv", "OLD");
    EXPECT_EQ(Run(), Header() +
                         "- 合并成功！\n"
                         "- 已存在原始合并文件，二次合并！\n"
                         "- 二次合并失败！\n");
    EXPECT_EQ(ReadFile(target), "OLD");
    EXPECT_EQ(ReadFile(target + ".tmp"), "AB");
    EXPECT_EQ(ListTree(dir.Path()),
              (Paths{"in", "in/a.mp4", "in/b.mp4", "out", "out/target.mkv", "out/target.mkv.tmp"}));
}

TEST_F(JoinGroupTest, FolderThatCannotBeCreatedSkipsTheGroupWithItsKey) {
    // The name needs a folder `2023-10`, and a plain file of that name stands in its place.
    // Folders are made before any join, so the failure costs no join and leaves no working file.
    worker.NameFormat = std::string("2023-10") + platform::kDirectorySeparator + "05";
    dir.WriteFile("out/2023-10", "a file in the folder's place");
    // Set before Header() is called, which prints this path.
    target = dir / "out/2023-10/05.mkv";
    EXPECT_EQ(Run(), Header() + "1036101 => 创建文件夹失败：File exists\n");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(ListTree(dir.Path()), (Paths{"in", "in/a.mp4", "in/b.mp4", "out", "out/2023-10"}));
}

// `out`, `x` and `y` are all missing, so the whole chain has to be created and not just the last
// folder.
TEST_F(JoinGroupTest, MissingFoldersAboveTheTargetAreCreated) {
    worker.NameFormat = "x/y/target";
    target = dir / "out/x/y/target.mkv";
    Run();
    EXPECT_EQ(ReadFile(target), "AB");
}

TEST_F(JoinGroupTest, ASourceThatChangesDuringTheJoinStaysAndTheOutputGoes) {
    struct Case {
        const char* what;
        bool targetExists;
        std::function<void()> change;
        std::string changed;
    };
    // Appending takes a from one byte to two while the join is running, as a camera that is still
    // recording would.
    auto grow = [this] { std::ofstream(a, std::ios::app) << "+"; };
    // Same size, other file: only the identity tells.
    auto replace = [this] {
        // "C" is as long as "B", so a check of the size alone would miss the change. The rename
        // puts a new file under b's name.
        dir.WriteFile("in/new", "C");
        fs::rename(dir / "in/new", b);
    };
    // The append row differs from the others in what must survive: the old target stays as "OLD",
    // while in the rows without one the output folder ends up empty.
    for (const Case& c : std::vector<Case>{{"still written", false, grow, a},
                                           {"replaced", false, replace, b},
                                           {"replaced, appending", true, replace, b}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "out");
        dir.WriteFile("in/a.mp4", "A");
        dir.WriteFile("in/b.mp4", "B");
        if (c.targetExists) dir.WriteFile("out/target.mkv", "OLD");
        calls.clear();
        duringJoin = [&] {
            // The change is made in the first join alone. In the append row the second join still
            // runs and reports success, and the change is noticed before the target is replaced,
            // which is why both lines come before the failure.
            if (calls.size() == 1) c.change();
        };
        // Deletion is switched on to make the rule strict: had the change gone unnoticed, the
        // sources would be gone and not merely renamed.
        worker.DeleteSources = true;
        EXPECT_EQ(Run(), Header() + "- 合并成功！\n" +
                             (c.targetExists ? "- 已存在原始合并文件，二次合并！\n- 二次合并完成！\n" : "") +
                             "- 合并失败：源文件在合并期间被改动，保留所有源文件：" + c.changed + "\n");
        EXPECT_EQ(ListTree(dir / "out"), c.targetExists ? Paths{"target.mkv"} : Paths{});
        if (c.targetExists) {
            EXPECT_EQ(ReadFile(target), "OLD");
        }
        EXPECT_EQ(ListTree(dir / "in"), (Paths{"a.mp4", "b.mp4"}));
    }
}

TEST_F(JoinGroupTest, AnOutputThatIsAlsoASourceFailsTheGroupBeforeAnyJoin) {
    struct Case {
        const char* what;
        // Runs after `out` has been emptied, so each row lays down the files it needs and returns
        // the path exactly as the group will list it.
        std::function<std::string()> make;  // gives the extra source
    };
    for (const Case& c : std::vector<Case>{
             {"the target by name", [this] { return dir.WriteFile("out/target.mkv", "OLD"); }},
             {"the target by another way to it",
              [this] {
                  // The path has other text but leads to the same file, so comparing the strings
                  // would not find the clash.
                  dir.WriteFile("out/target.mkv", "OLD");
                  return dir / "in/../out/./target.mkv";
              }},
             {"a working file left by a failed run", [this] { return dir.WriteFile("out/target.mkv.tmp", "PARTIAL"); }},
             {"a link to the target", [this] {
                  // A hard link is a second name for one file, in another folder. No tidying of
                  // the path reveals it; the file's identity has to be compared.
                  dir.WriteFile("out/target.mkv", "OLD");
                  fs::create_hard_link(target, dir / "in/c.mp4");
                  return dir / "in/c.mp4";
              }}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "out");
        // Takes away the link of an earlier run of the loop body. Removing a file that is not
        // there is no error.
        fs::remove(dir / "in/c.mp4");
        std::string extra = c.make();
        calls.clear();
        worker.DeleteSources = true;
        // The extra source stands between two ordinary ones, so the check has to cover the whole
        // list and not just its first or last entry.
        Paths list{a, extra, b};
        EXPECT_EQ(Run(list), Header(list) + "- 错误：输出文件也是本组的源文件，不合并：" + extra + "\n");
        EXPECT_TRUE(calls.empty());
        // With deletion switched on, the refusal must come before any clean-up: the two ordinary
        // sources and the clashing one all stay.
        EXPECT_TRUE(fs::exists(a) && fs::exists(b) && fs::exists(extra));
    }
}

TEST_F(JoinGroupTest, SourcesThatAreNoLongerRegularFilesAreLeftOut) {
    // This path is never created, which stands for a source that vanished after the search had
    // listed it.
    Paths list{a, dir / "in/gone.mp4"};
#ifndef _WIN32
    // Opening a pipe for reading normally blocks until someone writes to it, so the tool has to
    // recognise it by its type and not by trying to read it.
    std::string fifo = dir / "in/fifo.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    list.push_back(fifo);
#endif
    list.push_back(b);
    std::string expected = Header(list);
    // Skips the first and the last entry, a and b, which are joined. Everything between them is
    // expected to be left out, one line each, in the order of the list.
    for (size_t i = 1; i + 1 < list.size(); ++i)
        expected += "  - 源文件已不存在或不是普通文件，跳过：" + list[i] + "\n";
    // clang-format off
    EXPECT_EQ(Run(list), expected +
                             "- 合并成功！\n"
                             "- 正在重命名源文件\n"
                             "  - " + a + "\n"
                             "  - " + b + "\n"
                             "- 重命名源文件完成！\n");
    // clang-format on
    EXPECT_EQ(ReadFile(target), "AB");

    // By now a and b are set aside and the target exists. A group with nothing left to join ends
    // with its own line and without a join, so the target is not rewritten.
    EXPECT_EQ(Run({list[1]}), Header({list[1]}) + "  - 源文件已不存在或不是普通文件，跳过：" + list[1] +
                                  "\n- 没有可合并的源文件，跳过本组\n");
}

// The judgement made before the day's folder exists is made again under its
// lock when a source changed meanwhile (another run joined it), and only
// then: the lines are those of the judgement that stands.
TEST_F(JoinGroupTest, ASourceTakenBeforeTheFolderIsMadeIsJudgedAgainUnderTheLock) {
    // The hook runs just before `out` is created, which lies after the first look at the sources
    // and before the lock. It moves a away as another run's clean-up would.
    files.Before(FailingFileOperations::Call::CreateDirectories, dir / "out", [&] { fs::rename(a, a + ".old"); });
    // clang-format off
    EXPECT_EQ(Run(), Header() +
                         "  - 源文件已不存在或不是普通文件，跳过：" + a + "\n"
                         "- 合并成功！\n"
                         "- 正在重命名源文件\n"
                         "  - " + b + "\n"
                         "- 重命名源文件完成！\n");
    // clang-format on
    EXPECT_EQ(ReadFile(target), "B");
    // One join, of b alone: the first judgement, which still counted a in, led to no join of its
    // own.
    EXPECT_EQ(calls.size(), 1u);
}

// A source that may still be written is left for a later run, with a line
// that says why: modified a moment ago, or, by a clock ahead of this
// machine's, later than now. The rest of the group is joined.
TEST_F(JoinGroupTest, ASourceThatMayStillBeWrittenIsLeftForALaterRun) {
    using std::chrono::seconds;
    const std::string writing = "  - 源文件仍在写入，留待下次合并：";
    const std::string ahead = "  - 源文件的修改时间晚于本机时钟，留待下次合并：";
    struct Case {
        const char* what;
        std::optional<seconds> aModified, bModified;  // from now; none: an hour back
        std::string lines;
        std::string joined;
    };
    // The two rows around the settle time stand five seconds to either side of it. The one just
    // within it stays so as long as less than five seconds pass between setting the time and
    // judging it, which leaves room for a slow machine.
    const std::vector<Case> cases{
        {"modified ten seconds ago", std::nullopt, seconds(-10), writing + b + "\n", "A"},
        {"modified just within the settle time", std::nullopt, -kSettleTime + seconds(5), writing + b + "\n", "A"},
        {"modified by a clock an hour ahead", std::nullopt, seconds(3600), ahead + b + "\n", "A"},
        {"both, in the group's order", seconds(3600), seconds(-1), ahead + a + "\n" + writing + b + "\n", ""},
        {"settled a moment ago", -kSettleTime - seconds(5), std::nullopt, "", "AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "in");
        fs::remove_all(dir / "out");
        a = dir.WriteFile("in/a.mp4", "A");
        b = dir.WriteFile("in/b.mp4", "B");
        // Taken anew for each row, so that the time spent on earlier rows does not age the files
        // of this one.
        const auto now = fs::file_time_type::clock::now();
        if (c.aModified) fs::last_write_time(a, now + *c.aModified);
        if (c.bModified) fs::last_write_time(b, now + *c.bModified);
        // The ending when nothing may be joined. It is replaced below if the row expects a join,
        // whose clean-up lists just the sources that went in.
        std::string rest = "- 没有可合并的源文件，跳过本组\n";
        if (!c.joined.empty()) {
            rest = "- 合并成功！\n- 正在重命名源文件\n";
            for (const std::string& source : c.joined == "AB" ? Paths{a, b} : Paths{a}) rest += "  - " + source + "\n";
            rest += "- 重命名源文件完成！\n";
        }
        EXPECT_EQ(Run(), Header() + c.lines + rest);
        if (!c.joined.empty()) {
            EXPECT_EQ(ReadFile(target), c.joined);
        }
        // The clean-up renames b only if it was joined. A source left for later must keep its name
        // so that the next run finds it.
        EXPECT_EQ(fs::exists(b), c.joined != "AB");
    }
}

// A file that takes a working file's name, or the target's just after the
// move, is never cleaned up after as if it held the group: every source
// stays, and so does what is on disk. Another's file renamed onto the
// second working file in the very moment before the replace never takes
// the day file's place.
TEST_F(JoinGroupTest, AWorkingFileReplacedOnTheWayKeepsEverySource) {
    using Op = FailingFileOperations::Call;
    struct Case {
        const char* what;
        std::string replaced;  // below the test folder
        // With 1 the first question about the file gets the true answer and later ones see another
        // file, so the swap falls between two checks. With 0 already the first answer is about
        // another file.
        int answered;          // questions about it answered as it stands
        bool targetExists;     // holding "OLD"
        std::string tail;
        Paths left;
        std::string targetHolds;
        // The other rows only change the answers about a file. A row that sets this makes a real
        // rename, so what lies on disk afterwards can be checked as well.
        std::optional<Op> renamedOntoBefore = std::nullopt;  // a real file "THEIRS", just before this call
    };
    const std::string joined = "- 合并成功！\n";
    const std::string appended = joined + "- 已存在原始合并文件，二次合并！\n- 二次合并完成！\n";
    const std::string replaced = "- 合并失败：工作文件已被替换：";
    // In the last row the replace swaps the two names, so "THEIRS" briefly stands as the target.
    // It is found out and swapped back: the target holds "OLD" again and "THEIRS" is back under
    // ".tmp.swp". The ".tmp" file stays too.
    const std::vector<Case> cases{
        {"the first working file before it takes the target's name",
         "out/target.mkv.tmp",
         1,
         false,
         joined + replaced + dir / "out/target.mkv.tmp" + "\n",
         {"in", "in/a.mp4", "in/b.mp4", "out", "out/target.mkv.tmp"},
         ""},
        {"the target just after the first working file took its name",
         "out/target.mkv",
         0,
         false,
         joined + replaced + target + "\n",
         {"in", "in/a.mp4", "in/b.mp4", "out", "out/target.mkv"},
         "AB"},
        {"the second working file before it takes the target's place",
         "out/target.mkv.tmp.swp",
         1,
         true,
         appended + replaced + dir / "out/target.mkv.tmp.swp" + "\n",
         {"in", "in/a.mp4", "in/b.mp4", "out", "out/target.mkv", "out/target.mkv.tmp", "out/target.mkv.tmp.swp"},
         "OLD"},
        {"another's file renamed onto the second working file just before the replace",
         "out/target.mkv.tmp.swp",
         0,
         true,
         appended + replaced + target + "\n",
         {"in", "in/a.mp4", "in/b.mp4", "out", "out/target.mkv", "out/target.mkv.tmp", "out/target.mkv.tmp.swp"},
         "OLD",
         Op::MoveReplacing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "out");
        if (c.targetExists) dir.WriteFile("out/target.mkv", "OLD");
        // A new double for each row, so that no hook or false answer of an earlier row is still in
        // force.
        FailingFileOperations replacing;
        if (c.renamedOntoBefore) {
            // Windows cannot swap two names: the replace takes what it finds
            // (the last row, so that the others have run).
            if (platform::kIsWindows) GTEST_SKIP() << "needs a replace that swaps the two names";
            replacing.Before(*c.renamedOntoBefore, dir / c.replaced, [&] {
                dir.WriteFile("theirs", "THEIRS");
                fs::rename(dir / "theirs", dir / c.replaced);
            });
        } else {
            replacing.Replace(dir / c.replaced, c.answered);
        }
        // The fixture's worker is tied to `files`, so a second one is built around this row's
        // double and given the same folder and name. Its joins still go through the fixture's
        // fields.
        JoinWorker run{replacing, Combine(), Headers()};
        run.OutputDirectory = worker.OutputDirectory;
        run.NameFormat = worker.NameFormat;
        ::testing::internal::CaptureStdout();
        JoinGroup(run, RecordingGroup{1036101, {a, b}});
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), Header() + c.tail);
        // The sources are listed under their own names in every row, which is also why the loop
        // does not have to write them again.
        EXPECT_EQ(ListTree(dir.Path()), c.left);
        if (!c.targetHolds.empty()) {
            EXPECT_EQ(ReadFile(target), c.targetHolds);
        }
        if (c.renamedOntoBefore) {
            EXPECT_EQ(ReadFile(dir / c.replaced), "THEIRS");
        }
    }
}

// Every file-system failure of a group's way, made by the test double:
// what the run prints, whether the failure ends the run, and what is left.
TEST_F(JoinGroupTest, EachFileFailureKeepsEveryRecordingThatIsNotSafelyInTheTarget) {
    using Op = FailingFileOperations::Call;
    struct Case {
        const char* what;
        Op call;
        // For a source being deleted this is the name it bears at that moment,
        // "in/a.mp4.vorlimb-deleting": it is moved there first and put back under its own name if
        // the removal fails.
        std::string path;  // the failing call's first path, below the test folder
        // Stays 0 in the rows about CanChangeEntriesIn and CanCleanUpFile. These are questions
        // that get "no" for an answer and carry no error code.
        int error = 0;
        bool targetExists = false;  // holding "OLD"
        // This is a wish, not a promise: where the target cannot be flushed under its final name,
        // the sources are renamed although deletion was asked for, so their bytes stay on disk.
        bool deleteSources = false;
        int failJoin = 0;     // the join that fails, leaving a partial output; 0 for none
        std::string tail;     // printed after the header; "@" stands for the failure's report
        // Tells the failures that concern this group alone, which are printed, from those that
        // leave JoinGroup as an exception. The same call can do either: a move that fails with
        // EBUSY is printed, one with EXDEV is raised.
        bool raised = false;  // the failure ends the run
        Paths left;
        std::string targetHolds{};  // checked when not empty
    };
    const std::string joined = "- 合并成功！\n";
    const std::string appended = joined + "- 已存在原始合并文件，二次合并！\n- 二次合并完成！\n";
    const std::string kept = "- 写入磁盘失败，保留源文件：@\n";
    const std::string held = "- 合并失败：文件正被另一个程序使用，保留所有源文件：";
    const Paths in{"in", "in/a.mp4", "in/b.mp4"};
    const std::string setAside = "- 正在重命名源文件\n  - " + a + "\n  - " + b + "\n- 重命名源文件完成！\n";
    const Paths aside{"in", "in/a.mp4.old", "in/b.mp4.old", "out", "out/target.mkv"};
    // Puts the untouched sources in front of what is expected in `out`. The result is in the order
    // of the tree listing, since "in" sorts before "out".
    auto with = [&in](const Paths& out) {
        Paths all = in;
        all.insert(all.end(), out.begin(), out.end());
        return all;
    };
    // Up to the moment the target holds the group, a failure leaves the sources under their own
    // names. Once it does, they are deleted or set aside even if a later step fails, because a
    // next run that found them would append them a second time.
    const std::vector<Case> cases{
        {.what = "creating the output folder",
         .call = Op::CreateDirectories,
         .path = "out",
         .error = EACCES,
         .tail = "1036101 => 创建文件夹失败：" + std::string(std::strerror(EACCES)) + "\n",
         .left = in},
        // A folder that may be written but not read cannot be locked.
        {.what = "holding the output folder, not allowed",
         .call = Op::HoldFolder,
         .path = "out",
         .error = EACCES,
         .tail = "- 错误：无法锁定输出文件夹，不合并：" + dir / "out" + "\n",
         .left = with({"out"})},
        {.what = "holding the output folder",
         .call = Op::HoldFolder,
         .path = "out",
         .error = EIO,
         .tail = "",
         .raised = true,
         .left = with({"out"})},
        // Without a target the group is joined once and its clean-up fails;
        // with one, it is refused before anything is appended a second time.
        {.what = "a source folder where nothing may be deleted",
         .call = Op::CanChangeEntriesIn,
         .path = "in",
         .targetExists = true,
         .tail = "- 错误：无法在源文件所在的文件夹中删除或重命名文件，不合并：" + dir / "in" + "\n",
         .left = with({"out", "out/target.mkv"}),
         .targetHolds = "OLD"},
        {.what = "a source that may not be deleted: it alone stays out",
         .call = Op::CanCleanUpFile,
         .path = "in/b.mp4",
         .targetExists = true,
         .deleteSources = true,
         .tail = "  - 无法删除或重命名此源文件，不合并此文件：" + b + "\n" + appended + "- 正在删除源文件\n  - " + a +
                 "\n- 删除源文件完成！\n",
         .left = {"in", "in/b.mp4", "out", "out/target.mkv"},
         .targetHolds = "OLDA"},
        {.what = "a source folder where nothing may be deleted, no target yet",
         .call = Op::CanChangeEntriesIn,
         .path = "in",
         .tail = joined + "- 正在重命名源文件\n  - " + a + "\n  - " + b + "\n- 重命名源文件完成！\n",
         .left = {"in", "in/a.mp4.old", "in/b.mp4.old", "out", "out/target.mkv"},
         .targetHolds = "AB"},
        {.what = "removing what a failed first join left",
         .call = Op::RemoveFile,
         .path = "out/target.mkv.tmp",
         .error = EACCES,
         .failJoin = 1,
         .tail = "- 合并失败！\n",
         .raised = true,
         .left = with({"out", "out/target.mkv.tmp"})},
        {.what = "flushing the first working file",
         .call = Op::SyncFile,
         .path = "out/target.mkv.tmp",
         .error = EIO,
         .tail = joined + kept,
         .left = with({"out"})},
        // A file system that keeps nothing of a folder to flush (some shared
        // folders, FUSE) answers so; any other failure keeps the sources.
        {.what = "a folder without flush (EINVAL)",
         .call = Op::SyncFolder,
         .path = "out",
         .error = EINVAL,
         .tail = joined + setAside,
         .left = aside,
         .targetHolds = "AB"},
        {.what = "a folder without flush (ENOTSUP), appended",
         .call = Op::SyncFolder,
         .path = "out",
         .error = ENOTSUP,
         .targetExists = true,
         .tail = appended + setAside,
         .left = aside,
         .targetHolds = "OLDAB"},
        {.what = "flushing the output folder",
         .call = Op::SyncFolder,
         .path = "out",
         .error = EIO,
         .tail = joined + kept,
         .left = with({"out"})},
        {.what = "moving the first working file to the target",
         .call = Op::MoveNoReplace,
         .path = "out/target.mkv.tmp",
         .error = EXDEV,
         .tail = joined,
         .raised = true,
         .left = with({"out", "out/target.mkv.tmp"})},
        // Held open by another program: only this group fails.
        {.what = "a working file held open by another program at its move",
         .call = Op::MoveNoReplace,
         .path = "out/target.mkv.tmp",
         .error = EBUSY,
         .tail = joined + held + dir / "out/target.mkv.tmp" + "\n",
         .left = with({"out", "out/target.mkv.tmp"})},
        {.what = "the second working file held open by another program at the replace",
         .call = Op::MoveReplacing,
         .path = "out/target.mkv.tmp.swp",
         .error = EBUSY,
         .targetExists = true,
         .tail = appended + held + dir / "out/target.mkv.tmp.swp" + "\n",
         .left = with({"out", "out/target.mkv", "out/target.mkv.tmp"}),
         .targetHolds = "OLD"},
        // Joined once, the sources must not be found by the next run.
        {.what = "flushing the target once it has its name",
         .call = Op::SyncFile,
         .path = "out/target.mkv",
         .error = EIO,
         .deleteSources = true,
         .tail = joined + kept + setAside,
         .left = aside,
         .targetHolds = "AB"},
        {.what = "flushing the second working file",
         .call = Op::SyncFile,
         .path = "out/target.mkv.tmp.swp",
         .error = EIO,
         .targetExists = true,
         .tail = appended + kept,
         .left = with({"out", "out/target.mkv", "out/target.mkv.tmp"}),
         .targetHolds = "OLD"},
        {.what = "putting the second working file in the target's place",
         .call = Op::MoveReplacing,
         .path = "out/target.mkv.tmp.swp",
         .error = EXDEV,
         .targetExists = true,
         .tail = appended,
         .raised = true,
         .left = with({"out", "out/target.mkv", "out/target.mkv.tmp", "out/target.mkv.tmp.swp"}),
         .targetHolds = "OLD"},
        // The target is whole: the sources are cleaned up all the same.
        {.what = "removing the first working file after the second join",
         .call = Op::RemoveFile,
         .path = "out/target.mkv.tmp",
         .error = EACCES,
         .targetExists = true,
         .deleteSources = true,
         .tail = appended + "- 错误：无法删除工作文件：@\n- 正在删除源文件\n  - " + a + "\n  - " + b +
                 "\n- 删除源文件完成！\n",
         .left = {"in", "out", "out/target.mkv", "out/target.mkv.tmp"},
         .targetHolds = "OLDAB"},
        // Where the replace swapped the names (not on Windows), the day file
        // as it was waits under the second working file's name.
        {.what = "removing the day file as it was after the replace",
         .call = Op::RemoveFile,
         .path = "out/target.mkv.tmp.swp",
         .error = EACCES,
         .targetExists = true,
         .deleteSources = true,
         .tail = appended + (platform::kIsWindows ? "" : "- 错误：无法删除工作文件：@\n") + "- 正在删除源文件\n  - " +
                 a + "\n  - " + b + "\n- 删除源文件完成！\n",
         .left = platform::kIsWindows ? Paths{"in", "out", "out/target.mkv"}
                                      : Paths{"in", "out", "out/target.mkv", "out/target.mkv.tmp.swp"},
         .targetHolds = "OLDAB"},
        {.what = "flushing the appended target",
         .call = Op::SyncFile,
         .path = "out/target.mkv",
         .error = EIO,
         .targetExists = true,
         .deleteSources = true,
         .tail = appended + kept + setAside,
         .left = aside,
         .targetHolds = "OLDAB"},
        {.what = "deleting a source",
         .call = Op::RemoveFile,
         .path = "in/a.mp4.vorlimb-deleting",
         .error = EBUSY,
         .deleteSources = true,
         // The report names the source where it was put back.
         .tail = joined + "- 正在删除源文件\n  - " + a + "\n  - 删除失败：" +
                 platform::FileSystemError(EBUSY, platform::FileSystemOperation::Delete, {a}).FullReport() + "\n",
         .left = with({"out", "out/target.mkv"}),
         .targetHolds = "AB"},
        {.what = "renaming a source",
         .call = Op::MoveNoReplace,
         .path = "in/b.mp4",
         .error = EACCES,
         .tail = joined + "- 正在重命名源文件\n  - " + a + "\n  - " + b + "\n  - 重命名失败：@\n",
         .left = {"in", "in/a.mp4.old", "in/b.mp4", "out", "out/target.mkv"},
         .targetHolds = "AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "in");
        fs::remove_all(dir / "out");
        dir.WriteFile("in/a.mp4", "A");
        dir.WriteFile("in/b.mp4", "B");
        if (c.targetExists) dir.WriteFile("out/target.mkv", "OLD");
        // The full path of the failing call. It is also what the expected report is built from and
        // what a raised failure has to mention.
        const std::string failing = dir / c.path;
        FailingFileOperations failingFiles;
        failingFiles.Fail(c.call, failing, c.error);
        JoinWorker run{failingFiles, Combine(), Headers()};
        run.OutputDirectory = worker.OutputDirectory;
        run.NameFormat = worker.NameFormat;
        run.DeleteSources = c.deleteSources;
        failOn = c.failJoin;
        // Matters to the row with `failJoin` at 1: there has to be a partial file for the removal
        // to fail on. In the other rows no join fails and this has no effect.
        leaveOutputOnFailure = true;
        // `failJoin` counts from the first join of its own row.
        calls.clear();

        bool raised = false;
        std::string report;
        ::testing::internal::CaptureStdout();
        // The failure is caught here so that the capture below is closed in every row and the text
        // printed before the exception can still be compared.
        try {
            JoinGroup(run, RecordingGroup{1036101, {a, b}});
        } catch (const platform::FileSystemError& failure) {
            raised = true;
            report = failure.FullReport();
        }
        const std::string printed = ::testing::internal::GetCapturedStdout();

        std::string tail = c.tail;
        // The report contains the path of the temporary folder and the system's own error text, so
        // it cannot be written out in the table. It is built here from the row's call, error and
        // path and put in place of the "@".
        if (size_t at = tail.find('@'); at != std::string::npos) {
            Paths paths{failing};
            // A move has two paths in its report. The one row with both a move and an "@" renames
            // a source, whose new name is the old one with ".old" added.
            if (c.call == Op::MoveNoReplace) paths.push_back(failing + ".old");
            tail.replace(
                at, 1,
                platform::FileSystemError(c.error, FailingFileOperations::OperationOf(c.call), paths).FullReport());
        }
        EXPECT_EQ(printed, Header() + tail);
        EXPECT_EQ(raised, c.raised) << report;
        if (raised) {
            // A failure that ends the run must name the file it happened on, or the user could not
            // tell which one to look at.
            EXPECT_NE(report.find(failing), std::string::npos) << report;
        }
        EXPECT_EQ(ListTree(dir.Path()), c.left);
        if (!c.targetHolds.empty()) {
            EXPECT_EQ(ReadFile(target), c.targetHolds);
        }
    }
}

#ifndef _WIN32
// Linux only: the waiting run is seen in /proc/locks.
TEST_F(JoinGroupTest, AFolderLockedByAnotherRunIsWaitedForThenOnlyWhatIsLeftIsJoined) {
    // The folder has to exist before the lock in it can be taken.
    std::string out = dir.MakeDir("out");
    std::optional<platform::FolderLock> other = platform::FolderLock::TryTake(out);
    // Checked before the thread starts: a failed ASSERT returns at once, and without the lock held
    // there would be nothing to wait for.
    ASSERT_EQ(other->GetState(), platform::FolderLock::State::Held);
    std::string printed;
    std::thread run([&] { printed = Run(); });
    // Returns once the other thread is seen waiting on the lock file. Moving a source before that
    // could come ahead of the run's first look at it, and the test would no longer show a
    // judgement made again after the wait.
    bool waited = WaitForLockWaiter(out + "/" + platform::kFolderLockFileName);
    // Meanwhile the other run joined and set aside one of the sources.
    fs::rename(a, a + ".old");
    // The run is still blocked, so no join may have begun.
    EXPECT_TRUE(calls.empty());
    other.reset();
    // Joined before the ASSERT on `waited`, which returns when it fails: destroying a thread that
    // was not joined ends the whole program. It also makes `printed` complete before it is read.
    run.join();
    ASSERT_TRUE(waited);
    // clang-format off
    EXPECT_EQ(printed, Header() +
                           "- 另一个运行正在写入此文件夹，等待其结束：" + out + "\n"
                           "  - 源文件已不存在或不是普通文件，跳过：" + a + "\n"
                           "- 合并成功！\n"
                           "- 正在重命名源文件\n"
                           "  - " + b + "\n"
                           "- 重命名源文件完成！\n");
    // clang-format on
    EXPECT_EQ(ReadFile(target), "B");
}

#endif

TEST(ResolveTargetPath, AbsoluteNameStandsAloneOtherwiseOneSeparator) {
    struct Case {
        std::string folder, name, expected;
    };
    // What counts as an absolute name depends on the platform, a drive or a server share on
    // Windows and a leading slash elsewhere, so each has its own rows. A folder that ends in a
    // separator gets no second one: "/" with "a.mkv" gives "/a.mkv".
    const std::vector<Case> cases =
        platform::kIsWindows
            ? std::vector<Case>{{"D:\\video", "2023-10\\05.mkv", "D:\\video\\2023-10\\05.mkv"},
                                {"D:\\video\\", "2023-10.mkv", "D:\\video\\2023-10.mkv"},
                                {"D:/video/", "2023-10.mkv", "D:/video/2023-10.mkv"},
                                {"out", "05.mkv", "out\\05.mkv"},
                                {"D:\\", "a.mkv", "D:\\a.mkv"},
                                {"D:\\video", "E:\\abs\\05.mkv", "E:\\abs\\05.mkv"},
                                {"D:\\video", "\\\\server\\share\\05.mkv", "\\\\server\\share\\05.mkv"}}
            : std::vector<Case>{{"/srv/video", "2023-10/05.mkv", "/srv/video/2023-10/05.mkv"},
                                {"/srv/video/", "2023-10.mkv", "/srv/video/2023-10.mkv"},
                                {"out", "05.mkv", "out/05.mkv"},
                                {"/", "a.mkv", "/a.mkv"},
                                {"/srv/video", "/abs/2023/05.mkv", "/abs/2023/05.mkv"}};
    for (const Case& c : cases) {
        EXPECT_EQ(ResolveTargetPath(c.folder, c.name), c.expected) << c.folder << " + " << c.name;
    }
}

// Shorter numbers are padded with zeros and longer ones are kept whole: 1 becomes "00001", 99999
// just fills the width, and 100000 keeps its six digits.
TEST(FormatListPosition, FiveDigitsAtLeast) {
    EXPECT_EQ(FormatListPosition(1), "00001");
    EXPECT_EQ(FormatListPosition(99999), "99999");
    EXPECT_EQ(FormatListPosition(100000), "100000");
}

}  // namespace
}  // namespace vorlimb::testing
