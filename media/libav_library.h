#pragma once
// libavformat and libavcodec as the tool uses them: loaded on the first
// file that needs them, and a file opened through the platform's file
// reading with only the demuxers of what cameras and the tool write.
// Only the libav_*.cpp files of builds with libavformat include this.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include "platform/files.h"

namespace vorlimb::media {

// Linked in, the libraries would add their loading time to every start of
// the tool (bench/media_reader_bench; doc/measurements.md). Their versions
// are those of the headers built against.
struct Libav {
    decltype(&::av_log_set_level) av_log_set_level;
    decltype(&::av_malloc) av_malloc;
    decltype(&::av_free) av_free;
    decltype(&::av_freep) av_freep;
    decltype(&::av_strdup) av_strdup;
    decltype(&::av_pix_fmt_desc_get) av_pix_fmt_desc_get;
    decltype(&::av_dict_get) av_dict_get;
    decltype(&::av_frame_alloc) av_frame_alloc;
    decltype(&::av_frame_free) av_frame_free;
    decltype(&::av_frame_unref) av_frame_unref;
    decltype(&::avcodec_get_name) avcodec_get_name;
    decltype(&::avcodec_find_decoder) avcodec_find_decoder;
    decltype(&::avcodec_alloc_context3) avcodec_alloc_context3;
    decltype(&::avcodec_free_context) avcodec_free_context;
    decltype(&::avcodec_parameters_to_context) avcodec_parameters_to_context;
    decltype(&::avcodec_open2) avcodec_open2;
    decltype(&::avcodec_send_packet) avcodec_send_packet;
    decltype(&::avcodec_receive_frame) avcodec_receive_frame;
    decltype(&::avcodec_flush_buffers) avcodec_flush_buffers;
    decltype(&::av_packet_alloc) av_packet_alloc;
    decltype(&::av_packet_free) av_packet_free;
    decltype(&::av_packet_unref) av_packet_unref;
    decltype(&::avio_alloc_context) avio_alloc_context;
    decltype(&::avio_context_free) avio_context_free;
    decltype(&::avformat_alloc_context) avformat_alloc_context;
    decltype(&::avformat_open_input) avformat_open_input;
    decltype(&::avformat_find_stream_info) avformat_find_stream_info;
    decltype(&::avformat_close_input) avformat_close_input;
    decltype(&::av_read_frame) av_read_frame;
};

/// The loaded libraries; null when they cannot be loaded.
const Libav* LoadedLibav();

/// A media file opened with libavformat and its streams found; closed when
/// dropped.
class LibavInput {
public:
    /// None when the file cannot be opened.
    static std::optional<LibavInput> Open(const Libav& av, const std::string& path);
    LibavInput(LibavInput&& other) noexcept;
    LibavInput& operator=(LibavInput&&) = delete;
    LibavInput(const LibavInput&) = delete;
    ~LibavInput();

    AVFormatContext& Context() const { return *context_; }
    /// Whether libavformat found the streams' parameters.
    bool StreamsFound() const { return streamsFound_; }

private:
    struct Reading {
        platform::ReadableFile file;
        std::int64_t position = 0;
    };
    LibavInput(const Libav& av, std::unique_ptr<Reading> reading) : av_(&av), reading_(std::move(reading)) {}
    static int ReadPacket(void* opaque, std::uint8_t* buffer, int size);
    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence);

    const Libav* av_;
    std::unique_ptr<Reading> reading_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* context_ = nullptr;
    bool streamsFound_ = false;
};

}  // namespace vorlimb::media
