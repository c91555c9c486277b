/*
 * Reads a media file's stream layout and duration through libavformat, which gets its bytes only
 * through the callbacks here. ReadWithLibav opens the file, wraps it in a custom I/O context and
 * lets libav probe it; LayoutOf then turns the codec parameters into the layout the join checks
 * compare. Whatever cannot be determined stays unset in the returned header.
 */
#include "verify/libav_reader.h"

#include <cstdint>
#include <cstdio>
#include <mutex>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include "platform/files.h"

namespace vorlimb::verify {

namespace {

// Only the demuxers of what cameras and the tool write: a text file named
// like a segment must not be taken for a playlist that opens other files.
constexpr const char* kFormats = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,h264,hevc,mpegts,avi,flv,mjpeg";
constexpr int kBufferSize = 64 * 1024;

// State shared by the two callbacks. The file is borrowed and must outlive the I/O context.
struct Reading {
    const platform::ReadableFile* file;
    std::int64_t position = 0;
};

// Exceptions must not pass through libav's C frames, so a file error becomes an error code. End of
// file needs its own code, not a count of 0.
int ReadPacket(void* opaque, std::uint8_t* buffer, int size) {
    auto* reading = static_cast<Reading*>(opaque);
    try {
        size_t count = reading->file->ReadAt(reading->position, reinterpret_cast<char*>(buffer), static_cast<size_t>(size));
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
    // AVSEEK_FORCE is a flag that may be combined with the mode, so it is masked off first.
    // AVSEEK_SIZE only asks for the size and leaves the position alone.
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

std::optional<std::string> PictureFormat(int format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    if (d == nullptr) return std::nullopt;
    // The chroma shifts are powers of two: 1 and 1 halve both width and height, which is 4:2:0.
    // With a first component 10 bits deep the result is "4:2:0 10-bit". Any other subsampling
    // gives none.
    std::string chroma = d->nb_components < 3         ? "4:0:0"
                         : d->log2_chroma_w == 1 && d->log2_chroma_h == 1 ? "4:2:0"
                         : d->log2_chroma_w == 1 && d->log2_chroma_h == 0 ? "4:2:2"
                         : d->log2_chroma_w == 0 && d->log2_chroma_h == 0 ? "4:4:4"
                                                                          : "";
    if (chroma.empty()) return std::nullopt;
    return chroma + " " + std::to_string(d->comp[0].depth) + "-bit";
}

StreamLayout LayoutOf(const AVCodecParameters& par) {
    StreamLayout stream;
    stream.kind = par.codec_type == AVMEDIA_TYPE_VIDEO   ? StreamKind::Video
                  : par.codec_type == AVMEDIA_TYPE_AUDIO ? StreamKind::Audio
                                                         : StreamKind::Other;
    stream.codec = avcodec_get_name(par.codec_id);
    if (stream.kind == StreamKind::Video) {
        if (par.width > 0 && par.height > 0) {
            stream.width = par.width;
            stream.height = par.height;
        }
        // The layout comparison ignores the picture format of H.264, so it stays unset there. A
        // negative format means libav does not know it.
        if (par.codec_id != AV_CODEC_ID_H264 && par.format >= 0) stream.pictureFormat = PictureFormat(par.format);
    } else if (stream.kind == StreamKind::Audio) {
        if (par.sample_rate > 0) stream.sampleRate = par.sample_rate;
        if (par.ch_layout.nb_channels > 0) stream.channels = par.ch_layout.nb_channels;
    }
    return stream;
}

}  // namespace

bool HasFallbackReader() { return true; }

MediaHeader ReadWithLibav(const std::string& path) {
    static std::once_flag quiet;
    // The log level is global to the process, so it is set just once.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

    std::optional<platform::ReadableFile> file = platform::ReadableFile::Open(path);
    if (!file) return {};
    Reading reading{&*file};
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    AVIOContext* io = buffer ? avio_alloc_context(buffer, kBufferSize, 0, &reading, ReadPacket, nullptr, Seek) : nullptr;
    AVFormatContext* context = io ? avformat_alloc_context() : nullptr;
    // Reached when any of the three allocations failed. The buffer belongs to the I/O context once
    // that exists, and freeing the context does not free the buffer.
    if (context == nullptr) {
        if (io) av_freep(&io->buffer);
        else av_free(buffer);
        avio_context_free(&io);
        return {};
    }
    context->pb = io;
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The context frees its option strings itself, so they must be allocated by libav.
    context->format_whitelist = av_strdup(kFormats);
    // No protocol has this name, so a demuxer cannot open further files or addresses named in the
    // input.
    context->protocol_whitelist = av_strdup("none");

    MediaHeader header;
    // On failure avformat_open_input frees the context, not the custom I/O.
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) == 0) {
        if (avformat_find_stream_info(context, nullptr) >= 0) {
            StreamLayouts streams;
            for (unsigned i = 0; i < context->nb_streams; ++i) streams.push_back(LayoutOf(*context->streams[i]->codecpar));
            header.streams = std::move(streams);
            // A duration estimated from the bit rate is too rough to compare against a joined
            // output, so it counts as unknown while the streams are still reported.
            if (context->duration != AV_NOPTS_VALUE && context->duration > 0 &&
                context->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
                // Libav counts the duration in microseconds: 12500000 becomes 12.5 seconds.
                header.seconds = static_cast<double>(context->duration) / AV_TIME_BASE;
            }
        }
        avformat_close_input(&context);
    }
    // Libav may have replaced the buffer during probing, so the one the I/O context holds now is
    // freed, not the pointer allocated above. This comes after the format context is gone, since
    // that still uses the I/O.
    av_freep(&io->buffer);
    avio_context_free(&io);
    return header;
}

}  // namespace vorlimb::verify
