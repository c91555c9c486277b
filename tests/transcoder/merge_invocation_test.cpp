// Joins through MergeInvocation with a scripted stand-in for ffmpeg, for what
// the real one cannot be made to do on demand: the exact arguments and list
// bytes, odd exit statuses and outputs, odd line endings, floods of lines.
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <tuple>

#include <gtest/gtest.h>

#include "join/join_worker.h"
#include "tests/support/failing_file_operations.h"
#include "tests/support/test_support.h"
#include "transcoder/merge_invocation.h"
#include "transcoder/process_stop.h"

namespace vorlimb::testing {
namespace {

namespace fs = std::filesystem;

// Each test puts a shell script at `ffmpeg` in its own folder, runs the join driver there as a
// child process, and then judges the driver's output, the files left behind and the notes the
// script kept. The script can end with a status and output of the test's choosing, so one fault
// can be shown at a time.
class MergeStandIn : public ::testing::Test {
protected:
    // Every start of the stand-in is noted in `calls`; then it runs `body`.
    // `body` finds what it is to write, the last argument, in $out.
    void WriteFfmpeg(const std::string& body) {
        // `for out; do :; done` walks the script's own arguments and leaves the last one in `out`.
        // `$*` puts one start on one line of `calls`, so the count holds only while no argument
        // contains a line break.
        WriteScript(dir / "ffmpeg", "echo \"$*\" >> " + dir / "calls" + "\nfor out; do :; done\n" + body);
    }

    // The working folder is `dir`, so relative sources and outputs, and `$PWD` in the scripts,
    // resolve inside it. TMPDIR points at `tmp`, which holds nothing else: whatever ListTree(tmp)
    // finds after a run was left by that run.
    RunResult Drive(const std::vector<std::string>& args, bool asTestUser = false) {
        RunOptions options;
        options.cwd = dir.Path();
        options.env["PATH"] = SystemPath();
        options.env["TMPDIR"] = tmp;
        options.asTestUser = asTestUser;
        return RunProgram(MERGE_DRIVER, args, options);
    }

    // A source that the checks can read but whose duration is unknown (a
    // bare H.264 stream), so that a stand-in's output needs none.
    std::string Source(const std::string& relative) {
        // The stream is encoded once per test process, on the first call, and reused by the later
        // tests. If the encoding fails, the failure is reported in the test that happened to call
        // first.
        static const std::string bytes = [] {
            RunResult r = RunProgram("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                                         "testsrc=size=32x32:rate=1:duration=1", "-c:v", "libx264",
                                                         "-preset", "ultrafast", "-f", "h264", "-"});
            EXPECT_EQ(r.status, 0) << r.err;
            return r.out;
        }();
        return dir.WriteFile(relative, bytes);
    }

    // The notes add up over all runs within one test, since WriteFfmpeg replaces the script but
    // not `calls`. Where a test expects 0, the file was not made at all, and ReadFile has to give
    // a text without line ends for it.
    int Calls() {
        std::string calls = ReadFile(dir / "calls");
        return static_cast<int>(std::count(calls.begin(), calls.end(), '\n'));
    }

    // `dir` must stay declared before `tmp`: members are initialised in this order, and `tmp` is
    // made inside the folder that `dir` creates.
    TempDir dir;
    std::string tmp = dir.MakeDir("tmp");
};

// Writes each argument on a line of `args`, keeps a copy of the list file
// and writes a non-empty output.
// In a folder of the user's own the output goes by its name, never to be
// overwritten; where others may add names, by the descriptor of the file the
// tool holds open.
TEST_F(MergeStandIn, PassesItsArgumentsAndTheListAsItsSingleInput) {
    WriteFfmpeg(StandIn("record-join.sh"));
    Source("a.mp4");
    Source("sub/b.mp4");
    Source("it's.mp4");
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "a folder others may write" : "a folder of the user's own");
        // The second round needs a fresh folder: the first leaves its output there, and the new
        // mode must apply to this round only.
        fs::remove_all(dir / "out dir");
        std::string output = dir / "out dir/\"day\" 05.mkv.tmp";
        dir.MakeDir("out dir");
        // Mode 1777, as /tmp has it: others may add names, but the sticky bit keeps them from
        // removing names that are not theirs.
        if (shared) fs::permissions(dir / "out dir", fs::perms::all | fs::perms::sticky_bit);
        dir.WriteFile("out dir/\"day\" 05.mkv.tmp", "old content");

