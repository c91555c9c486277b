// The search of the inputs apart from the run, as the start-up makes it
// while the transcoder's check answers: the run shows what it found exactly
// as after a search of its own, and a stopped search ends at once.
#include <stop_token>
#include <string>

#include <gtest/gtest.h>

#include "join/join_worker.h"
#include "tests/support/test_support.h"

namespace vorlimb::testing {
namespace {

TEST(SearchInputsTest, TheRunShowsWhatASearchMadeBeforeFoundAsItsOwnWouldShow) {
    TempDir dir;
    dir.WriteFile("a/notes.mp4", "no time in the name");
    dir.WriteFile("a/sub/x.mp4.vorlimb-deleting", "left aside");
    dir.WriteFile("b/y.mp4.vorlimb-deleting", "left aside");
    dir.WriteFile("b/z.mp4", "no time either");
    const std::string expected = "正在搜索文件和目录...\n- 上次运行删除源文件时中断，此文件留待核对后手动删除：" +
                                 dir / "a/sub/x.mp4.vorlimb-deleting" +
                                 "\n- 上次运行删除源文件时中断，此文件留待核对后手动删除：" +
                                 dir / "b/y.mp4.vorlimb-deleting" +
                                 "\n搜索到了 2 个文件，正在预处理 ...\n请通过参数指定要合并的文件或文件夹！\n";
    for (bool before : {false, true}) {
        SCOPED_TRACE(before ? "searched before" : "its own search");
        JoinWorker worker;
        worker.Inputs = {dir / "a", dir / "missing", dir / "b"};
        ::testing::internal::CaptureStdout();
        InputsFound found;
        if (before) found = worker.SearchInputs();
        const std::string shownBefore = ::testing::internal::GetCapturedStdout();
        ::testing::internal::CaptureStdout();
        before ? worker.JoinAsync(std::move(found)) : worker.JoinAsync();
        EXPECT_EQ(shownBefore, "");
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected);
    }
}

TEST(SearchInputsTest, AStoppedSearchEndsWithNothingFound) {
    TempDir dir;
    dir.WriteFile("tree/1/a.mp4", "");
    dir.WriteFile("tree/2/b.mp4.vorlimb-deleting", "");
    JoinWorker worker;
    worker.Inputs = {dir / "tree", dir / "tree"};
    std::stop_source stop;
    stop.request_stop();
    const InputsFound found = worker.SearchInputs(stop.get_token());
    EXPECT_TRUE(found.inputs.empty());
    EXPECT_FALSE(found.failure);
}

}  // namespace
}  // namespace vorlimb::testing
