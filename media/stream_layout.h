#pragma once
// The stream layout of a media file: its streams in order, and for each
// its codec, picture or sound parameters, decoder configuration, time base
// and length, as the readers state them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlimb::media {

enum class StreamKind { Video, Audio, Other };

/// The unit of a stream's packet times, in seconds: num/den, reduced.
struct TimeBase {
    std::uint64_t num = 0;
    std::uint64_t den = 0;

    /// None when either part is 0.
    static std::optional<TimeBase> Of(std::uint64_t num, std::uint64_t den);
    bool operator==(const TimeBase&) const = default;
};

/// One stream. Names of codecs are the transcoder's own ("h264", "hevc",
/// "aac", "mp3", "pcm_alaw"); a codec that neither reader names is given by
/// its container's code (a four-letter code, a Matroska codec ID).
struct StreamLayout {
    StreamKind kind = StreamKind::Other;
    std::string codec;
    std::optional<int> width;
    std::optional<int> height;
    /// Chroma format and bit depth ("4:2:0 8-bit") where the header states it.
    std::optional<std::string> pictureFormat;
    std::optional<int> sampleRate;
    std::optional<int> channels;
    /// AAC's AudioSpecificConfig: its object type (2 LC, 1 Main, 5 HE) and
    /// channel configuration, which the decoder is opened with.
    std::optional<int> audioObjectType;
    std::optional<int> channelConfiguration;
    /// HEVC: the parameter sets of the decoder configuration (the NAL units
    /// of its arrays, in order), and whether every key frame carries its own
    /// (then the ones in the configuration do not matter).
    std::optional<std::string> parameterSets;
    bool parameterSetsInKeyFrames = false;
    std::optional<TimeBase> timeBase;
    /// Where the stream ends, in seconds from the start of the file; not
    /// part of what a join must keep equal.
    std::optional<double> seconds;
    /// Where it starts, in the same measure: the empty edits at the head of
    /// an MP4 track (a segment cut from a running stream, a picture track
    /// that waits for its sound's priming); none where the header does not
    /// say, which counts as 0.
    std::optional<double> start;

    bool operator==(const StreamLayout&) const = default;
};

using StreamLayouts = std::vector<StreamLayout>;

/// The stream as the refusal line shows it: "视频 h264 320x240",
/// "音频 aac 44100 Hz 2 声道".
std::string DescribeStream(const StreamLayout& stream);

}  // namespace vorlimb::media
