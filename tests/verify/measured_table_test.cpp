// Which inputs a copying join may take together, measured: each row's
// segments are joined by the real transcoder as the tool joins them, the
// result is decoded and its packet times read, and the check must refuse
// every row whose pictures, sound or times did not come through (and the
// rows it refuses though they did, each for its reason). One test per row,
// so that CTest runs them side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

#include "verify/join_check.h"

#include "tests/support/test_support.h"

namespace vorlimb::verify {
namespace {

using testing::RunProgram;
using testing::RunResult;
using testing::TempDir;

struct Segment {
    std::string video = "testsrc";
    std::string size = "320x240";
    int rate = 10;
    std::string videoCodec = "libx264";
    std::string preset = "ultrafast";
    std::string pixelFormat = "yuv420p";
    std::string videoOptions;        ///< more encoder options, space-separated
    std::string audioCodec = "aac";  ///< "" for none
    std::string audioProfile;        ///< AAC's, e.g. "aac_main"
    int sampleRate = 44100;
    int channels = 1;
    int extraAudioChannels = 0;  ///< >0: a second audio track of so many channels
    bool timecode = false;       ///< a data track of time codes
    double startsAt = 0;         ///< >0: its first times so late, as a segment cut from a running stream
};

enum class Verdict {
    Intact,         ///< every picture, sample and time came through: accepted
    Damaged,        ///< refused
    IntactRefused,  ///< came through here, refused for what the output's header then states
};

struct Row {
    const char* name;
    std::vector<Segment> segments;
    Verdict verdict;
    bool audioRow = false;  ///< also joined with the audio re-encoded
    /// Each segment first joined alone into MP4, as the tool's first join
    /// makes a day's file and the working file that a second join appends
    /// to it; then joined into MP4 only.
    bool secondJoin = false;
};

std::vector<std::string> Ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"-nostdin", "-v", "error", "-y"});
    return args;
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

struct Packet {
    int stream;
    double pts;
    double dts;
};

// What one file holds, decoded and by its packets.
struct Decoded {
    std::vector<std::string> pictures;  ///< a hash per picture
    double soundSeconds = 0;
    bool decodeErrors = false;
    std::vector<Packet> video;
    std::vector<Packet> audio;
    double duration = 0;
};

class MeasuredTable : public ::testing::TestWithParam<Row> {
protected:
    std::string Make(const Segment& s, size_t index) {
        std::string path = dir / ("segment" + std::to_string(index) + ".mp4");
        std::vector<std::string> args{"-f", "lavfi", "-i",
                                      s.video + (s.video.find('=') == std::string::npos ? "=" : ":") +
                                          "size=" + s.size + ":rate=" + std::to_string(s.rate) + ":duration=1"};
        if (!s.audioCodec.empty()) {
            args.insert(args.end(), {"-f", "lavfi", "-i",
                                     "sine=frequency=440:sample_rate=" + std::to_string(s.sampleRate) + ":duration=1"});
        }
        args.insert(args.end(), {"-map", "0:v"});
        if (!s.audioCodec.empty()) args.insert(args.end(), {"-map", "1:a"});
        if (s.extraAudioChannels > 0) args.insert(args.end(), {"-map", "1:a"});
        args.insert(args.end(), {"-c:v", s.videoCodec, "-g", std::to_string(s.rate), "-pix_fmt", s.pixelFormat});
        if (s.videoCodec == "libx264") args.insert(args.end(), {"-preset", s.preset});
        for (const std::string& word : Words(s.videoOptions)) args.push_back(word);
        if (!s.audioCodec.empty()) {
            args.insert(args.end(),
                        {"-c:a", s.audioCodec, "-ar", std::to_string(s.sampleRate), "-ac", std::to_string(s.channels)});
            if (!s.audioProfile.empty()) args.insert(args.end(), {"-profile:a", s.audioProfile});
        }
        if (s.extraAudioChannels > 0) args.insert(args.end(), {"-ac:a:1", std::to_string(s.extraAudioChannels)});
        if (s.timecode) args.insert(args.end(), {"-timecode", "00:00:00:00"});
        if (s.startsAt > 0) args.insert(args.end(), {"-output_ts_offset", std::to_string(s.startsAt)});
        args.insert(args.end(), {"-f", "mp4", path});
        RunResult r = RunProgram("/usr/bin/ffmpeg", Ffmpeg(args));
        EXPECT_EQ(r.status, 0) << r.err;
        return path;
    }

