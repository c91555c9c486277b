// A day whose middle segment a power cut left without its index, joined by
// the built tool with real ffmpeg: the segment is rebuilt from its
// neighbour's index and joined with every picture it still holds, the line
// says so, the damaged file keeps its bytes under its ".old" name in either
// mode, and no working file stays behind.
#include <regex>

#include <gtest/gtest.h>

#include "media/libav_reader.h"
#include "tests/join/join_support.h"

namespace vorlimb::testing {
namespace {

using Paths = std::vector<std::string>;

int Pictures(const std::string& path) {
    RunResult r = RunProgram("/usr/bin/ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0",
                                                  "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path});
    return std::stoi(r.out);
}

class JoinRebuild : public JoinEndToEnd, public ::testing::WithParamInterface<bool> {};

TEST_P(JoinRebuild, ASegmentCutByAPowerLossIsRebuiltAndJoinedAndKept) {
    if (!media::HasFallbackReader()) GTEST_SKIP() << "built without libavformat";
    const bool remove = GetParam();
    const std::string cam = dir.MakeDir("in/cam");
    const Paths names{cam + "/20231005080000_20231005080400.mp4", cam + "/20231005080400_20231005080800.mp4",
                      cam + "/20231005080800_20231005081200.mp4"};
    for (size_t i = 0; i < names.size(); ++i)
        MakeCameraSegment(names[i], {"-c:v", "libx264", "-bf", "2", "-c:a", "aac", "-ar", "16000"}, "mp4",
                          440 + 110 * static_cast<int>(i));
    const int uncut = Pictures(names[1]);
    const std::string damaged = CutMediaData(ReadFile(names[1]), 0.5);
    dir.WriteFile("in/cam/20231005080400_20231005080800.mp4", damaged);
    for (const std::string& name : names) Backdate(name);
    const int healthy = Pictures(names[0]) + Pictures(names[2]);

    UseQuietStandIn();
    std::vector<std::string> args{"-v", dir / "in"};
    if (remove) args.insert(args.begin(), "-d");
    RunResult r = Run(args);
    const std::string cwd = Canonical(work);
    const std::string target = cwd + "/2023-10/05.mkv";

    std::smatch rebuilt;
    const std::regex line("  - 源文件缺少索引，已按同组文件重建后合并（([0-9]+) 帧，([0-9]+\\.[0-9]{2}) 秒）：" +
                          names[1] + "\n");
    ASSERT_TRUE(std::regex_search(r.out, rebuilt, line)) << r.out;
    const int pictures = std::stoi(rebuilt[1]);
    EXPECT_NEAR(std::stod(rebuilt[2]), pictures / 25.0, 0.006);
    // Half the pictures at least; those the cut touched are lost.
    EXPECT_GE(pictures, uncut / 2 - 3);
    EXPECT_LT(pictures, uncut);

    std::string expected = ExpectedBanner() + "正在搜索文件和目录...\n搜索到了 3 个文件，正在预处理 ...\n" +
                           "未指定输出目录，自动设定为当前目录\n合并后的文件位置在：" + cwd + "\n" +
                           (remove ? "合并后将会删除源文件\n" : "合并后将会重命名源文件\n") +
                           "将要合并 3 个视频\n=> 初次合并，目标路径：" + target + "\n=> 包含 3 视频：\n";
    for (size_t i = 0; i < names.size(); ++i) expected += "  [0000" + std::to_string(i + 1) + "] " + names[i] + "\n";
    expected += rebuilt[0].str() + "stand-in: joining\n- 合并成功！\n";
    if (remove) {
        expected += "- 正在删除源文件\n  - " + names[0] + "\n  - " + names[2] +
                    "\n- 删除源文件完成！\n- 正在重命名源文件\n  - " + names[1] + "\n- 重命名源文件完成！\n";
    } else {
        expected += "- 正在重命名源文件\n";
        for (const std::string& name : names) expected += "  - " + name + "\n";
        expected += "- 重命名源文件完成！\n";
    }
    ExpectSameLines(r.out, expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    // The day holds every picture of the three; it decodes without error.
    EXPECT_EQ(ListTree(work), (Paths{"2023-10", "2023-10/05.mkv"}));
    EXPECT_EQ(Pictures(work + "/2023-10/05.mkv"), healthy + pictures);
    RunResult decoded =
        RunProgram("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-i", work + "/2023-10/05.mkv", "-f", "null", "-"});
    EXPECT_EQ(decoded.status, 0);
    // The null muxer's word on the sound's joints, which a day of healthy
    // segments gets alike, is no decode error.
    const std::regex seam(
        "\\[null @ 0x[0-9a-f]+\\] Application provided invalid, non monotonically increasing dts "
        "to muxer in stream 1: [0-9]+ >= [0-9]+\n");
    EXPECT_EQ(std::regex_replace(decoded.err, seam, ""), "");
    // The damaged file keeps its bytes.
    EXPECT_EQ(ReadFile(names[1] + ".old"), damaged);
    EXPECT_EQ(ListTree(cam),
              remove ? (Paths{"20231005080400_20231005080800.mp4.old"})
                     : (Paths{"20231005080000_20231005080400.mp4.old", "20231005080400_20231005080800.mp4.old",
                              "20231005080800_20231005081200.mp4.old"}));
}

INSTANTIATE_TEST_SUITE_P(Modes, JoinRebuild, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& mode) { return mode.param ? "Delete" : "Rename"; });

}  // namespace
}  // namespace vorlimb::testing
