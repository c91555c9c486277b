// Which inputs a copying join may take together. The table of real
// segments is the measurement itself: each pair is joined by the real
// transcoder as the tool joins, the result is decoded, and the check must
// refuse exactly the pairs whose frames or samples did not come through.
#include "verify/stream_layout.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "verify/join_check.h"

#include "tests/support/test_support.h"

namespace vorlimb::verify {
namespace {

using testing::RunProgram;
using testing::RunResult;
using testing::TempDir;

// --- The rule on hand-made layouts ---

StreamLayout Video(std::string codec, int width, int height, std::optional<std::string> format = std::nullopt) {
    // The initialisers are positional: kind, codec, width, height, picture format, sample rate,
    // channels. Audio below relies on the same order. Width, height, rate and channels all accept
    // an int, so a reordered struct could still compile and fill the wrong fields.
    return {StreamKind::Video, std::move(codec), width, height, std::move(format), std::nullopt, std::nullopt};
}

StreamLayout Audio(std::string codec, int rate, int channels) {
    return {StreamKind::Audio, std::move(codec), std::nullopt, std::nullopt, std::nullopt, rate, channels};
}

// The reference input is the first argument and the later input the second. The result describes
// one stream position as seen on both sides, and swapping the arguments can turn a refusal into an
// acceptance.
TEST(FindLayoutDifference, NamesTheFirstDifferingStreamOnBothSides) {
    StreamLayouts first{Video("h264", 320, 240), Audio("aac", 44100, 1)};
    EXPECT_FALSE(FindLayoutDifference(first, first));
    // Everything except kind and codec is unknown, so the 640x480 on the other side has nothing to
    // contradict.
    StreamLayout unknownSize{StreamKind::Video, "hevc",       std::nullopt, std::nullopt,
                             std::nullopt,      std::nullopt, std::nullopt};
    EXPECT_FALSE(FindLayoutDifference({unknownSize}, {Video("hevc", 640, 480)})) << "only what both state is compared";

    std::optional<LayoutDifference> d = FindLayoutDifference(first, {Video("hevc", 320, 240), Audio("aac", 44100, 1)});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->other, "视频 hevc 320x240");
    EXPECT_EQ(d->first, "视频 h264 320x240");

    // The video streams are equal, which makes the search reach the audio. Its rate and channels
    // both differ and are reported together.
    d = FindLayoutDifference(first, {Video("h264", 320, 240), Audio("aac", 22050, 2)});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->other, "音频 aac 22050 Hz 2 声道");
    EXPECT_EQ(d->first, "音频 aac 44100 Hz 1 声道");

    // The first input decides which streams the output has, so an audio stream found only in the
    // later one is a loss. The reverse, checked below, is accepted.
    d = FindLayoutDifference({Video("h264", 320, 240)}, first);
    ASSERT_TRUE(d) << "a stream the first lacks is dropped";
    EXPECT_EQ(d->first, "没有这一路流");
    EXPECT_FALSE(FindLayoutDifference(first, {Video("h264", 320, 240)})) << "a missing stream loses nothing";
    // A stream of kind Other is ignored, so adding one to the later input must not look like a
    // stream that the first lacks.
    StreamLayout data{StreamKind::Other, "tmcd", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    StreamLayouts withData = first;
    withData.push_back(data);
    EXPECT_FALSE(FindLayoutDifference(first, withData)) << "a data stream is not joined";
    // Codec and rate match, so the channel count alone has to be enough.
    EXPECT_TRUE(FindLayoutDifference({Audio("pcm_alaw", 8000, 1)}, {Audio("pcm_alaw", 8000, 2)}));
    EXPECT_TRUE(
        FindLayoutDifference({Video("hevc", 320, 240, "4:2:0 8-bit")}, {Video("hevc", 320, 240, "4:4:4 8-bit")}));
}

// Inputs whose streams cannot be read are skipped, neither refused nor used as the reference. The
// comparison runs among the readable ones.
TEST(JoinCheck, RefusesWithOneLineNamingTheFileAndPassesWhatItCannotRead) {
    TempDir dir;
    testing::MakeSegment(dir / "a.mp4", {.seconds = 1.0});
    testing::MakeSegment(dir / "b.mp4", {.seconds = 1.0});
    testing::MakeSegment(dir / "c.mp4", {.seconds = 1.0, .audioCodec = "pcm_mulaw", .format = "mov"});
    dir.WriteFile("text.mp4", "not a video");
    // The text file and the absent file stand between and after two alike segments, and neither
    // prevents acceptance.
    EXPECT_FALSE(JoinCheck({dir / "a.mp4", dir / "text.mp4", dir / "b.mp4", dir / "missing.mp4"}).Refusal());
    // Here the unreadable file comes first. The message below still names a.mp4 as the first file,
    // so the reference is the first input that could be read.
    platform::ConsoleText refusal =
        JoinCheck({dir / "text.mp4", dir / "a.mp4", dir / "b.mp4", dir / "c.mp4"}).Refusal().value();
    EXPECT_EQ(refusal.Concatenated(), "- 错误：流参数与第一个文件不同，无法无损合并：" + dir / "c.mp4" +
                                          "（音频 pcm_mulaw 8000 Hz 1 声道），第一个文件 " + dir / "a.mp4" +
                                          "（音频 aac 8000 Hz 1 声道）");
    // The names go out as the file system spells them, not converted like the tool's own text.
    std::vector<std::string> paths;
    // Only pieces marked as paths are collected. Their order must follow the sentence, refused
    // file first and reference second.
    for (const platform::ConsoleText::Piece& piece : refusal.Pieces()) {
        if (piece.isPath) paths.push_back(piece.bytes);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{dir / "c.mp4", dir / "a.mp4"}));
}