    // The segment as the tool's first join writes it into MP4.
    std::string FirstJoin(const std::string& segment) {
        const std::string list = dir.WriteFile(segment + ".list", "file '" + segment + "'\n");
        const std::string path = segment + ".joined.mp4";
        RunResult r = RunProgram("/usr/bin/ffmpeg", Ffmpeg({"-safe", "0", "-f", "concat", "-i", list, "-c:v", "copy",
                                                            "-c:a", "copy", "-f", "mp4", path}));
        EXPECT_EQ(r.status, 0) << r.err;
        return path;
    }

    // Pictures decoded without any conversion of size or rate, as hashes
    // (each converted to one pixel format, so that files whose format
    // changes can be compared); the first audio stream as seconds of sound;
    // the packets' times of the streams the join takes.
    Decoded Decode(const std::string& path, const std::string& pixelFormat) {
        Decoded d;
        bool matroska = path.ends_with(".matroska");
        RunResult r =
            RunProgram("/usr/bin/ffmpeg", Ffmpeg({"-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-autoscale",
                                                  "0", "-pix_fmt", pixelFormat, "-f", "framemd5", "-"}));
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line[0] != '#') d.pictures.push_back(line.substr(line.rfind(',') + 2));
        }
        r = RunProgram("/usr/bin/ffmpeg",
                       Ffmpeg({"-i", path, "-map", "0:a:0?", "-ac", "1", "-ar", "8000", "-f", "s16le", "-"}));
        // The raw muxer's complaints about time stamps are not the decoder's,
        // nor is its refusal of a file without sound.
        std::istringstream errors(r.err);
        for (std::string line; std::getline(errors, line);)
            d.decodeErrors = d.decodeErrors || (line.find("non monotonically") == std::string::npos &&
                                                line.find("does not contain any stream") == std::string::npos);
        d.soundSeconds = static_cast<double>(r.out.size()) / 16000.0;
        r = RunProgram("/usr/bin/ffprobe",
                       {"-v", "error", "-show_entries", "packet=codec_type,pts_time,dts_time:format=duration", "-of",
                        "csv=p=0", path});
        std::istringstream packets(r.out);
        for (std::string line; std::getline(packets, line);) {
            std::istringstream fields(line);
            std::string type, pts, dts;
            std::getline(fields, type, ',');
            std::getline(fields, pts, ',');
            std::getline(fields, dts, ',');
            if (type != "video" && type != "audio") {
                d.duration = std::atof(type.c_str());
                continue;
            }
            auto time = [](const std::string& text) { return text == "N/A" ? NAN : std::atof(text.c_str()); };
            // Matroska stores no decode times: the reader's are guesses.
            Packet p{type == "video" ? 0 : 1, time(pts), matroska ? NAN : time(dts)};
            (type == "video" ? d.video : d.audio).push_back(p);
        }
        return d;
    }

    // Streams of picture and sound: the ones a join carries.
    static int Streams(const std::string& path) {
        RunResult r = RunProgram("/usr/bin/ffprobe",
                                 {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", path});
        std::istringstream lines(r.out);
        int count = 0;
        for (std::string line; std::getline(lines, line);) count += line == "video" || line == "audio";
        return count;
    }

    // Joins the segments as the tool does and says what was lost or
    // mistimed; empty when everything came through.
    std::string Damage(const std::vector<std::string>& paths, const std::vector<Segment>& segments,
                       const std::string& container, const std::string& audio) {
        std::string list;
        for (const std::string& path : paths) list += "file '" + path + "'\n";
        std::string listPath = dir.WriteFile("list.txt", list);
        std::string out = dir / ("out." + container);
        RunResult joined = RunProgram("/usr/bin/ffmpeg", Ffmpeg({"-safe", "0", "-f", "concat", "-i", listPath, "-c:v",
                                                                 "copy", "-c:a", audio, "-f", container, out}));
        if (joined.status != 0) return "the join failed";
        const std::string& format = segments[0].pixelFormat;
        std::vector<Decoded> sources;
        for (const std::string& path : paths) sources.push_back(Decode(path, format));
        Decoded result = Decode(out, format);
        std::string lost;

        // (a) Pictures and sound.
        std::vector<std::string> pictures;
        double sound = 0;
        for (const Decoded& source : sources) {
            pictures.insert(pictures.end(), source.pictures.begin(), source.pictures.end());
            sound += source.soundSeconds;
        }
        if (result.pictures != pictures) lost += "pictures; ";
        if (result.decodeErrors || joined.err.find("rror") != std::string::npos) lost += "decoding errors; ";
        if (result.soundSeconds < sound - 0.15) lost += "sound; ";
        // The join keeps one stream of each kind (the transcoder's default
        // choice), so only a stream that a later segment adds counts here.
        for (size_t k = 1; k < paths.size(); ++k) {
            if (Streams(paths[k]) > Streams(paths[0])) lost += "a stream of segment " + std::to_string(k + 1) + "; ";
        }

        // (b) Decode times rise in each stream, and no two pictures share a
        // time. Each later AAC segment's priming frame keeps the decode
        // time of the frame before it, in every row: that one is allowed.
        auto rising = [](const std::vector<Packet>& packets, bool allowEqual) {
            int equal = 0;
            double last = NAN;
            for (const Packet& packet : packets) {
                if (std::isnan(packet.dts)) continue;
                if (packet.dts < last) return false;
                if (packet.dts == last && (!allowEqual || ++equal > 4)) return false;
                last = packet.dts;
            }
            return true;
        };
        if (!rising(result.video, false)) lost += "picture decode times not rising; ";
        if (!rising(result.audio, true)) lost += "sound decode times falling; ";
        std::vector<double> shown;
        for (const Packet& p : result.video) {
            if (!std::isnan(p.pts)) shown.push_back(p.pts);
        }
        std::sort(shown.begin(), shown.end());
        if (std::adjacent_find(shown.begin(), shown.end()) != shown.end()) lost += "two pictures at one time; ";

        // (c) Each segment's pictures last as long as in the segment, and
        // start with its sound.
        size_t firstPicture = 0;
        size_t firstSound = 0;
        for (size_t k = 0; k < sources.size(); ++k) {
            const Decoded& source = sources[k];
            double frame = 1.0 / segments[k].rate;
            if (firstPicture + source.video.size() > result.video.size()) {
                lost += "pictures missing; ";
                break;
            }
            auto span = [](const std::vector<Packet>& packets, size_t from, size_t count) {
                double low = INFINITY, high = -INFINITY;
                for (size_t i = from; i < from + count; ++i) {
                    low = std::min(low, packets[i].pts);
                    high = std::max(high, packets[i].pts);
                }
                return std::pair{low, high};
            };
            auto [inLow, inHigh] = span(source.video, 0, source.video.size());
            auto [outLow, outHigh] = span(result.video, firstPicture, source.video.size());
            if (std::abs((outHigh - outLow) - (inHigh - inLow)) > frame / 2)
                lost += "segment " + std::to_string(k + 1) + " pictures last " + std::to_string(outHigh - outLow) +
                        " s, not " + std::to_string(inHigh - inLow) + "; ";
            bool copied = audio == "copy" && !source.audio.empty();
            if (copied && firstSound < result.audio.size()) {
                // The sound's first frame in the output is its priming frame
                // where the segment has one (a negative time in the segment).
                double inStep = (outLow - inLow) - (result.audio[firstSound].pts - source.audio[0].pts);
                if (std::abs(inStep) > frame + 0.001)
                    lost += "segment " + std::to_string(k + 1) + " pictures " + std::to_string(inStep) +
                            " s off its sound; ";
            }
            firstPicture += source.video.size();
            if (audio == "copy") firstSound += source.audio.size();
        }
        return lost;
    }

    TempDir dir;
};

TEST_P(MeasuredTable, TheCheckRefusesEveryRowThatAJoinDamages) {
    const Row& row = GetParam();
    std::vector<std::string> paths;
    for (size_t i = 0; i < row.segments.size(); ++i) paths.push_back(Make(row.segments[i], i));
    if (row.secondJoin) {
        for (std::string& path : paths) path = FirstJoin(path);
    }
    std::optional<platform::ConsoleText> refusal = JoinCheck(paths).Refusal();
    std::vector<std::pair<std::string, std::string>> ways{{"matroska", "copy"}, {"mp4", "copy"}};
    if (row.secondJoin) ways = {{"mp4", "copy"}};
    if (row.audioRow) ways.push_back({"matroska", "aac"});
    bool damaged = false;
    for (const auto& [container, audio] : ways) {
        std::string lost = Damage(paths, row.segments, container, audio);
        damaged = damaged || !lost.empty();
        // After the join: an intact output passes the check of its length
        // and its streams' lengths, and mistimed pictures fail it.
        std::string out = dir / ("out." + container);
        std::optional<std::string> shortfall =
            JoinCheck(paths).Shortfall(out, static_cast<std::int64_t>(std::filesystem::file_size(out)), std::nullopt);
        if (lost.empty()) {
            EXPECT_EQ(shortfall.value_or(""), "") << container << ", audio " << audio;
        }
        if (lost.find("pictures last") != std::string::npos) {
            EXPECT_TRUE(shortfall) << container << ", audio " << audio << ": " << lost;
        }
        // What a damaged row loses is the table's record of it.
        std::cout << container << ", audio " << audio << ": " << (lost.empty() ? "intact" : lost) << "\n";
        if (row.verdict == Verdict::Damaged) continue;
        EXPECT_EQ(lost, "") << container << ", audio " << audio;
    }
    if (row.verdict == Verdict::Damaged) {
        EXPECT_TRUE(damaged) << "measured intact";
    }
    EXPECT_EQ(refusal.has_value(), row.verdict != Verdict::Intact)
        << (refusal ? refusal->Concatenated() : std::string("accepted"));
}

Segment With(auto change) {
    Segment s;
    change(s);
    return s;
}

const Segment kBase;
const Segment kHevc = With([](Segment& s) {
    s.videoCodec = "libx265";
    s.videoOptions = "-x265-params log-level=error";
});
const Segment kNoAudio = With([](Segment& s) { s.audioCodec = ""; });
const Segment kHevcNoAudio = With([](Segment& s) {
    s.videoCodec = "libx265";
    s.videoOptions = "-x265-params log-level=error";
    s.audioCodec = "";
});

Segment StartingAt(double seconds, Segment s = kBase) {
    s.startsAt = seconds;
    return s;
}

Segment Hevc(auto change) {
    Segment s = kHevc;
    change(s);
    return s;
}

const Row kRows[] = {
    {"control", {kBase, With([](Segment& s) { s.video = "color=c=red"; })}, Verdict::Intact},
    {"video_codec", {kBase, kHevc}, Verdict::Damaged},
    {"picture_size_h264", {kBase, With([](Segment& s) { s.size = "640x480"; })}, Verdict::Intact},
    {"frame_rate_one_time_base",
     {With([](Segment& s) { s.videoOptions = "-video_track_timescale 90000"; }), With([](Segment& s) {
          s.rate = 25;
          s.videoOptions = "-video_track_timescale 90000";
      })},
     Verdict::Intact},
    {"frame_rate_own_time_bases", {kBase, With([](Segment& s) { s.rate = 25; })}, Verdict::Damaged},
    {"frame_rate_own_time_bases_hevc", {kHevc, Hevc([](Segment& s) { s.rate = 25; })}, Verdict::Damaged},
    {"variable_frame_rate",
     {With([](Segment& s) { s.videoOptions = "-video_track_timescale 90000"; }), With([](Segment& s) {
          s.videoOptions = "-vf setpts=N/10/TB+lt(N\\,5)*N*0.02/TB -fps_mode vfr -video_track_timescale 90000";
      })},
     Verdict::Intact},
    {"b_frames",
     {kBase, With([](Segment& s) {
          s.videoOptions = "-bf 2";
          s.preset = "fast";
      })},
     Verdict::Intact},
    {"h264_profile_entropy", {kBase, With([](Segment& s) { s.preset = "medium"; })}, Verdict::Intact},
    {"pixel_format_h264", {kBase, With([](Segment& s) { s.pixelFormat = "yuv444p"; })}, Verdict::Intact},
    {"picture_size_hevc", {kHevc, Hevc([](Segment& s) { s.size = "640x480"; })}, Verdict::Damaged},
    {"pixel_format_hevc", {kHevc, Hevc([](Segment& s) { s.pixelFormat = "yuv444p"; })}, Verdict::Damaged},
    {"hevc_parameter_sets",
     {Hevc([](Segment& s) { s.videoOptions = "-x265-params log-level=error:ctu=64"; }),
      Hevc([](Segment& s) { s.videoOptions = "-x265-params log-level=error:ctu=32"; })},
     Verdict::Damaged},
    {"hevc_parameter_sets_in_key_frames",
     {Hevc([](Segment& s) { s.videoOptions = "-x265-params log-level=error:ctu=64:repeat-headers=1"; }),
      Hevc([](Segment& s) { s.videoOptions = "-x265-params log-level=error:ctu=32:repeat-headers=1"; })},
     Verdict::Intact},
    {"audio_codec", {kBase, With([](Segment& s) { s.audioCodec = "libmp3lame"; })}, Verdict::Damaged, true},
    {"sample_rate", {kBase, With([](Segment& s) { s.sampleRate = 22050; })}, Verdict::Damaged, true},
    {"aac_lc_then_main", {kBase, With([](Segment& s) { s.audioProfile = "aac_main"; })}, Verdict::Damaged, true},
    {"aac_mono_then_5_1", {kBase, With([](Segment& s) { s.channels = 6; })}, Verdict::Damaged, true},
    {"aac_mono_stereo_mono", {kBase, With([](Segment& s) { s.channels = 2; }), kBase}, Verdict::IntactRefused, true},
    {"later_without_audio", {kBase, kNoAudio}, Verdict::Intact},
    {"later_without_audio_then_with", {kBase, kNoAudio, kBase}, Verdict::Intact},
    {"first_without_audio", {kNoAudio, kBase}, Verdict::Damaged},
    {"later_with_extra_stream", {kBase, With([](Segment& s) { s.extraAudioChannels = 1; })}, Verdict::Damaged},
    {"first_with_extra_stream", {With([](Segment& s) { s.extraAudioChannels = 1; }), kBase}, Verdict::Intact},
    {"first_with_second_audio_of_more_channels",
     {With([](Segment& s) { s.extraAudioChannels = 2; }), kBase},
     Verdict::Damaged},
    {"later_with_time_code_track", {kBase, With([](Segment& s) { s.timecode = true; })}, Verdict::Intact},
    // An MP4 day file, and the working file appended to it: ffmpeg's first
    // join delays the pictures by the sound's priming, with an edit.
    {"mp4_second_join_h264", {kBase, kBase, kBase}, Verdict::Intact, false, true},
    {"mp4_second_join_h264_without_audio", {kNoAudio, kNoAudio}, Verdict::Intact, false, true},
    {"mp4_second_join_hevc", {kHevc, kHevc}, Verdict::Intact, false, true},
    {"mp4_second_join_hevc_without_audio", {kHevcNoAudio, kHevcNoAudio}, Verdict::Intact, false, true},
    // Cut from a running stream: the first times 0.5 to 2 s late.
    {"late_start", {StartingAt(0.5), StartingAt(1.0), StartingAt(2.0)}, Verdict::Intact},
    {"late_start_without_audio", {StartingAt(0.5, kNoAudio), StartingAt(2.0, kNoAudio)}, Verdict::Intact},
};

INSTANTIATE_TEST_SUITE_P(Rows, MeasuredTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vorlimb::verify
