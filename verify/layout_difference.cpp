#include "verify/layout_difference.h"

#include <algorithm>
#include <cstdint>

namespace vorlimb::verify {

using media::StreamKind;
using media::StreamLayout;

namespace {

template <typename T>
bool Differ(const std::optional<T>& a, const std::optional<T>& b) {
    return a && b && *a != *b;
}

// What of two streams of one kind and codec differs beyond what
// DescribeStream shows, for both sides of the refusal line.
enum class Detail { None, Shown, TimeBase, AudioConfig, ParameterSets };

// Which differences damage a join was measured with the transcoder's
// concat copy, decoding the result and reading its packet times (the table
// in doc/measurements.md). The output's packet times are counted in the first
// input's time base, whatever another input's are. An H.264 input's
// parameter sets travel in front of its key frames, so its picture size,
// profile and pixel format may change; other codecs keep the first input's
// decoder configuration, and a different picture then decodes wrong unless
// each key frame carries its own parameter sets. The audio decoder keeps
// the first input's configuration: rate, channels, and AAC's object type.
Detail Damages(const StreamLayout& first, const StreamLayout& other) {
    if (first.kind != other.kind) return Detail::Shown;
    if (first.kind == StreamKind::Other) return Detail::None;
    if (!first.codec.empty() && !other.codec.empty() && first.codec != other.codec) return Detail::Shown;
    if (first.kind == StreamKind::Video) {
        if (first.codec != "h264" && (Differ(first.width, other.width) || Differ(first.height, other.height) ||
                                      Differ(first.pictureFormat, other.pictureFormat)))
            return Detail::Shown;
    } else {
        if (Differ(first.sampleRate, other.sampleRate) || Differ(first.channels, other.channels)) return Detail::Shown;
        if (Differ(first.audioObjectType, other.audioObjectType) ||
            Differ(first.channelConfiguration, other.channelConfiguration))
            return Detail::AudioConfig;
    }
    if (Differ(first.timeBase, other.timeBase)) return Detail::TimeBase;
    if (first.kind == StreamKind::Video && first.codec == "hevc" && !other.parameterSetsInKeyFrames &&
        Differ(first.parameterSets, other.parameterSets))
        return Detail::ParameterSets;
    return Detail::None;
}

std::string ObjectTypeName(int type) {
    switch (type) {
        case 1: return "Main";
        case 2: return "LC";
        case 3: return "SSR";
        case 4: return "LTP";
        case 5: return "HE";
        case 23: return "LD";
        case 29: return "HEv2";
        case 39: return "ELD";
        default: return std::to_string(type);
    }
}

// A short fingerprint (FNV-1a) of parameter sets, so that the two sides of
// a refusal show that theirs differ.
std::string Fingerprint(const std::string& bytes) {
    std::uint32_t hash = 2166136261u;
    for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i, hash >>= 4) text[static_cast<size_t>(i)] = kHex[hash & 15u];
    return text;
}

std::string DescribeDetail(const StreamLayout& stream, Detail detail) {
    std::string text = media::DescribeStream(stream);
    switch (detail) {
        case Detail::TimeBase:
            if (stream.timeBase)
                text += " 时间基 " + std::to_string(stream.timeBase->num) + "/" + std::to_string(stream.timeBase->den);
            break;
        case Detail::AudioConfig:
            if (stream.audioObjectType) text += " AAC " + ObjectTypeName(*stream.audioObjectType);
            if (stream.channelConfiguration) text += " 声道配置 " + std::to_string(*stream.channelConfiguration);
            break;
        case Detail::ParameterSets:
            if (stream.parameterSets) text += " 参数集 " + Fingerprint(*stream.parameterSets);
            break;
        case Detail::None:
        case Detail::Shown: break;
    }
    return text;
}

}  // namespace

std::vector<size_t> JoinedStreams(const StreamLayouts& first) {
    std::optional<size_t> video;
    std::optional<size_t> audio;
    auto area = [&first](size_t i) {
        return static_cast<long long>(first[i].width.value_or(0)) * first[i].height.value_or(0);
    };
    for (size_t i = 0; i < first.size(); ++i) {
        if (first[i].kind == StreamKind::Video && (!video || area(i) > area(*video))) video = i;
        if (first[i].kind == StreamKind::Audio &&
            (!audio || first[i].channels.value_or(0) > first[*audio].channels.value_or(0)))
            audio = i;
    }
    std::vector<size_t> joined;
    if (video) joined.push_back(*video);
    if (audio) joined.push_back(*audio);
    std::sort(joined.begin(), joined.end());
    return joined;
}

std::optional<LayoutDifference> FindLayoutDifference(const StreamLayouts& first, const StreamLayouts& other) {
    std::vector<size_t> joined = JoinedStreams(first);
    for (size_t i : joined) {
        if (i >= other.size()) continue;  // a gap in that stream, nothing lost
        Detail detail = Damages(first[i], other[i]);
        if (detail != Detail::None)
            return LayoutDifference{DescribeDetail(other[i], detail), DescribeDetail(first[i], detail)};
    }
    // A picture or sound stream of a later input beyond the first's streams
    // is dropped, and so is all of its sound (or picture) when the stream
    // the join takes lands on another of the first input's. A later input
    // with fewer streams leaves a gap and loses nothing; one whose streams
    // match the first's loses only what the first loses too.
    for (size_t i = 0; i < other.size(); ++i) {
        if (other[i].kind == StreamKind::Other || std::find(joined.begin(), joined.end(), i) != joined.end()) continue;
        if (i >= first.size()) return LayoutDifference{media::DescribeStream(other[i]), "没有这一路流"};
        std::string taken;
        bool carried = false;
        for (size_t j : joined) {
            if (first[j].kind != other[i].kind) continue;
            taken = media::DescribeStream(first[j]);
            carried = j < other.size() && other[j].kind == other[i].kind;
        }
        if (carried) continue;
        return LayoutDifference{media::DescribeStream(other[i]),
                                taken.empty() ? "没有这一路流" : "这一路流不合并，合并取其" + taken};
    }
    return std::nullopt;
}

void CarryParameterSets(StreamLayouts& decoder, const StreamLayouts& streams) {
    for (size_t index : JoinedStreams(decoder)) {
        if (index < streams.size() && streams[index].parameterSetsInKeyFrames)
            decoder[index].parameterSets = streams[index].parameterSets;
    }
}

}  // namespace vorlimb::verify
