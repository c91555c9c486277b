#include "media/libav_reader.h"

#include "media/day_record.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/avformat.h>
#include <libavformat/version.h>
#include <libavutil/pixdesc.h>
#include <libavutil/version.h>
}

#include "media/decoder_config.h"
#include "media/matroska_header.h"
#include "platform/files.h"
#include "platform/shared_library.h"

namespace vorlimb::media {

namespace {

// Only the demuxers of what cameras and the tool write: a text file named
// like a segment must not be taken for a playlist that opens other files.
constexpr const char* kFormats = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,h264,hevc,mpegts,mpeg,avi,flv,mjpeg";
constexpr int kBufferSize = 64 * 1024;

// The libraries are loaded on the first file that needs them: linked in,
// they would add their loading time to every start of the tool
// (bench/media_reader_bench; doc/measurements.md).
// Their versions are those of the headers built against.
struct Libav {
    decltype(&::av_log_set_level) av_log_set_level;
    decltype(&::av_malloc) av_malloc;
    decltype(&::av_free) av_free;
    decltype(&::av_freep) av_freep;
    decltype(&::av_strdup) av_strdup;
    decltype(&::av_pix_fmt_desc_get) av_pix_fmt_desc_get;
    decltype(&::av_dict_get) av_dict_get;
    decltype(&::avcodec_get_name) avcodec_get_name;
    decltype(&::avio_alloc_context) avio_alloc_context;
    decltype(&::avio_context_free) avio_context_free;
    decltype(&::avformat_alloc_context) avformat_alloc_context;
    decltype(&::avformat_open_input) avformat_open_input;
    decltype(&::avformat_find_stream_info) avformat_find_stream_info;
    decltype(&::avformat_close_input) avformat_close_input;
};

template <typename Function>
bool Resolve(const std::optional<platform::SharedLibrary>& library, const char* name, Function& function) {
    function = library ? reinterpret_cast<Function>(library->Symbol(name)) : nullptr;
    return function != nullptr;
}

std::optional<Libav> LoadLibav() {
    auto load = [](const char* base, int major) {
        return platform::SharedLibrary::Load(std::string(base) + ".so." + std::to_string(major));
    };
    std::optional<platform::SharedLibrary> util = load("libavutil", LIBAVUTIL_VERSION_MAJOR);
    std::optional<platform::SharedLibrary> codec = load("libavcodec", LIBAVCODEC_VERSION_MAJOR);
    std::optional<platform::SharedLibrary> format = load("libavformat", LIBAVFORMAT_VERSION_MAJOR);
    Libav l{};
    bool all = Resolve(util, "av_log_set_level", l.av_log_set_level) && Resolve(util, "av_malloc", l.av_malloc) &&
               Resolve(util, "av_free", l.av_free) && Resolve(util, "av_freep", l.av_freep) &&
               Resolve(util, "av_strdup", l.av_strdup) && Resolve(util, "av_pix_fmt_desc_get", l.av_pix_fmt_desc_get) &&
               Resolve(util, "av_dict_get", l.av_dict_get) && Resolve(codec, "avcodec_get_name", l.avcodec_get_name) &&
               Resolve(format, "avio_alloc_context", l.avio_alloc_context) &&
               Resolve(format, "avio_context_free", l.avio_context_free) &&
               Resolve(format, "avformat_alloc_context", l.avformat_alloc_context) &&
               Resolve(format, "avformat_open_input", l.avformat_open_input) &&
               Resolve(format, "avformat_find_stream_info", l.avformat_find_stream_info) &&
               Resolve(format, "avformat_close_input", l.avformat_close_input);
    if (!all) return std::nullopt;
    l.av_log_set_level(AV_LOG_QUIET);
    return l;
}

const Libav* Loaded() {
    static const std::optional<Libav> libav = LoadLibav();
    return libav ? &*libav : nullptr;
}

struct Reading {
    const platform::ReadableFile* file;
    std::int64_t position = 0;
};

int ReadPacket(void* opaque, std::uint8_t* buffer, int size) {
    auto* reading = static_cast<Reading*>(opaque);
    try {
        size_t count =
            reading->file->ReadAt(reading->position, reinterpret_cast<char*>(buffer), static_cast<size_t>(size));
        if (count == 0) return AVERROR_EOF;
        reading->position += static_cast<std::int64_t>(count);
        return static_cast<int>(count);
    } catch (const platform::FileSystemError&) {
        return AVERROR(EIO);
    }
}

std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
    auto* reading = static_cast<Reading*>(opaque);
    std::int64_t size = reading->file->Size();
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return size;
        case SEEK_SET: break;
        case SEEK_CUR: offset += reading->position; break;
        case SEEK_END: offset += size; break;
        default: return -1;
    }
    if (offset < 0) return -1;
    reading->position = offset;
    return offset;
}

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
    std::string_view extradata(reinterpret_cast<const char*>(par.extradata),
                               par.extradata ? static_cast<size_t>(std::max(par.extradata_size, 0)) : 0);
    // Where the stream ends from the start of the file: its duration (never
    // a guess from the bit rate), or a Matroska track's DURATION tag.
    double unit = av_q2d(st.time_base);
    if (context.duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) {
        // nothing stated
    } else if (st.duration != AV_NOPTS_VALUE && st.duration > 0 && unit > 0) {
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

bool HasFallbackReader() { return Loaded() != nullptr; }

MediaHeader ReadWithLibav(const std::string& path) {
    const Libav* loaded = Loaded();
    if (loaded == nullptr) return {};
    const Libav& av = *loaded;

    std::optional<platform::ReadableFile> file = platform::ReadableFile::Open(path);
    if (!file) return {};
    Reading reading{&*file};
    auto* buffer = static_cast<unsigned char*>(av.av_malloc(kBufferSize));
    AVIOContext* io =
        buffer ? av.avio_alloc_context(buffer, kBufferSize, 0, &reading, ReadPacket, nullptr, Seek) : nullptr;
    AVFormatContext* context = io ? av.avformat_alloc_context() : nullptr;
    if (context == nullptr) {
        if (io) av.av_freep(&io->buffer);
        else av.av_free(buffer);
        av.avio_context_free(&io);
        return {};
    }
    context->pb = io;
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    context->format_whitelist = av.av_strdup(kFormats);
    context->protocol_whitelist = av.av_strdup("none");

    MediaHeader header;
    // On failure avformat_open_input frees the context, not the custom I/O.
    if (av.avformat_open_input(&context, path.c_str(), nullptr, nullptr) == 0) {
        const std::string tag(kRecordTag);
        if (const AVDictionaryEntry* record = av.av_dict_get(context->metadata, tag.c_str(), nullptr, 0))
            header.record = record->value;
        if (av.avformat_find_stream_info(context, nullptr) >= 0) {
            StreamLayouts streams;
            for (unsigned i = 0; i < context->nb_streams; ++i)
                streams.push_back(LayoutOf(av, *context, *context->streams[i]));
            header.streams = std::move(streams);
            if (context->duration != AV_NOPTS_VALUE && context->duration > 0 &&
                context->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
                header.seconds = static_cast<double>(context->duration) / AV_TIME_BASE;
            }
        }
        av.avformat_close_input(&context);
    }
    av.av_freep(&io->buffer);
    av.avio_context_free(&io);
    return header;
}

}  // namespace vorlimb::media