        // Three spellings of a source: relative, with dots and a doubled slash, and absolute with
        // a quote. The list is expected to hold a plain absolute path for each.
        RunResult r = Drive({output, "a.mp4", "./sub/../sub//b.mp4", dir / "it's.mp4"});
        EXPECT_EQ(r.out, "result=1 force=0\n");
        EXPECT_EQ(r.status, 0);
        std::vector<std::string> args;
        std::string text = ReadFile(dir / "args");
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            args.push_back(text.substr(start, end - start));
        }
        // Twelve arguments are common to both rounds. The user's own folder adds the output name,
        // 13; the shared one adds `-y` and the descriptor path, 14. The count is asserted first
        // because args[5] and args[13] are indexed below.
        ASSERT_EQ(args.size(), shared ? 14u : 13u);
        EXPECT_EQ(args[5].rfind(tmp + "/", 0), 0u) << "the list lives in TMPDIR: " << args[5];
        args[5] = "LIST";
        std::vector<std::string> expected{"-safe", "0",    "-f",   "concat", "-i", "LIST",
                                          "-c:v",  "copy", "-c:a", "copy",   "-f", "matroska"};
        if (shared) {
            // The descriptor's number can differ from run to run, so only its prefix is checked
            // before a fixed word takes its place. `-y` belongs to this form because the file
            // behind the descriptor already exists, and ffmpeg would otherwise ask before
            // overwriting it.
            EXPECT_EQ(args[13].rfind("/dev/fd/", 0), 0u) << args[13];
            args[13] = "OUTPUT";
            expected.insert(expected.end(), {"-y", "OUTPUT"});
        } else {
            expected.push_back(output);
        }
        EXPECT_EQ(args, expected);
        // Within single quotes a quote cannot be escaped, so the list closes the quotes, writes
        // `\'` and opens them again: it's becomes it'\''s. `./sub/../sub//b.mp4` comes out as
        // `sub/b.mp4`.
        EXPECT_EQ(ReadFile(dir / "list-copy"), "file '" + dir / "a.mp4" + "'\nfile '" + dir / "sub/b.mp4" +
                                                   "'\nfile '" + dir.Path() + "/it'\\''s.mp4'\n");
        EXPECT_FALSE(fs::exists(dir / "output-existed")) << "the probe removes what was at the output path";
        EXPECT_EQ(ReadFile(output), "video\n");
        EXPECT_TRUE(ListTree(tmp).empty()) << "the list file is deleted after the attempt";
    }
}

TEST_F(MergeStandIn, ChoosesContainerAndAudioCodecFromTypeAndFlags) {
    WriteFfmpeg(StandIn("record-join.sh"));
    Source("a.mp4");
    struct Case {
        std::vector<std::string> args;
        std::string container, codec;
    };
    // The third case sets both flags: `--copy` wins over `--force`, so the audio is copied even
    // though the worker's force flag is on.
    const Case cases[] = {
        {{"-t", "mp4", "o.mp4", "a.mp4"}, "mp4", "copy"},
        {{"--force", "o.mkv", "a.mp4"}, "matroska", "aac"},
        {{"--force", "-t", "mp4", "--copy", "o.mp4", "a.mp4"}, "mp4", "copy"},
    };
    for (const Case& c : cases) {
        RunResult r = Drive(c.args);
        // Only the result is compared, as the force value differs between the cases: 0 in the
        // first, 1 in the two others.
        EXPECT_EQ(r.out.substr(0, 9), "result=1 ");
        std::string args = ReadFile(dir / "args");
        // The line ends around the values make this a match of whole arguments in their order, so
        // `mp4` cannot match inside a file name.
        EXPECT_NE(args.find("\n-c:a\n" + c.codec + "\n-f\n" + c.container + "\n"), std::string::npos) << args;
    }
}

