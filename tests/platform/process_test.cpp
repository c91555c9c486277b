// Child processes: arguments reach the child unchanged however they must
// be quoted, both streams come back through the pipes, the exit status is
// the child's, a killed child is reported as killed and takes its own
// children with it, and the program lookup finds a program beside the
// running executable.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/path.h"
#include "tests/support/test_support.h"

namespace vorlimb::platform {
namespace {

// The probe is driven by its first argument. A number is the status it exits with, after it has
// echoed the other arguments in brackets; a word such as "hang", "grandchild" or "env" chooses
// another behaviour.
const std::string kProbe = CHILD_PROBE;

TEST(ChildProcessTest, ArgumentsArriveAsGivenAndBothStreamsAndTheStatusComeBack) {
    // Windows hands a child one command line, so these are the cases where quoting goes wrong: an
    // empty argument, blanks at the ends, quotes, and backslashes before a quote or at the end,
    // where they could escape the closing quote.
    const std::vector<std::string> args = {
        "plain",           "",          "two words", "say \"hi\"",        "trailing\\", "C:\\dir with blanks\\",
        "back\\\\\"quote", "tab\there", "\"",        "\\\\server\\share", "中文 路径",  " leading and trailing ",
    };
    std::vector<std::string> all{"3"};
    all.insert(all.end(), args.begin(), args.end());
    ChildProcess child = ChildProcess::Start(kProbe, all);
    // Both streams are drained before the wait, since a child that fills a pipe nobody reads
    // blocks and never exits.
    const ChildProcess::Output output = child.ReadOutputToEnd();
    EXPECT_EQ(child.Wait(), 3);

    std::string expected;
    // The brackets make empty arguments and outer blanks visible. Standard output is expected with
    // a bare newline on every platform, the error stream with the platform's line end.
    for (const std::string& arg : args) expected += "[" + arg + "]\n";
    EXPECT_EQ(output.out, expected);
    EXPECT_EQ(output.err, "中文" + std::string(kLineEnd));
}

TEST(ChildProcessTest, StreamsReadOneByOneEndWithTheChild) {
    // Read returns 0 at the end of a stream, which ends each loop. Emptying one stream before
    // touching the other works here because the probe writes only a few bytes to each; a full
    // error pipe would stall both sides.
    ChildProcess child = ChildProcess::Start(kProbe, {"0", "x"});
    std::string out, err;
    char buffer[256];
    while (size_t n = child.Read(ChildProcess::Stream::Output, buffer, sizeof buffer)) out.append(buffer, n);
    while (size_t n = child.Read(ChildProcess::Stream::Error, buffer, sizeof buffer)) err.append(buffer, n);
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(out, "[x]\n");
    EXPECT_EQ(err, "中文" + std::string(kLineEnd));
}

TEST(ChildProcessTest, AKilledChildEndsItsStreamsAndReportsTheKill) {
    ChildProcess child = ChildProcess::Start(kProbe, {"hang"});
    child.Kill();
    child.DiscardOutput();
    // 128 plus signal number 9, as a shell reports SIGKILL. The test is not skipped on Windows, so
    // the same number is expected there.
    EXPECT_EQ(child.Wait(), 128 + 9);
}

TEST(ChildProcessTest, AChildThatIsKilledTakesItsOwnChildWithIt) {
    testing::TempDir dir;
    const std::string ticks = dir / "ticks";
    ChildProcess child = ChildProcess::Start(kProbe, {"grandchild", kProbe, ticks});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // A file not yet created counts as empty. The kill must wait for the first tick, or the test
    // could pass without a grandchild ever having run.
    while (FileSize(ticks).value_or(0) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GT(FileSize(ticks).value_or(0), 0) << "the grandchild never ticked";
    child.Kill();
    child.DiscardOutput();
    EXPECT_EQ(child.Wait(), 128 + 9);
    // The first pause lets a write already under way reach the file before its size is taken; the
    // second gives a surviving grandchild time to make it grow.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::int64_t settled = FileSize(ticks).value_or(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(FileSize(ticks).value_or(0), settled) << "the grandchild outlived its parent";
}

TEST(ChildProcessTest, AProgramThatIsNotThereCannotBeStarted) {
    testing::TempDir dir;
    // The failure must come from Start itself, not later as an exit status of a child.
    EXPECT_THROW(ChildProcess::Start(dir / "missing-program", {}), std::system_error);
}

TEST(ChildProcessTest, TheChildWritesInTheCharsetTheEnvironmentNames) {
    // The child gets its locale through the inherited environment, so the variable has to be set
    // before Start. The expected bytes are the same two characters as in the tests above, encoded
    // in GBK.
    testing::SetEnvironment("LC_ALL", "zh_CN.GBK");
    ChildProcess child = ChildProcess::Start(kProbe, {"0"});
    const ChildProcess::Output output = child.ReadOutputToEnd();
    testing::SetEnvironment("LC_ALL", "C.UTF-8");
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(output.err, "\xD6\xD0\xCE\xC4" + std::string(kLineEnd));
}

// What the child sees of GLIBC_TUNABLES when its heap is to be kept: the
// pad added to the user's own tunables, a pad the user chose kept as it is.
TEST(ChildProcessTest, AKeptHeapIsMergedIntoTheTunablesTheUserSet) {
    if (kIsWindows) GTEST_SKIP() << "only glibc's allocator is told";
    struct Case {
        std::optional<std::string> tunables;
        std::optional<std::string> topPad;  // MALLOC_TOP_PAD_
        ChildHeap heap;
        // The probe's output for the variable; "(unset)" stands for one that is missing from its
        // environment.
        std::string seen;
    };
    const std::string pad = "glibc.malloc.top_pad=16777216";
    // The pad is joined with a colon only where there is something to join it to, so an empty
    // value gives the pad alone. A top_pad among the tunables or a MALLOC_TOP_PAD_ of the user's
    // stops the pad from being added.
    const Case cases[] = {
        {std::nullopt, std::nullopt, ChildHeap::KeepForReuse, pad},
        {"", std::nullopt, ChildHeap::KeepForReuse, pad},
        {"glibc.malloc.arena_max=2", std::nullopt, ChildHeap::KeepForReuse, "glibc.malloc.arena_max=2:" + pad},
        {"glibc.malloc.arena_max=2:glibc.malloc.top_pad=65536", std::nullopt, ChildHeap::KeepForReuse,
         "glibc.malloc.arena_max=2:glibc.malloc.top_pad=65536"},
        {std::nullopt, "65536", ChildHeap::KeepForReuse, "(unset)"},
        {"glibc.malloc.arena_max=2", "65536", ChildHeap::KeepForReuse, "glibc.malloc.arena_max=2"},
        {std::nullopt, std::nullopt, ChildHeap::Default, "(unset)"},
        {"glibc.malloc.arena_max=2", std::nullopt, ChildHeap::Default, "glibc.malloc.arena_max=2"},
    };
    testing::SetEnvironment("VORLIMB_PROBE_MARK", "kept");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tunables.value_or("(unset)") + " / " + c.topPad.value_or("(unset)"));
        // An absent value must remove the variable, or the one set for the previous row would
        // still be there.
        c.tunables ? testing::SetEnvironment("GLIBC_TUNABLES", *c.tunables)
                   : testing::UnsetEnvironment("GLIBC_TUNABLES");
        c.topPad ? testing::SetEnvironment("MALLOC_TOP_PAD_", *c.topPad) : testing::UnsetEnvironment("MALLOC_TOP_PAD_");
        ChildProcess tunables = ChildProcess::Start(kProbe, {"env", "GLIBC_TUNABLES"}, c.heap);
        EXPECT_EQ(tunables.ReadOutputToEnd().out, c.seen);
        EXPECT_EQ(tunables.Wait(), 0);
        // A second child looks at an unrelated variable, because passing on an altered environment
        // could lose the others.
        ChildProcess mark = ChildProcess::Start(kProbe, {"env", "VORLIMB_PROBE_MARK"}, c.heap);
        EXPECT_EQ(mark.ReadOutputToEnd().out, "kept") << "the rest of the environment is inherited";
        EXPECT_EQ(mark.Wait(), 0);
    }
    testing::UnsetEnvironment("GLIBC_TUNABLES");
    testing::UnsetEnvironment("MALLOC_TOP_PAD_");
    testing::UnsetEnvironment("VORLIMB_PROBE_MARK");
}

TEST(FindProgramTest, FindsAProgramBesideTheRunningExecutable) {
    // The lookup takes a bare name, so the probe has to be built into the same folder as this
    // test's executable.
    const std::string name(FileName(kProbe));
    EXPECT_EQ(FindProgram(name), AppendPath(OwnExecutableFolder(), name));
    EXPECT_EQ(FindProgram("vorlimb-no-such-program"), std::nullopt);
}

}  // namespace
}  // namespace vorlimb::platform
