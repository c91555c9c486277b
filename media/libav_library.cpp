/*
 * Looks up the functions of libavutil, libavcodec and libavformat at run time and lets libavformat
 * read a file through the platform's file class. LoadedLibav fills one table of function pointers
 * on its first call, and callers hand that table to LibavInput::Open. Open ties together a file
 * with its read position, an AVIOContext that calls back into ReadPacket and Seek, and the format
 * context that demuxes from it. Whatever Open has stored in the object by the time of an early
 * return is released by the destructor.
 */
#include "media/libav_library.h"

#include <cstdio>

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
}

#include "platform/shared_library.h"

namespace vorlimb::media {

namespace {

// Only the demuxers of what cameras and the tool write: a text file named
// like a segment must not be taken for a playlist that opens other files.
constexpr const char* kFormats = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,h264,hevc,mpegts,mpeg,avi,flv,mjpeg";
constexpr int kBufferSize = 64 * 1024;

template <typename Function>
bool Resolve(const std::optional<platform::SharedLibrary>& library, const char* name, Function& function) {
    // A library that did not load and a symbol it lacks both leave `function` null, so the caller
    // needs one test for the two cases.
    function = library ? reinterpret_cast<Function>(library->Symbol(name)) : nullptr;
    return function != nullptr;
}

std::optional<Libav> LoadLibav() {
    auto load = [](const char* base, int major) {
        // The file name carries the major version of the headers, so major 60 of libavcodec asks
        // for "libavcodec.so.60". Fields of libav structs are read directly, and their layout
        // holds only within one major version.
        return platform::SharedLibrary::Load(std::string(base) + ".so." + std::to_string(major));
    };
    std::optional<platform::SharedLibrary> util = load("libavutil", LIBAVUTIL_VERSION_MAJOR);
    std::optional<platform::SharedLibrary> codec = load("libavcodec", LIBAVCODEC_VERSION_MAJOR);
    std::optional<platform::SharedLibrary> format = load("libavformat", LIBAVFORMAT_VERSION_MAJOR);
    Libav l{};
    bool all = Resolve(util, "av_log_set_level", l.av_log_set_level) && Resolve(util, "av_malloc", l.av_malloc) &&
               Resolve(util, "av_free", l.av_free) && Resolve(util, "av_freep", l.av_freep) &&
               Resolve(util, "av_strdup", l.av_strdup) && Resolve(util, "av_pix_fmt_desc_get", l.av_pix_fmt_desc_get) &&
               Resolve(util, "av_dict_get", l.av_dict_get) && Resolve(util, "av_frame_alloc", l.av_frame_alloc) &&
               Resolve(util, "av_frame_free", l.av_frame_free) && Resolve(util, "av_frame_unref", l.av_frame_unref) &&
               Resolve(codec, "avcodec_get_name", l.avcodec_get_name) &&
               Resolve(codec, "avcodec_find_decoder", l.avcodec_find_decoder) &&
               Resolve(codec, "avcodec_alloc_context3", l.avcodec_alloc_context3) &&
               Resolve(codec, "avcodec_free_context", l.avcodec_free_context) &&
               Resolve(codec, "avcodec_parameters_to_context", l.avcodec_parameters_to_context) &&
               Resolve(codec, "avcodec_open2", l.avcodec_open2) &&
               Resolve(codec, "avcodec_send_packet", l.avcodec_send_packet) &&
               Resolve(codec, "avcodec_receive_frame", l.avcodec_receive_frame) &&
               Resolve(codec, "avcodec_flush_buffers", l.avcodec_flush_buffers) &&
               Resolve(codec, "av_packet_alloc", l.av_packet_alloc) &&
               Resolve(codec, "av_packet_free", l.av_packet_free) &&
               Resolve(codec, "av_packet_unref", l.av_packet_unref) &&
               Resolve(format, "avio_alloc_context", l.avio_alloc_context) &&
               Resolve(format, "avio_context_free", l.avio_context_free) &&
               Resolve(format, "avformat_alloc_context", l.avformat_alloc_context) &&
               Resolve(format, "avformat_open_input", l.avformat_open_input) &&
               Resolve(format, "avformat_find_stream_info", l.avformat_find_stream_info) &&
               Resolve(format, "avformat_close_input", l.avformat_close_input) &&
               Resolve(format, "av_read_frame", l.av_read_frame);
    // One missing function discards the whole table, so its users need no null check for each
    // pointer.
    if (!all) return std::nullopt;
    l.av_log_set_level(AV_LOG_QUIET);
    return l;
}

}  // namespace

const Libav* LoadedLibav() {
    // Initialised once, even when several threads arrive together; a failed load is kept as well
    // and not tried again.
    static const std::optional<Libav> libav = LoadLibav();
    return libav ? &*libav : nullptr;
}

int LibavInput::ReadPacket(void* opaque, std::uint8_t* buffer, int size) {
    auto* reading = static_cast<Reading*>(opaque);
    // An exception must not cross libavformat's C frames, so a failed read becomes an error code.
    try {
        size_t count =
            reading->file.ReadAt(reading->position, reinterpret_cast<char*>(buffer), static_cast<size_t>(size));
        if (count == 0) return AVERROR_EOF;
        reading->position += static_cast<std::int64_t>(count);
        return static_cast<int>(count);
    } catch (const platform::FileSystemError&) {
        return AVERROR(EIO);
    }
}

std::int64_t LibavInput::Seek(void* opaque, std::int64_t offset, int whence) {
    auto* reading = static_cast<Reading*>(opaque);
    std::int64_t size = reading->file.Size();
    // AVSEEK_FORCE is only a hint and is masked off; AVSEEK_SIZE asks for the size and moves
    // nothing. In a file of 1000 bytes, SEEK_END with offset -100 gives position 900.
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

std::optional<LibavInput> LibavInput::Open(const Libav& av, const std::string& path) {
    std::optional<platform::ReadableFile> file = platform::ReadableFile::Open(path);
    if (!file) return std::nullopt;
    // Held on the heap because the AVIOContext keeps this address, which must stay the same when
    // the LibavInput is moved.
    LibavInput input(av, std::make_unique<Reading>(Reading{std::move(*file)}));
    auto* buffer = static_cast<unsigned char*>(av.av_malloc(kBufferSize));
    if (buffer == nullptr) return std::nullopt;
    input.io_ = av.avio_alloc_context(buffer, kBufferSize, 0, input.reading_.get(), ReadPacket, nullptr, Seek);
    if (input.io_ == nullptr) {
        av.av_free(buffer);
        return std::nullopt;
    }
    AVFormatContext* context = av.avformat_alloc_context();
    if (context == nullptr) return std::nullopt;
    context->pb = input.io_;
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The context frees both lists itself, so they must come from libav's own allocator.
    context->format_whitelist = av.av_strdup(kFormats);
    context->protocol_whitelist = av.av_strdup("none");
    // On failure avformat_open_input frees the context, not the custom I/O.
    if (av.avformat_open_input(&context, path.c_str(), nullptr, nullptr) != 0) return std::nullopt;
    input.context_ = context;
    input.streamsFound_ = av.avformat_find_stream_info(context, nullptr) >= 0;
    return input;
}

// The source is left with null pointers, so its destructor frees nothing.
LibavInput::LibavInput(LibavInput&& other) noexcept
    : av_(other.av_), reading_(std::move(other.reading_)), io_(other.io_), context_(other.context_),
      streamsFound_(other.streamsFound_) {
    other.io_ = nullptr;
    other.context_ = nullptr;
}

// The format context goes first because it reads through io_. The buffer is freed through
// io_->buffer, as libavformat may have replaced the one Open allocated. The file in reading_
// outlives both, since members are destroyed after this body.
LibavInput::~LibavInput() {
    if (context_ != nullptr) av_->avformat_close_input(&context_);
    if (io_ != nullptr) {
        av_->av_freep(&io_->buffer);
        av_->avio_context_free(&io_);
    }
}

}  // namespace vorlimb::media