TEST_F(MergeStandIn, FailedAttemptsLeaveNoOutput) {
    Source("a.mp4");
    // Neither the status nor the file is enough alone: a join needs status 0 and an output that is
    // not empty. Each case breaks one of these conditions.
    const std::pair<std::string, std::string> cases[] = {
        {"exit 0 with an empty output", ": > \"$out\"\nexit 0"},
        {"exit 0 without an output", "exit 0"},
        {"exit 1 with an output", "echo video > \"$out\"\nexit 1"},
    };
    for (const auto& [name, body] : cases) {
        WriteFfmpeg(body);
        RunResult r = Drive({"o.mkv", "a.mp4"});
        EXPECT_EQ(r.out, "result=0 force=0\n") << name;
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_FALSE(fs::exists(dir / "o.mkv")) << name;
        EXPECT_TRUE(ListTree(tmp).empty()) << name;
    }
}

TEST_F(MergeStandIn, ReportsOfAnIncompleteJoinFailItWithOneLineEach) {
    Source("a.mp4");
    Source("it's b.mp4");
    // Exit 0 and an output: only the reports show that the join fell short.
    WriteFfmpeg(
        "echo \"[concat @ 0x1] Impossible to open '$PWD/it's b.mp4'\" >&2\n"
        "echo \"[concat @ 0x1] Impossible to open '$PWD/it's b.mp4'\" >&2\n"
        "echo \"$6: Invalid data found when processing input\" >&2\n"
        "echo '[matroska @ 0x2] Error writing trailer: No space left on device' >&2\n"
        "echo '[q] command received. Exiting.' >&2\n"
        "echo video > \"$out\"\nexit 0");
    // `$6` in the script is the list file, the value after `-i`. That report therefore names no
    // source, and its line below names none either. The two equal reports about the same source
    // give one line, so five reports become four lines.
    RunResult r = Drive({"o.mkv", "a.mp4", "it's b.mp4"});
    EXPECT_EQ(r.out, "- 错误：无法打开源文件：" + dir / "it's b.mp4" +
                         "\n"
                         "- 错误：转码程序读取源文件时出错：Invalid data found when processing input\n"
                         "- 错误：磁盘空间不足，合并结果无法写完\n"
                         "- 错误：合并被标准输入上的按键 q 停止\n"
                         "result=0 force=0\n");
    EXPECT_FALSE(fs::exists(dir / "o.mkv"));
}

TEST_F(MergeStandIn, AnOutputShorterThanItsSourcesFailsWithOneLine) {
    // Exit 0, an output, no report at all: only the durations show that
    // sources are missing (three sources of 1 s, an output that holds one).
    WriteFfmpeg("cp \"$PWD/a.mp4\" \"$out\"\nexit 0");
    for (std::string name : {"a.mp4", "b.mp4", "c.mp4"}) MakeSegment(dir / name, {.seconds = 1.0});
    RunResult r = Drive({"o.mkv", "a.mp4", "b.mp4", "c.mp4"});
    // Only the whole seconds are compared, 1 against 3, because the exact fraction depends on how
    // the encoder pads the streams.
    EXPECT_EQ(r.out.rfind("- 错误：合并结果不完整：时长 1.", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" 秒，源文件合计 3."), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "o.mkv"));
}

TEST_F(MergeStandIn, AProgramThatWritesItsLastArgumentIsStartedOnlyForTheJoin) {
    // Such a program, exit 0, is what the interface allows: its last
    // argument must always be the output, never a source.
    WriteFfmpeg("for last; do :; done\ncp \"$PWD/long.mkv\" \"$last\"\nexit 0");
    // Two seconds match the sum of the two sources, so the duration check has no reason to refuse
    // this output.
    MakeSegment(dir / "long.mkv", {.seconds = 2.0, .format = "matroska"});
    MakeSegment(dir / "a.mp4", {.seconds = 1.0});
    MakeSegment(dir / "b.mp4", {.seconds = 1.0});
    std::string a = ReadFile(dir / "a.mp4");
    std::string b = ReadFile(dir / "b.mp4");
    RunResult r = Drive({"o.mkv", "a.mp4", "b.mp4"});
    EXPECT_EQ(r.out, "result=1 force=0\n");
    // A second start, for instance to probe a source, would show here. It would also have copied
    // long.mkv over its last argument, which the byte comparisons of the sources below would
    // reveal.
    EXPECT_EQ(Calls(), 1) << ReadFile(dir / "calls");
    EXPECT_EQ(ReadFile(dir / "a.mp4"), a);
    EXPECT_EQ(ReadFile(dir / "b.mp4"), b);
    EXPECT_EQ(ReadFile(dir / "o.mkv"), ReadFile(dir / "long.mkv"));
}

