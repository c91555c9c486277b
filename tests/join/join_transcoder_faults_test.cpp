// Damage as a day of real segments meets it: a file cut short after its
// index is set aside, as it is, and the rest of its day joined in the same
// run; lost MPEG-TS packets, which ffmpeg reads on after, join.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/join/join_support.h"

namespace vorlimb::testing {
namespace {

namespace fs = std::filesystem;

struct Damage {
    const char* name;
    SegmentOptions options;
    /// The MP4 muxer's -movflags the segments are written anew with; empty: as made.
    const char* movflags;
    /// Cut to two thirds, or three packets of 188 bytes dropped.
    bool cut;
    /// What of a cut file its header reader finds missing, as the line that
    /// sets it aside names it; empty: it joins.
    const char* missing;
};

// How long one stream of the file plays when decoded ("v" or "a"), so that
// pictures and sound are judged apart, not by what the container states.
double DecodedSeconds(const std::string& path, const std::string& stream) {
    RunResult r = RunProgram("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-map", "0:" + stream + ":0",
                                                 "-f", "null", "-progress", "pipe:1", "-"});
    const size_t at = r.out.rfind("out_time_us=");
    if (r.status != 0 || at == std::string::npos) return -1;
    return std::stod(r.out.substr(at + 12)) / 1e6;
}

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

class TranscoderFaults : public JoinEndToEnd, public ::testing::WithParamInterface<Damage> {
protected:
    static std::string Preamble(const std::string& count) {
        return ExpectedBanner() + "正在搜索文件和目录...\n搜索到了 " + count + " 个文件，正在预处理 ...\n" +
               "合并后的文件位置在：out\n合并后将会重命名源文件\n将要合并 " + count + " 个视频\n";
    }

    static std::string Listing(const std::vector<std::string>& paths) {
        std::string text =
            "=> 初次合并，目标路径：out/2023-10/05.mkv\n=> 包含 " + std::to_string(paths.size()) + " 视频：\n";
        for (size_t i = 0; i < paths.size(); ++i) text += "  [0000" + std::to_string(i + 1) + "] " + paths[i] + "\n";
        return text;
    }
};

TEST_P(TranscoderFaults, TheDamagedSegmentIsSetAsideAndTheRestOfItsDayJoined) {
    const Damage& damage = GetParam();
    std::vector<MadeSegment> day;
    for (const char* name : {"080000", "081000", "082000", "083000"}) {
        const std::string path = dir / "work/cam/20231005" + name + "_20231005" + name + ".mp4";
        MakeSegment(path, damage.options);
        if (*damage.movflags != '\0') {
            RunResult r =
                RunProgram("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-c", "copy", "-movflags",
                                               damage.movflags, "-f", "mp4", "-y", path + ".remuxed"});
            ASSERT_EQ(r.status, 0) << r.err;
            fs::rename(path + ".remuxed", path);
            Backdate(path);
        }
        day.push_back({fs::relative(path, work).string(), ProbeDuration(path)});
    }
    const std::string damaged = work + "/" + day[1].path;
    std::string bytes = ReadFile(damaged);
    const std::string whole = bytes;
    if (damage.cut) {
        bytes.resize(bytes.size() * 2 / 3);
    } else {
        const size_t packets = bytes.size() / 188;
        for (size_t at : {packets / 2 + 20, packets / 2 + 7, packets / 2}) bytes.erase(at * 188, 188);
    }
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << bytes;
    Backdate(damaged);
    day[1].seconds = ProbeDuration(damaged);

    RunResult first = Run({"cam", "-o", "out"});
    const std::string dayFile = work + "/out/2023-10/05.mkv";
    std::vector<MadeSegment> joined = day;
    std::string aside;
    if (*damage.missing != '\0') {
        joined.erase(joined.begin() + 1);
        aside = "  - 源文件不完整（文件只有 " + std::to_string(bytes.size()) + " 字节，" + damage.missing + "应到第 " +
                std::to_string(BoxEndAt(whole, bytes.size())) + " 字节），不合并此文件：" + day[1].path + "\n";
    }
    std::string cleanUp = "- 正在重命名源文件\n";
    for (const MadeSegment& s : joined) cleanUp += "  - " + s.path + "\n";
    ExpectSameLines(StripProgress(first.out), Preamble("4") +
                                                  Listing({day[0].path, day[1].path, day[2].path, day[3].path}) +
                                                  aside + "- 合并成功！\n" + cleanUp + "- 重命名源文件完成！\n");
    EXPECT_EQ(first.status, 0);
    EXPECT_NEAR(DecodedSeconds(dayFile, "v"), Sum(joined), kSeamSlack);
    EXPECT_NEAR(DecodedSeconds(dayFile, "a"), Sum(joined), kSeamSlack);
    for (const MadeSegment& s : joined) EXPECT_TRUE(fs::exists(work + "/" + s.path + ".old")) << s.path;
    if (aside.empty()) return;
    EXPECT_EQ(ReadFile(damaged), bytes);

    // The next night names it again and joins nothing twice.
    const std::string joinedDay = ReadFile(dayFile);
    RunResult second = Run({"cam", "-o", "out"});
    ExpectSameLines(StripProgress(second.out),
                    Preamble("1") + Listing({day[1].path}) + aside + "- 没有可合并的源文件，跳过本组\n");
    EXPECT_EQ(ReadFile(damaged), bytes);
    EXPECT_EQ(ReadFile(dayFile), joinedDay);
    EXPECT_EQ(ListTree(work + "/out"), (std::vector<std::string>{"2023-10", "2023-10/05.mkv"}));
}

INSTANTIATE_TEST_SUITE_P(
    Days, TranscoderFaults,
    ::testing::Values(Damage{"FaststartCutAfterItsIndex", {}, "+faststart", true, "媒体数据"},
                      Damage{"FragmentedCutMidFragment", {}, "+frag_keyframe+empty_moov", true, "最后一个片段"},
                      Damage{"TransportStreamWithThreeLostPackets", {.format = "mpegts"}, "", false, ""}),
    [](const ::testing::TestParamInfo<Damage>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vorlimb::testing
