// What a group's findings make of its sources, and what the run's lines
// mean for a night.
#include "join/source_verdicts.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "join/run_lines.h"
#include "join/source_check.h"

namespace vorlimb::testing {
namespace {

// Flattens each line to its text, so the comparisons below do not see which pieces are marked as
// paths.
std::vector<std::string> Texts(const std::vector<platform::ConsoleText>& lines) {
    std::vector<std::string> texts;
    for (const platform::ConsoleText& line : lines) texts.push_back(line.Concatenated());
    return texts;
}

TEST(FaultTable, EveryFaultHasOneRowAndALineOfItsOwn) {
    std::set<SourceFault> faults;
    std::set<std::string_view> lines;
    for (const FaultRow& row : FaultTable()) {
        // insert() reports false for a value already in the set, so a second row for a fault, or
        // two rows sharing a line, fails here with the line shown.
        EXPECT_TRUE(faults.insert(row.fault).second) << row.line;
        EXPECT_TRUE(lines.insert(row.line).second) << row.line;
        // The night's meaning follows from the line alone; a source the day
        // file holds already, one still joined, or one joined from its
        // rebuilt copy, is no fault of the night.
        const NightMeaning meaning =
            NightMeaningOf(std::string(row.line) + "x（y）" + std::string(row.afterDetail) + "/a.mp4");
        // The printed line is put together from the row's own text, a made-up detail and a path.
        // Comparing the two conditions for equality checks both directions: a harmless verdict
        // must read as Fine, and each other verdict must not.
        EXPECT_EQ(meaning == NightMeaning::Fine,
                  row.verdict == Verdict::InDayFile || row.verdict == Verdict::Join || row.verdict == Verdict::Rebuild)
            << row.line;
    }
    // Counts the faults by the value of the last enumerator plus one. This holds only while the
    // values run from zero without gaps and LockHeldTooLong stays last; a fault added behind it
    // needs this line changed.
    EXPECT_EQ(faults.size(), static_cast<std::size_t>(SourceFault::LockHeldTooLong) + 1);
}

TEST(GroupVerdicts, EachSourceTakesItsStrongestFindingAndShowsOnlyThoseLines) {
    GroupVerdicts verdicts({"/a.mp4", "/b.mp4", "/c.mp4", "/d.mp4"});
    // "/c.mp4" has two findings with different verdicts, and only the line of the stronger one is
    // shown. The two findings of "/d.mp4" lead to the same verdict, so both lines appear.
    verdicts.Add({{"/b.mp4", SourceFault::Empty, {}},
                  {"/c.mp4", SourceFault::Incomplete, "索引超出文件末尾"},
                  {"/c.mp4", SourceFault::StillWritten, {}},
                  {"/d.mp4", SourceFault::StreamsDiffer, "音频 aac 22050 Hz 1 声道，本组为 音频 aac 44100 Hz 1 声道"},
                  {"/d.mp4", SourceFault::CleanUpNameTaken, {}}});
    // A source without findings is joined.
    EXPECT_EQ(verdicts.Of("/a.mp4"), Verdict::Join);
    EXPECT_EQ(verdicts.Of("/b.mp4"), Verdict::SetAside);
    EXPECT_EQ(verdicts.Of("/c.mp4"), Verdict::LeaveForLater) << "a file still written may be whole later";
    EXPECT_EQ(verdicts.Of("/d.mp4"), Verdict::SetAside);
    EXPECT_FALSE(verdicts.Refused());
    EXPECT_EQ(
        Texts(verdicts.Lines()),
        (std::vector<std::string>{"  - 源文件为空，不合并此文件：/b.mp4", "  - 源文件仍在写入，留待下次合并：/c.mp4",
                                  "  - 源文件的音视频格式与本组不同（音频 aac 22050 Hz 1 声道，本组为 音频 aac "
                                  "44100 Hz 1 声道），不合并此文件：/d.mp4",
                                  "  - 重命名源文件所需的文件名已被占用，不合并此文件：/d.mp4"}));
    // The identities are left empty because Joining() is expected to pick the sources by path.
    const std::vector<NotedSource> noted{{"/a.mp4", {}}, {"/b.mp4", {}}, {"/c.mp4", {}}, {"/d.mp4", {}}};
    std::vector<NotedSource> joining = verdicts.Joining(noted);
    ASSERT_EQ(joining.size(), 1u);
    EXPECT_EQ(joining[0].path, "/a.mp4");
}

TEST(GroupVerdicts, AGroupFaultRefusesTheGroupAndNamesEveryCulprit) {
    GroupVerdicts verdicts({"/in/a.mp4", "/in/b.mp4"});
    // These group faults name folders, not sources, and "/other" is not even the folder of a
    // listed source. Both must still be printed and refuse the group, and the finding on a single
    // source keeps its own line after them.
    verdicts.Add({{"/in", SourceFault::FolderWithoutCleanUp, {}},
                  {"/other", SourceFault::FolderWithoutCleanUp, {}},
                  {"/in/b.mp4", SourceFault::Empty, {}}});
    EXPECT_TRUE(verdicts.Refused());
    EXPECT_EQ(Texts(verdicts.Lines()),
              (std::vector<std::string>{"- 错误：无法在源文件所在的文件夹中删除或重命名文件，不合并：/in",
                                        "- 错误：无法在源文件所在的文件夹中删除或重命名文件，不合并：/other",
                                        "  - 源文件为空，不合并此文件：/in/b.mp4"}));
}

TEST(RunLines, EachLineMeansWhatItSaysForANight) {
    struct Case {
        const char* line;
        NightMeaning meaning;
    };
    // The second and third cases have the wording of a failure inside a path and must stay Fine.
    // The line starting with a number shows that a failure is also recognised when its words do
    // not open the line.
    const std::vector<Case> cases{
        {"- 合并成功！", NightMeaning::Fine},
        {"=> 初次合并，目标路径：/out/错误：/05.mkv", NightMeaning::Fine},
        {"  - /cam/- 合并失败！/a.mp4", NightMeaning::Fine},
        {"  - 源文件仍在写入，留待下次合并：/cam/a.mp4", NightMeaning::LeftForLater},
        {"  - 源文件为空，不合并此文件：/cam/a.mp4", NightMeaning::NeedsPerson},
        {"  - 源文件不完整（索引超出文件末尾），不合并此文件：/cam/a.mp4", NightMeaning::NeedsPerson},
        {"- 合并失败！", NightMeaning::Failed},
        {"- 合并失败：工作文件已被替换：/out/05.mkv.tmp", NightMeaning::Failed},
        {"- 错误：无法打开源文件：/cam/a.mp4", NightMeaning::Failed},
        {"1036469 => 创建文件夹失败：Permission denied", NightMeaning::Failed},
        {"错误：未知的内部错误", NightMeaning::Failed},
    };
    for (const Case& c : cases) EXPECT_EQ(NightMeaningOf(c.line), c.meaning) << c.line;
}

}  // namespace
}  // namespace vorlimb::testing
