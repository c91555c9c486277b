// The table of the run's lines: filling a line in, telling a printed line's
// row, and the copy of the table the nightly wrapper reads.
#include "join/run_lines.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace vorlimb {
namespace {

using platform::ConsoleText;

// Line() fills the placeholders of a row's text from left to right, so the reason lands inside the
// brackets and the path after the colon. Pieces() keeps which parts are paths, which the
// concatenated text no longer shows.
TEST(RunLines, FillsThePlaceholdersInOrderAndMarksThePaths) {
    ConsoleText line = Line(RunLine::SourceReadErrorNamed, {"Invalid data", ConsoleText::Path("cam/a.mp4")});
    EXPECT_EQ(line.Concatenated(), "- 错误：转码程序读取此源文件时出错（Invalid data）：cam/a.mp4");
    ASSERT_FALSE(line.Pieces().empty());
    EXPECT_TRUE(line.Pieces().back().isPath);
    EXPECT_EQ(Line(RunLine::Joined).Concatenated(), "- 合并成功！");
    // The number of fillings has to match the row exactly: too few for a row with placeholders
    // throws, and so does one filling for a row that has none.
    EXPECT_THROW(std::ignore = Line(RunLine::OutputFolder), std::logic_error);
    EXPECT_THROW(std::ignore = Line(RunLine::Joined, {"more"}), std::logic_error);
}

// Each row, filled in with text of its own, is told back as that row: no
// row hides another.
TEST(RunLines, EveryRowFilledInIsToldAsItself) {
    for (const RunLineRow& row : RunLines()) {
        std::string printed(row.text);
        // Every "<...>" is swapped for a file name with a space in it. The name holds no '<'
        // itself, so each pass leaves one placeholder fewer and the loop ends.
        for (size_t open; (open = printed.find('<')) != std::string::npos;)
            printed.replace(open, printed.find('>', open) - open + 1, "cam/b c.mp4");
        // The row is looked up from the printed text alone. If another row's pattern also fitted
        // and was found first, the texts compared below would differ.
        const RunLineRow* told = RowOfLine(printed);
        ASSERT_NE(told, nullptr) << printed;
        EXPECT_EQ(told->text, row.text) << printed;
    }
}

TEST(RunLines, TellsWhatAPrintedLineMeansForANight) {
    // The Fine cases carry the words of failure inside a path, where they must not count. At the
    // other end, an error line that no row describes still has to mean Failed.
    const std::pair<std::string, NightMeaning> cases[] = {
        {"- 合并成功！", NightMeaning::Fine},
        {"  - cam/合并失败！/20230517083000_20230517083100.mp4", NightMeaning::Fine},
        {"=> 初次合并，目标路径：out/错误：/17.mkv", NightMeaning::Fine},
        {"[concat @ 0x55] Impossible to open 'x'", NightMeaning::Fine},
        {"  - 源文件仍在写入，留待下次合并：cam/a.mp4", NightMeaning::LeftForLater},
        {"  - 源文件不完整（转码程序读取时出错：Invalid data），不合并此文件：cam/a.mp4", NightMeaning::NeedsPerson},
        {"- 上次运行删除源文件时中断，此文件留待核对后手动删除：cam/a.mp4.vorlimb-deleting", NightMeaning::NeedsPerson},
        {"- 合并失败！", NightMeaning::Failed},
        {"- 错误：合并结果不完整：时长 2.000 秒，源文件合计 4.000 秒", NightMeaning::Failed},
        {"- 错误：a line a newer tool prints", NightMeaning::Failed},
        {"1036469 => 创建文件夹失败：Permission denied", NightMeaning::Failed},
        {"  - 重命名失败：文件系统错误（重命名）：File exists", NightMeaning::Failed},
        {"错误：文件系统错误（读取文件夹）：Permission denied", NightMeaning::Failed},
    };
    for (const auto& [printed, meaning] : cases) EXPECT_EQ(NightMeaningOf(printed), meaning) << printed;
}

// The wrapper's copy is the table itself.
TEST(RunLines, TheWrappersCopyIsTheTable) {
    std::ostringstream table;
    WriteRunLinesTable(table);
    // Opened as binary so that the comparison is byte for byte, line ends included. A copy that
    // cannot be opened leaves the held text empty, which differs from the table as well.
    std::ifstream copy(std::string(VORLIMB_TEST_DATA) + "/../packaging/run-lines.tsv", std::ios::binary);
    std::stringstream held;
    held << copy.rdbuf();
    EXPECT_EQ(held.str(), table.str()) << "packaging/run-lines.tsv differs from join/run_lines.cpp: write it anew "
                                          "with build-ci/tests/join/run_lines_table > packaging/run-lines.tsv";
}

}  // namespace
}  // namespace vorlimb
