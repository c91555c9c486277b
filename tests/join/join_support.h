#pragma once
// What the end-to-end tests of the join run share: a camera folder with real
// segments over several days in both naming schemes, runs of the built tool
// in a fixed zone, and reading back what the joined files hold.
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace vorlimb::testing {

/// One segment made for a test: where it lies and how long it plays.
struct MadeSegment {
    std::string path;
    double seconds = 0;
};

class JoinEndToEnd : public ::testing::Test {
protected:
    JoinEndToEnd() : work(dir.MakeDir("work")) {}

    /// A segment at dir/relative, with its duration as ffprobe reads it.
    MadeSegment Make(const std::string& relative, SegmentOptions options = {}) {
        MadeSegment segment{dir / relative, 0};
        MakeSegment(segment.path, options);
        segment.seconds = ProbeDuration(segment.path);
        return segment;
    }

    /// Two recordings on each of 5 and 6 October 2023 (UTC), in both naming
    /// schemes, one in a subfolder, and a file whose name carries no time.
    void MakeTwoDays() {
        day5 = {Make("in/cam/20231005080000_20231005080200.mp4"), Make("in/cam/sub/00M02S_1696494120.mp4")};
        day6 = {Make("in/cam/20231006090000_20231006090200.mp4"), Make("in/cam/00M02S_1696583400.mp4")};
        dir.WriteFile("in/cam/clip.mp4", "no time in this name");
    }

    /// Runs the tool in `cwd` (default: the empty work folder) in UTC, with
    /// the real ffmpeg, or with the stand-in when one was written.
    RunResult Run(const std::vector<std::string>& args, std::string cwd = "") {
        RunOptions options;
        options.cwd = cwd.empty() ? work : cwd;
        options.env["TZ"] = "UTC";
        options.env["LC_ALL"] = "C.UTF-8";
        options.env["PATH"] = (std::filesystem::exists(dir / "bin/ffmpeg") ? dir / "bin:" : "") + SystemPath();
        return RunTool(args, options);
    }

    /// A stand-in that prints one known line and joins with the real ffmpeg
    /// silently, so that a -v transcript is known byte for byte.
    void UseQuietStandIn() {
        dir.MakeDir("bin");
        WriteScript(dir / "bin/ffmpeg", StandIn("quiet-join.sh"));
    }

    static double Sum(const std::vector<MadeSegment>& segments) {
        double total = 0;
        for (const MadeSegment& s : segments) total += s.seconds;
        return total;
    }

    static std::string Canonical(const std::string& path) { return std::filesystem::canonical(path).string(); }

    TempDir dir;
    std::string work;
    std::vector<MadeSegment> day5, day6;
};

/// The opening lines of a run up to its count of recordings.
/// `noticed`: the lines of the search, before its count.
inline std::string Preamble(const std::string& found, const std::string& folder, bool remove, const std::string& count,
                            bool folderFilledIn, const std::string& noticed = "") {
    return ExpectedBanner() + "正在搜索文件和目录...\n" + noticed + "搜索到了 " + found + " 个文件，正在预处理 ...\n" +
           (folderFilledIn ? "未指定输出目录，自动设定为当前目录\n" : "") + "合并后的文件位置在：" + folder + "\n" +
           (remove ? "合并后将会删除源文件\n" : "合并后将会重命名源文件\n") + "将要合并 " + count + " 个视频\n";
}

inline std::string Listing(const std::string& target, const std::vector<MadeSegment>& segments) {
    std::string text =
        "=> 初次合并，目标路径：" + target + "\n=> 包含 " + std::to_string(segments.size()) + " 视频：\n";
    for (size_t i = 0; i < segments.size(); ++i)
        text += "  [0000" + std::to_string(i + 1) + "] " + segments[i].path + "\n";
    return text;
}

inline std::string CleanUp(bool remove, const std::vector<MadeSegment>& segments) {
    std::string text = remove ? "- 正在删除源文件\n" : "- 正在重命名源文件\n";
    for (const MadeSegment& s : segments) text += "  - " + s.path + "\n";
    return text + (remove ? "- 删除源文件完成！\n" : "- 重命名源文件完成！\n");
}

/// The end of the top-level box of an MP4 file that holds byte `at`.
inline std::size_t BoxEndAt(const std::string& bytes, std::size_t at) {
    std::size_t box = 0;
    while (box + 8 <= bytes.size()) {
        std::size_t size = 0;
        for (int i = 0; i < 4; ++i) size = size << 8 | static_cast<unsigned char>(bytes[box + static_cast<size_t>(i)]);
        if (size < 8 || box + size > at) return box + size;
        box += size;
    }
    return bytes.size();
}

/// A joined file's length may differ from the sum of its parts by a few
/// audio frames at each seam.
inline constexpr double kSeamSlack = 0.3;

/// The console text with the live progress text taken out: every progress
/// or summary text, the erase sequence before it and the line end after the
/// last one.
inline std::string StripProgress(const std::string& out) {
    static const std::regex progress("(\x1b\\[2K\r)?(帧数:|处理速度:|编码结果 => )[^\x1b\n]*\n?");
    return std::regex_replace(out, progress, "");
}

/// Compares two console texts line by line, naming each line that differs.
inline void ExpectSameLines(const std::string& actual, const std::string& expected) {
    auto split = [](const std::string& text) {
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size() - 1;
            lines.push_back(text.substr(start, end - start + 1));
            start = end + 1;
        }
        return lines;
    };
    std::vector<std::string> a = split(actual), e = split(expected);
    for (size_t i = 0; i < std::max(a.size(), e.size()); ++i) {
        EXPECT_EQ(i < a.size() ? a[i] : "<none>", i < e.size() ? e[i] : "<none>") << "line " << i + 1;
    }
}

/// The colour of the picture at `seconds` into a video: "red", "blue" or
/// "other".
inline std::string ColourAt(const std::string& path, double seconds) {
    RunResult r = RunProgram("/usr/bin/ffmpeg",
                             {"-nostdin", "-v", "error", "-ss", std::to_string(seconds), "-i", path, "-frames:v", "1",
                              "-vf", "scale=1:1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    if (r.out.size() < 3) return "none";
    auto red = static_cast<unsigned char>(r.out[0]), blue = static_cast<unsigned char>(r.out[2]);
    if (red > 160 && blue < 96) return "red";
    if (blue > 160 && red < 96) return "blue";
    return "other";
}

}  // namespace vorlimb::testing