// `${10}` is the audio codec, the value after `-c:a`, so the script fails a copy and accepts aac.
// The file `all-args` is appended to, not rewritten, so that the codecs of successive attempts can
// be read back in order.
TEST_F(MergeStandIn, CodecProblemRetriesOnceWithAacAndKeepsAacForLaterFirstJoins) {
    // Copying fails with the codec text; re-encoding works.
    WriteFfmpeg(
        "printf '%s\\n' \"$@\" >> all-args\n"
        "if [ \"${10}\" = copy ]; then\n"
        "  echo '[mp4 @ 0x1] Could not find tag for codec pcm_alaw in stream #1, "
        "codec not currently supported in container' >&2\n"
        "  exit 1\n"
        "fi\n"
        "echo video > \"$out\"");
    Source("a.mp4");
    // The three joins share one worker in one driver process. That is how the force flag set by
    // the first join's retry reaches the second, while `--copy` keeps the third from using it.
    RunResult r = Drive({"-t", "mp4", "o1.mp4", "a.mp4", "+", "o2.mp4", "a.mp4", "+", "--copy", "o3.mp4", "a.mp4"});
    EXPECT_EQ(r.out,
              "警告：检测到编码错误，尝试强制转码音频！\nresult=1 force=1\nresult=1 force=1\nresult=0 force=1\n");
    // copy (failed), aac (retry), aac (next first join), copy (second join, no retry)
    std::string args = ReadFile(dir / "all-args");
    std::vector<std::string> codecs;
    // The marker is six characters long, so the codec starts at `at + 6` and runs to the next line
    // end. `-safe` is the first argument, so a line end does come before each `-c:a`.
    for (size_t at = 0; (at = args.find("\n-c:a\n", at)) != std::string::npos; at += 6) {
        codecs.push_back(args.substr(at + 6, args.find('\n', at + 6) - at - 6));
    }
    EXPECT_EQ(codecs, (std::vector<std::string>{"copy", "aac", "aac", "copy"}));
    EXPECT_TRUE(fs::exists(dir / "o1.mp4"));
    EXPECT_FALSE(fs::exists(dir / "o3.mp4"));
}

TEST_F(MergeStandIn, CodecProblemThatStaysGivesOneWarningAndFalse) {
    WriteFfmpeg("echo 'codec not currently supported in container' >&2\necho video > \"$out\"\nexit 1");
    Source("a.mp4");
    RunResult r = Drive({"o.mp4", "a.mp4", "+", "o.mp4", "a.mp4"});
    EXPECT_EQ(r.out, "警告：检测到编码错误，尝试强制转码音频！\nresult=0 force=1\nresult=0 force=1\n");
    // Copy and the aac retry for the first join, then one aac attempt for the second: 3. With the
    // force flag already set, there is nothing left to retry with, and so no second warning.
    EXPECT_EQ(Calls(), 3);
    EXPECT_FALSE(fs::exists(dir / "o.mp4"));
}