// --- The measured table ---

struct Segment {
    std::string video = "testsrc";
    std::string size = "320x240";
    // Frames per second, and also the key frame interval, so each one-second segment has a key
    // frame distance of one second.
    int rate = 10;
    std::string videoCodec = "libx264";
    // Applies only to libx264; Make leaves it out for other encoders.
    std::string preset = "ultrafast";
    std::string pixelFormat = "yuv420p";
    std::string audioCodec = "aac";  ///< "" for none
    int sampleRate = 44100;
    int channels = 1;
    // Maps the same generated sound a second time, so it needs a non-empty `audioCodec`; without
    // one there is no second input to map.
    bool extraAudio = false;
    bool timecode = false;  ///< a data track of time codes
};

// Identifies a segment in the cache of generated files. A field added to Segment has to be added
// here as well, or Make would hand out a file made with a different value of it.
std::string Key(const Segment& s) {
    std::ostringstream key;
    key << s.video << s.size << s.rate << s.videoCodec << s.preset << s.pixelFormat << s.audioCodec << s.sampleRate
        << s.channels << s.extraAudio << s.timecode;
    return key.str();
}

std::vector<std::string> Ffmpeg(std::vector<std::string> args) {
    // With `-v error`, what reaches stderr is errors only, which Sound and Damage depend on when
    // they scan it. `-y` is needed because the join's output files keep their names from row to
    // row, and `-nostdin` stops ffmpeg from reading the test's input.
    args.insert(args.begin(), {"-nostdin", "-v", "error", "-y"});
    return args;
}

// Make generates the segments, Damage joins two of them and compares the result with its parts,
// and VideoFrames, Sound and Streams do the measuring for it. The fixture keeps the temporary
// directory and the files already made, so rows that share a segment encode it once.
class MeasuredTable : public ::testing::Test {
protected:
    std::string Make(const Segment& s) {
        // Looking up the key inserts an empty path when it is new, so the size used in the file
        // name already counts this entry and the first file is segment1.mp4. A non-empty path
        // means that the segment was made earlier.
        std::string& path = made_[Key(s)];
        if (!path.empty()) return path;
        path = dir / ("segment" + std::to_string(made_.size()) + ".mp4");
        // A source that already has options continues with a colon: "testsrc" becomes
        // "testsrc=size=320x240:rate=10:duration=1", and "color=c=red" becomes
        // "color=c=red:size=320x240:rate=10:duration=1".
        std::vector<std::string> args{"-f", "lavfi", "-i",
                                      s.video + (s.video.find('=') == std::string::npos ? "=" : ":") +
                                          "size=" + s.size + ":rate=" + std::to_string(s.rate) + ":duration=1"};
        if (!s.audioCodec.empty()) {
            // This becomes input 1, which the `1:a` mappings below refer to, so it has to follow
            // the video source.
            args.insert(args.end(), {"-f", "lavfi", "-i",
                                     "sine=frequency=440:sample_rate=" + std::to_string(s.sampleRate) + ":duration=1"});
        }
        // The streams are mapped explicitly because ffmpeg by default would choose just one audio
        // stream, and the extra one would not be written.
        args.insert(args.end(), {"-map", "0:v"});
        if (!s.audioCodec.empty()) args.insert(args.end(), {"-map", "1:a"});
        if (s.extraAudio) args.insert(args.end(), {"-map", "1:a"});
        args.insert(args.end(), {"-c:v", s.videoCodec, "-g", std::to_string(s.rate), "-pix_fmt", s.pixelFormat});
        if (s.videoCodec == "libx264") args.insert(args.end(), {"-preset", s.preset});
        // libx265 has a log level of its own, so ffmpeg's `-v` does not silence it.
        if (s.videoCodec == "libx265") args.insert(args.end(), {"-x265-params", "log-level=error"});
        if (!s.audioCodec.empty()) {
            args.insert(args.end(),
                        {"-c:a", s.audioCodec, "-ar", std::to_string(s.sampleRate), "-ac", std::to_string(s.channels)});
        }
        if (s.timecode) args.insert(args.end(), {"-timecode", "00:00:00:00"});
        // Output options apply to the file name that follows them, so the path has to be the last
        // argument.
        args.insert(args.end(), {"-f", "mp4", path});
        RunResult r = RunProgram("/usr/bin/ffmpeg", Ffmpeg(args));
        // EXPECT rather than ASSERT, since an ASSERT can only be used in a function returning
        // void.
        EXPECT_EQ(r.status, 0) << r.err;
        return path;
    }

