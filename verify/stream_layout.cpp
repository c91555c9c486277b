#include "verify/stream_layout.h"

#include <algorithm>

namespace vorlimb::verify {

namespace {

template <typename T>
bool Differ(const std::optional<T>& a, const std::optional<T>& b) {
    return a && b && *a != *b;
}

// Which differences damage a join was measured with the transcoder's
// concat copy, decoding the result (the table in ARCHITECTURE.md). An H.264
// input's parameter sets travel in front of its key frames, so its picture
// size, profile and pixel format may change; other codecs keep the first
// input's, and a different picture then decodes wrong. A frame rate change
// survives. The audio decoder keeps the first input's sample rate; AAC
// frames carry their own channel layout, other codecs' do not.
bool Damages(const StreamLayout& first, const StreamLayout& other) {
    if (first.kind != other.kind) return true;
    // Data streams (time codes, camera metadata) are not carried by the join.
    if (first.kind == StreamKind::Other) return false;
    if (!first.codec.empty() && !other.codec.empty() && first.codec != other.codec) return true;
    switch (first.kind) {
        case StreamKind::Video:
            if (first.codec == "h264") return false;
            return Differ(first.width, other.width) || Differ(first.height, other.height) ||
                   Differ(first.pictureFormat, other.pictureFormat);
        case StreamKind::Audio:
            return Differ(first.sampleRate, other.sampleRate) ||
                   (first.codec != "aac" && Differ(first.channels, other.channels));
        case StreamKind::Other: return false;
    }
    return false;
}

}  // namespace

std::string DescribeStream(const StreamLayout& stream) {
    std::string text;
    switch (stream.kind) {
        case StreamKind::Video: text = "视频"; break;
        case StreamKind::Audio: text = "音频"; break;
        case StreamKind::Other: text = "其他流"; break;
    }
    // Appended piece by piece: GCC 12 warns falsely of overlapping copies
    // for " " + std::string in optimised builds.
    auto add = [&text](const std::string& piece) {
        text += ' ';
        text += piece;
    };
    add(stream.codec.empty() ? std::string("未知编码") : stream.codec);
    if (stream.width && stream.height) add(std::to_string(*stream.width) + "x" + std::to_string(*stream.height));
    if (stream.pictureFormat) add(*stream.pictureFormat);
    if (stream.sampleRate) add(std::to_string(*stream.sampleRate) + " Hz");
    if (stream.channels) add(std::to_string(*stream.channels) + " 声道");
    return text;
}

std::optional<LayoutDifference> FindLayoutDifference(const StreamLayouts& first, const StreamLayouts& other) {
    size_t common = std::min(first.size(), other.size());
    for (size_t i = 0; i < common; ++i) {
        if (Damages(first[i], other[i])) return LayoutDifference{DescribeStream(other[i]), DescribeStream(first[i])};
    }
    // A picture or sound stream the first input lacks has nowhere to go and
    // is dropped; a later input with fewer streams leaves a gap and loses
    // nothing.
    for (size_t i = common; i < other.size(); ++i) {
        if (other[i].kind != StreamKind::Other) return LayoutDifference{DescribeStream(other[i]), "没有这一路流"};
    }
    return std::nullopt;
}

}  // namespace vorlimb::verify