TEST_F(MergeStandIn, VerboseShowsEveryLineOfAChildThatExitedBeforeThePrinterTookAny) {
    // 2000 lines on each stream written in one go, then the exit.
    WriteFfmpeg(
        "i=0; while [ $i -lt 2000 ]; do echo \"out $i\"; echo \"err $i\" >&2; i=$((i+1)); done\n"
        "echo video > \"$out\"");
    // The 2000 lines come to 16,890 bytes per stream, less than the usual 64 KiB of a Linux pipe,
    // so the child need not wait for a reader before it exits.
    Source("a.mp4");
    RunResult r = Drive({"-v", "o.mkv", "a.mp4"});
    std::string out, err;
    size_t count = 0;
    for (size_t start = 0, end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1, ++count) {
        std::string line = r.out.substr(start, end - start);
        if (line.rfind("out ", 0) == 0) out += line + "\n";
        if (line.rfind("err ", 0) == 0) err += line + "\n";
    }
    std::string expectedOut, expectedErr;
    for (int i = 0; i < 2000; ++i) {
        expectedOut += "out " + std::to_string(i) + "\n";
        expectedErr += "err " + std::to_string(i) + "\n";
    }
    // The streams are compared apart, since the order between them is not fixed; within each one
    // no line may be lost or moved.
    EXPECT_EQ(out, expectedOut);
    EXPECT_EQ(err, expectedErr);
    // 2000 lines from each stream and the driver's result line: 4001. This also catches extra
    // lines that start with neither word.
    EXPECT_EQ(count, 4001u);
    EXPECT_EQ(r.out.substr(r.out.size() - 17), "result=1 force=0\n");
}

TEST_F(MergeStandIn, VerboseShowsLinesEndedByCrCrLfAndCrCrEachOnItsOwnLine) {
    WriteFfmpeg(
        "printf 'one\\r\\ntwo\\r\\rthree\\rfour\\n\\nfive' >&2\n"
        "printf 'x\\r' ; printf '\\ny\\r\\r'\n"
        "echo video > \"$out\"");
    Source("a.mp4");
    // Empty lines are dropped, whether from `\r\r` or `\n\n`, and `five` is shown though nothing
    // ends it. On standard output the `\r` and `\n` after x come from two separate writes and
    // still count as one line end.
    RunResult r = Drive({"-v", "o.mkv", "a.mp4"});
    std::string err, out;
    for (size_t start = 0, end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1) {
        // The one-character lines are those of standard output; the longer ones, with the driver's
        // result line, go to `err`. An empty line would land in `err` too and fail the comparison.
        std::string line = r.out.substr(start, end - start);
        (line.size() == 1 ? out : err) += line + "\n";
    }
    EXPECT_EQ(out, "x\ny\n");
    EXPECT_EQ(err, "one\ntwo\nthree\nfour\nfive\nresult=1 force=0\n");
}

TEST_F(MergeStandIn, ASourcePathWithALineBreakFailsBeforeTheTranscoderStarts) {
    WriteFfmpeg(StandIn("record-join.sh"));
    // Written as it stands, the first name would end its list entry early and add a second one,
    // for another file. The second name has a lone carriage return, which is refused as well.
    for (std::string name : {std::string("bad\nfile '/etc/passwd'\n.mp4"), std::string("bad\rname.mp4")}) {
        std::string source = dir.WriteFile(name, "x");
        std::string good = Source("good.mp4");
        std::string bytes = ReadFile(good);
        RunResult r = Drive({"o.mkv", good, source});
        std::string shown = source;
        // Each break is replaced by a backslash and a letter, neither of which is a break, so the
        // search runs out and the loop ends.
        for (size_t at; (at = shown.find_first_of("\r\n")) != std::string::npos;) {
            shown.replace(at, 1, shown[at] == '\n' ? "\\n" : "\\r");
        }
        EXPECT_EQ(r.out, "- 错误：源文件路径含有换行符，无法写入合并列表：" + shown + "\nresult=0 force=0\n");
        EXPECT_EQ(Calls(), 0);
        EXPECT_FALSE(fs::exists(dir / "o.mkv"));
        EXPECT_TRUE(ListTree(tmp).empty());
        EXPECT_EQ(ReadFile(source), "x");
        EXPECT_EQ(ReadFile(good), bytes);
    }
}