    // The frames of one stream, decoded without any conversion of size or
    // rate, as hashes; `pixelFormat` converts every frame to one format so
    // that files can be compared when the format changes mid-stream.
    std::vector<std::string> VideoFrames(const std::string& path, const std::string& pixelFormat) {
        // Passthrough keeps ffmpeg from repeating or dropping frames to even out the rate, and
        // `-autoscale 0` from scaling later frames to the size of the first. Either would change
        // the hashes of a file that came through intact.
        RunResult r =
            RunProgram("/usr/bin/ffmpeg", Ffmpeg({"-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-autoscale",
                                                  "0", "-pix_fmt", pixelFormat, "-f", "framemd5", "-"}));
        std::vector<std::string> hashes;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            // Lines beginning with # are headers. In the others the hash is the last field, after
            // a comma and a space, hence the 2.
            if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 2));
        }
        return hashes;
    }

    // Seconds of sound decoded from the first audio stream, and whether the
    // decoder reported errors.
    std::pair<double, bool> Sound(const std::string& path) {
        // The question mark makes the audio mapping optional, so a file without sound yields no
        // samples and counts as 0 seconds. Converting to mono at 8000 Hz lets lengths be compared
        // whatever the source's rate and channels.
        RunResult r = RunProgram("/usr/bin/ffmpeg",
                                 Ffmpeg({"-i", path, "-map", "0:a:0?", "-ac", "1", "-ar", "8000", "-f", "s16le", "-"}));
        // The raw muxer's complaints about time stamps are not the decoder's.
        bool errors = false;
        std::istringstream lines(r.err);
        // Since ffmpeg prints only errors here, each line without that phrase counts as a decoder
        // error.
        for (std::string line; std::getline(lines, line);)
            errors = errors || line.find("non monotonically") == std::string::npos;
        // 8000 samples a second at two bytes each make 16000 bytes per second, so 32000 bytes are
        // 2 s.
        return {static_cast<double>(r.out.size()) / 16000.0, errors};
    }

    // Streams of picture and sound: the ones a join carries.
    int Streams(const std::string& path) {
        RunResult r = RunProgram("/usr/bin/ffprobe",
                                 {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", path});
        std::istringstream lines(r.out);
        int count = 0;
        // Each comparison adds 0 or 1, so time code tracks, whose type is data, are left out.
        for (std::string line; std::getline(lines, line);) count += line == "video" || line == "audio";
        return count;
    }

    // Joins the pair as the tool does and says what was lost; empty when
    // every frame and sample of both came through.
    std::string Damage(const std::string& a, const std::string& b, const std::string& container,
                       const std::string& audio, const std::string& pixelFormat) {
        // The concat demuxer reads one quoted path per line, and the order of the lines is the
        // order of the join.
        std::string list = dir.WriteFile("list.txt", "file '" + a + "'\nfile '" + b + "'\n");
        std::string out = dir / ("out." + container);
        // `-safe 0` permits absolute paths in the list. Video is copied in every case, while
        // `audio` is either "copy" or the encoder to use.
        RunResult joined = RunProgram("/usr/bin/ffmpeg", Ffmpeg({"-safe", "0", "-f", "concat", "-i", list, "-c:v",
                                                                 "copy", "-c:a", audio, "-f", container, out}));
        // Without a finished output there is nothing to decode, and the failure itself counts as
        // damage.
        if (joined.status != 0) return "the join failed";
        std::string lost;
        std::vector<std::string> whole = VideoFrames(a, pixelFormat);
        std::vector<std::string> second = VideoFrames(b, pixelFormat);
        // The expected pictures are those of the first file followed by those of the second.
        // Comparing the full sequences detects frames that are lost, altered, repeated or out of
        // order.
        whole.insert(whole.end(), second.begin(), second.end());
        if (VideoFrames(out, pixelFormat) != whole) lost += "video frames; ";
        auto [soundA, errorsA] = Sound(a);
        auto [soundB, errorsB] = Sound(b);
        auto [sound, errors] = Sound(out);
        // Searching for "rror" finds both "Error" and "error".
        if (errors || joined.err.find("rror") != std::string::npos) lost += "decoding errors; ";
        // The slack of 0.15 s covers small differences at the segments' ends. For two segments of
        // 1 s each, anything under 1.85 s counts as lost sound, so a whole missing segment is
        // detected.
        if (sound < soundA + soundB - 0.15) lost += "sound; ";
        // The join keeps one stream of each kind (the transcoder's default
        // choice), so only a stream that the second adds counts here.
        if (Streams(b) > Streams(a) && Streams(out) < Streams(b)) lost += "a stream; ";
        return lost;
    }

    TempDir dir;

private:
    // Maps a segment's Key to the path of its file.
    std::map<std::string, std::string> made_;
};

// Two comparisons tie the check to reality: each join's measured damage must equal the row's
// `damaged`, and so must the check's refusal. Together they catch a wrong rule as well as a
// transcoder that behaves differently from the table.
TEST_F(MeasuredTable, TheCheckRefusesExactlyThePairsThatAJoinDamages) {
    struct Row {
        const char* difference;
        Segment first;
        Segment second;
        bool damaged;  ///< as measured with ffmpeg 5.1, noted in ARCHITECTURE.md
        // Adds a third join whose audio is re-encoded; set where the two segments' audio
        // parameters differ.
        bool audioRow;
    };
    const Segment base;
    // Copies the base segment and applies one change, so that a row differs only in what its name
    // says.
    auto with = [&](auto change) {
        Segment s = base;
        change(s);
        return s;
    };
    const Segment hevc = with([](Segment& s) { s.videoCodec = "libx265"; });
    const Segment noAudio = with([](Segment& s) { s.audioCodec = ""; });
    const Segment extra = with([](Segment& s) { s.extraAudio = true; });
    const Row rows[] = {
        {"nothing but the picture", base, with([](Segment& s) { s.video = "color=c=red"; }), false, false},
        {"video codec h264 / hevc", base, hevc, true, false},
        {"picture size, h264", base, with([](Segment& s) { s.size = "640x480"; }), false, false},
        {"frame rate", base, with([](Segment& s) { s.rate = 25; }), false, false},
        {"h264 profile and entropy coding", base, with([](Segment& s) { s.preset = "medium"; }), false, false},
        {"pixel format, h264", base, with([](Segment& s) { s.pixelFormat = "yuv444p"; }), false, false},
        {"picture size, hevc", hevc, with([](Segment& s) {
             // `with` starts from the h264 base, so the codec has to be set again. Otherwise the
             // pair would differ in codec too, and the row would no longer measure picture size
             // alone.
             s.videoCodec = "libx265";
             s.size = "640x480";
         }),
         true, false},
        {"pixel format, hevc", hevc, with([](Segment& s) {
             s.videoCodec = "libx265";
             s.pixelFormat = "yuv444p";
         }),
         true, false},
        {"frame rate, hevc", hevc, with([](Segment& s) {
             s.videoCodec = "libx265";
             s.rate = 25;
         }),
         false, false},
        {"audio codec aac / mp3", base, with([](Segment& s) { s.audioCodec = "libmp3lame"; }), true, true},
        {"sample rate", base, with([](Segment& s) { s.sampleRate = 22050; }), true, true},
        {"channel count, aac", base, with([](Segment& s) { s.channels = 2; }), false, true},
        {"later segment without audio", base, noAudio, false, false},
        {"first segment without audio", noAudio, base, true, false},
        {"later segment with an extra stream", base, extra, true, false},
        {"first segment with an extra stream", extra, base, false, false},
        {"later segment with a time code track", base, with([](Segment& s) { s.timecode = true; }), false, false},
    };
    for (const Row& row : rows) {
        std::string a = Make(row.first);
        std::string b = Make(row.second);
        // The check sees only the inputs, before any join has run, and its verdict holds for every
        // container and audio setting tried below.
        bool refused = JoinCheck({a, b}).Refusal().has_value();
        std::vector<std::pair<std::string, std::string>> ways{{"matroska", "copy"}, {"mp4", "copy"}};
        if (row.audioRow) ways.push_back({"matroska", "aac"});
        for (const auto& [container, audio] : ways) {
            // Both sources and the output are converted to the first segment's pixel format, so
            // that the hashes remain comparable when the second segment uses another.
            std::string lost = Damage(a, b, container, audio, row.first.pixelFormat);
            // Damage must agree with the table in each way of joining, not just in one of them.
            EXPECT_EQ(!lost.empty(), row.damaged)
                << row.difference << ", " << container << ", audio " << audio << ": " << lost;
        }
        EXPECT_EQ(refused, row.damaged) << row.difference;
    }
}

}  // namespace
}  // namespace vorlimb::verify
