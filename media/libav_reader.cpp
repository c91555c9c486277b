/*
 * Turns what libavformat learns about a file into the tool's MediaHeader. ReadWithLibav opens the
 * file, takes the record from the container's metadata and then maps the streams one by one
 * through LayoutOf, which asks PictureFormat to word the pixel format. Durations, picture sizes,
 * sample rates and channel counts that are unset, zero or negative in libavformat's structs stay
 * unset in the result.
 */
#include "media/libav_reader.h"

#include "media/day_record.h"

#include <algorithm>
#include <cstdint>

#include "media/decoder_config.h"
#include "media/libav_library.h"
#include "media/matroska_header.h"

namespace vorlimb::media {

namespace {

// Tells the chroma sampling from the log2 factors by which the chroma planes shrink: three
// components with factors 1 and 1 and a depth of 10 give "4:2:0 10-bit". Fewer than three
// components count as 4:0:0. Other ratios, such as factors 2 and 0, give none.
std::optional<std::string> PictureFormat(const Libav& av, int format) {
    const AVPixFmtDescriptor* d = av.av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    if (d == nullptr) return std::nullopt;
    std::string chroma = d->nb_components < 3                             ? "4:0:0"
                         : d->log2_chroma_w == 1 && d->log2_chroma_h == 1 ? "4:2:0"
                         : d->log2_chroma_w == 1 && d->log2_chroma_h == 0 ? "4:2:2"
                         : d->log2_chroma_w == 0 && d->log2_chroma_h == 0 ? "4:4:4"
                                                                          : "";
    if (chroma.empty()) return std::nullopt;
    return chroma + " " + std::to_string(d->comp[0].depth) + "-bit";
}

StreamLayout LayoutOf(const Libav& av, const AVFormatContext& context, const AVStream& st) {
    const AVCodecParameters& par = *st.codecpar;
    StreamLayout stream;
    if (st.time_base.num > 0 && st.time_base.den > 0) {
        stream.timeBase =
            TimeBase::Of(static_cast<std::uint64_t>(st.time_base.num), static_cast<std::uint64_t>(st.time_base.den));
    }
    // The view borrows the stream's own bytes, so it holds only while the input stays open.
    std::string_view extradata(reinterpret_cast<const char*>(par.extradata),
                               par.extradata ? static_cast<size_t>(std::max(par.extradata_size, 0)) : 0);
    // Where the stream ends from the start of the file: its duration (never
    // a guess from the bit rate), or a Matroska track's DURATION tag.
    double unit = av_q2d(st.time_base);
    if (context.duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) {
        // nothing stated
    } else if (st.duration != AV_NOPTS_VALUE && st.duration > 0 && unit > 0) {
        // The file's start time is taken off the stream's. With a unit of 1/90000, a stream start
        // of 126000, a file start of 1400000 microseconds and a duration of 900000, the end is 1.4
        // - 1.4 + 10 = 10 seconds.
        double start = st.start_time != AV_NOPTS_VALUE ? static_cast<double>(st.start_time) * unit : 0;
        if (context.start_time != AV_NOPTS_VALUE) start -= static_cast<double>(context.start_time) / AV_TIME_BASE;
        stream.seconds = start + static_cast<double>(st.duration) * unit;
    } else if (const AVDictionaryEntry* tag = av.av_dict_get(st.metadata, "DURATION", nullptr, 0)) {
        stream.seconds = DurationTagSeconds(tag->value);
    }
    stream.kind = par.codec_type == AVMEDIA_TYPE_VIDEO   ? StreamKind::Video
                  : par.codec_type == AVMEDIA_TYPE_AUDIO ? StreamKind::Audio
                                                         : StreamKind::Other;
    stream.codec = av.avcodec_get_name(par.codec_id);
    if (stream.kind == StreamKind::Video) {
        if (par.width > 0 && par.height > 0) {
            stream.width = par.width;
            stream.height = par.height;
        }
        // A negative format means that libavformat knows none. H.264 streams leave pictureFormat
        // unset here.
        if (par.codec_id != AV_CODEC_ID_H264 && par.format >= 0) stream.pictureFormat = PictureFormat(av, par.format);
        if (par.codec_id == AV_CODEC_ID_HEVC) {
            if (std::optional<HevcConfig> config = ReadHevcConfig(extradata))
                stream.parameterSets = config->parameterSets;
        }
    } else if (stream.kind == StreamKind::Audio) {
        if (par.sample_rate > 0) stream.sampleRate = par.sample_rate;
        if (par.ch_layout.nb_channels > 0) stream.channels = par.ch_layout.nb_channels;
        if (par.codec_id == AV_CODEC_ID_AAC) {
            if (std::optional<AudioSpecificConfig> config = ReadAudioSpecificConfig(extradata)) {
                stream.audioObjectType = config->objectType;
                stream.channelConfiguration = config->channelConfiguration;
            }
        }
    }
    return stream;
}

}  // namespace

// The first call pays for loading the libraries.
bool HasFallbackReader() { return LoadedLibav() != nullptr; }

MediaHeader ReadWithLibav(const std::string& path) {
    const Libav* loaded = LoadedLibav();
    if (loaded == nullptr) return {};
    const Libav& av = *loaded;

    std::optional<LibavInput> input = LibavInput::Open(av, path);
    if (!input) return {};
    const AVFormatContext& context = input->Context();
    MediaHeader header;
    const std::string tag(kRecordTag);
    // Looked up before the streams are checked, so a file whose stream search failed still returns
    // its record.
    if (const AVDictionaryEntry* record = av.av_dict_get(context.metadata, tag.c_str(), nullptr, 0))
        header.record = record->value;
    if (!input->StreamsFound()) return header;
    StreamLayouts streams;
    for (unsigned i = 0; i < context.nb_streams; ++i) streams.push_back(LayoutOf(av, context, *context.streams[i]));
    header.streams = std::move(streams);
    // The container's duration counts in units of 1/AV_TIME_BASE second, so 12500000 gives 12.5
    // seconds.
    if (context.duration != AV_NOPTS_VALUE && context.duration > 0 &&
        context.duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
        header.seconds = static_cast<double>(context.duration) / AV_TIME_BASE;
    }
    return header;
}

}  // namespace vorlimb::media
