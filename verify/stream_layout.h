#pragma once
// The stream layout of a media file: its streams in order, and for each
// what a copying join must keep equal. A copying join writes every input
// under the stream parameters of the first, matched by stream number, so
// an input whose streams differ from the first in a way the output cannot
// carry loses frames or samples.
#include <optional>
#include <string>
#include <vector>

namespace vorlimb::verify {

enum class StreamKind { Video, Audio, Other };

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

    bool operator==(const StreamLayout&) const = default;
};

using StreamLayouts = std::vector<StreamLayout>;

/// The stream as the refusal line shows it: "视频 h264 320x240",
/// "音频 aac 44100 Hz 2 声道".
std::string DescribeStream(const StreamLayout& stream);

/// What makes `other` damage a copying join that takes its parameters from
/// `first`: the text of `other`'s side and of `first`'s side; none when the
/// join carries `other` intact. Only what both headers state is compared.
struct LayoutDifference {
    std::string other;
    std::string first;
};
[[nodiscard]] std::optional<LayoutDifference> FindLayoutDifference(const StreamLayouts& first,
                                                                   const StreamLayouts& other);

}  // namespace vorlimb::verify