TEST_F(MergeStandIn, NoRightToCreateTheOutputEndsTheProcessWithStatusZeroAndKeepsTheList) {
    WriteFfmpeg(StandIn("record-join.sh"));
    Source("a.mp4");
    bool asTestUser = CanUseTestUser();
    std::string out = dir.MakeDir("out");
    std::string mounted;
    // Mode bits do not hold root back, so the chmod serves only when the driver can run as the
    // test user. Otherwise root binds the folder onto itself and remounts it read-only; two calls
    // are needed because Linux ignores the read-only flag on the first bind.
    if (asTestUser) {
        dir.GiveToTestUser();
        ::chmod(out.c_str(), 0555);  // the unprivileged user may not write in it
    } else if (::geteuid() == 0 && ::mount(out.c_str(), out.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
               ::mount(nullptr, out.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0) {
        mounted = out;
    } else {
        GTEST_SKIP() << "root that can neither drop to the test user nor mount read-only";
    }
    RunResult r = Drive({"out/o.mkv", "a.mp4", "+", "o2.mkv", "a.mp4"}, asTestUser);
    // The mount goes before the checks, as a failed ASSERT leaves the test at once and the
    // temporary folder could not be removed with a mount still in it.
    if (!mounted.empty()) ::umount(mounted.c_str());
    // There is no `result=` line: the process ends inside the first join, before the driver gets
    // to print one.
    EXPECT_EQ(r.out, "- 错误：创建文件权限被拒绝！\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Calls(), 0);
    std::vector<std::string> left = ListTree(tmp);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(ReadFile(tmp + "/" + left[0]), "file '" + dir / "a.mp4" + "'\n");
    EXPECT_FALSE(fs::exists(dir / "o2.mkv")) << "later joins do not run";
}

// The same refusal without a test user or a mount: the double refuses to
// make the output as the file system would.
TEST_F(MergeStandIn, AnOutputThatMayNotBeMadeEndsTheProcessBeforeTheTranscoderStarts) {
    WriteFfmpeg(StandIn("record-join.sh"));
    const std::string source = Source("a.mp4");
    const std::string output = dir / "o.mkv";
    FailingFileOperations files;
    files.Fail(FailingFileOperations::Call::CreateHeldFile, output, EACCES);
    bool force = false;
    MergeInvocation merge(dir / "ffmpeg", "mkv", false, force, files);
    JoinWorker worker(files);
    const char* before = std::getenv("TMPDIR");
    // The value is copied because a later setenv may invalidate what getenv returned. `before`
    // itself is afterwards only compared with null, to tell an unset variable from an empty one.
    const std::string kept = before != nullptr ? before : "";
    ASSERT_EQ(::setenv("TMPDIR", tmp.c_str(), 1), 0);  // the list is made before the output
    std::optional<int> stopped;
    ::testing::internal::CaptureStdout();
    // The same refusal is run through both layers. The invocation returns it as a finding and
    // prints nothing; the worker prints the line and throws ProcessStop, which ends the process in
    // the driver.
    const CombineOutcome outcome = merge.CombineAsync({source}, output, true);
    const std::string fromTheInvocation = ::testing::internal::GetCapturedStdout();
    ::testing::internal::CaptureStdout();
    try {
        std::ignore = worker.CombineAsync({source}, output, true);  // it may not return
    } catch (const ProcessStop& stop) {
        stopped = stop.Status();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "- 错误：创建文件权限被拒绝！\n");
    // The environment belongs to the whole test process, so it is put back before the ASSERT below
    // can leave the test.
    if (before != nullptr) {
        ::setenv("TMPDIR", kept.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    EXPECT_EQ(fromTheInvocation, "");
    ASSERT_EQ(outcome.findings.size(), 1u);
    EXPECT_EQ(outcome.findings[0].fault, CombineFault::OutputNotCreatable);
    // If the worker had returned without throwing, `stopped` would be empty, which does not equal
    // 0.
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(Calls(), 0);
    EXPECT_FALSE(fs::exists(output));
}

// When the transcoder ends, the name no longer leads to the file it wrote:
// the join fails with that fault, shown on the double without a rename; the
// invocation itself prints nothing.
TEST_F(MergeStandIn, AnOutputNameThatLeadsToAnotherFileWhenTheJoinEndsFailsIt) {
    WriteFfmpeg("echo video > \"$out\"");
    const std::string source = Source("a.mp4");
    // Only where others may add names can another file take the name.
    dir.MakeDir("shared");
    fs::permissions(dir / "shared", fs::perms::all | fs::perms::sticky_bit);
    const std::string output = dir / "shared/o.mkv";
    FailingFileOperations files;
    files.Replace(output, 0);
    bool force = false;
    MergeInvocation merge("ffmpeg", "mkv", false, force, files);
    const char* path = std::getenv("PATH");
    const char* temp = std::getenv("TMPDIR");
    const std::string keptPath = path != nullptr ? path : "";
    const std::string keptTemp = temp != nullptr ? temp : "";
    ASSERT_EQ(::setenv("PATH", dir.Path().c_str(), 1), 0);
    ASSERT_EQ(::setenv("TMPDIR", tmp.c_str(), 1), 0);
    ::testing::internal::CaptureStdout();
    const CombineOutcome outcome = merge.CombineAsync({source}, output, true);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ::setenv("PATH", keptPath.c_str(), 1);
    if (temp != nullptr) {
        ::setenv("TMPDIR", keptTemp.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    EXPECT_FALSE(outcome.joined);
    ASSERT_EQ(outcome.findings.size(), 1u);
    EXPECT_EQ(outcome.findings[0].fault, CombineFault::WorkReplaced);
    EXPECT_EQ(outcome.findings[0].input, output);
    EXPECT_EQ(printed, "");
    // The transcoder did run and wrote its output; the fault arises only afterwards, when the name
    // is checked again.
    EXPECT_EQ(Calls(), 1);
}

TEST_F(MergeStandIn, WithoutVerboseShowsTheProgressLineAndItsSummaryOnly) {
    const std::string p1 =
        "frame=  250 fps=0.0 q=-1.0 size=    3880kB time=00:00:09.92 bitrate=3204.1kbits/s speed= 163x";
    const std::string p2 =
        "frame=  500 fps=0.0 q=-1.0 Lsize=    7760kB time=00:00:19.84 bitrate=3204.1kbits/s speed= 170x";
    const std::string summary =
        "video:7750kB audio:0kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: 0.262519%";
    // The first status line ends in `\r`, as ffmpeg redraws its progress, the second in `\n`. The
    // status line after the summary must not be shown. The file size is 7750 × 1024 = 7936000
    // bytes.
    WriteFfmpeg(
        "printf '%s\\n' 'Input #0, concat, from x:' '  Stream #0:0: Video: h264' >&2\n"
        "printf '%s\\r' '" +
        p1 +
        "' >&2\n"
        "printf '%s\\n' '" +
        p2 + "' '" + summary +
        "' 'frame=1 size=1kB time=00:00:01.00 bitrate=1kbits/s speed=1x' >&2\n"
        "head -c 7936000 /dev/zero > \"$out\"");  // as much as the summary says
    Source("a.mp4");
    RunResult r = Drive({"o.mkv", "a.mp4"});
    const std::string erase = "\x1b[2K\r";
    // Each progress line is followed by the sequence that clears it, so the next text takes its
    // place. The figures are converted: 9.92 s is shown as 9s920ms, 3204.1 / 1024 as 3.1, and 7750
    // / 1024 as 7.6.
    EXPECT_EQ(r.out, "帧数:250 处理速度:0.0帧/秒(163倍速) 视频时长:9s920ms 码率:3.1 MB/s" + erase +
                         "帧数:500 处理速度:0.0帧/秒(170倍速) 视频时长:19s840ms 码率:3.1 MB/s" + erase +
                         "编码结果 => 视频大小:7.6 MB, 音频大小:0 字节\nresult=1 force=0\n");
}

TEST_F(MergeStandIn, WithoutVerboseAndWithoutStatusLinesNothingIsShown) {
    WriteFfmpeg("echo 'Input #0, concat, from x:' >&2\necho 'Stream mapping:'\necho video > \"$out\"");
    Source("a.mp4");
    // With no status line there is nothing to erase, and with no summary no closing line, so the
    // driver's result stands alone.
    EXPECT_EQ(Drive({"o.mkv", "a.mp4"}).out, "result=1 force=0\n");
}

}  // namespace
}  // namespace vorlimb::testing
