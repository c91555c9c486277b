/*
 * Asks the tool's own reader first and falls back on libav when the duration or the streams are
 * missing; for a list, each call writes its own element of a vector sized beforehand.
 */
#include "media/media_reader.h"

#include "media/libav_reader.h"
#include "platform/list_threads.h"

namespace vorlimb::media {

MediaHeader ReadHeaderOrLibav(const std::string& path) {
    MediaHeader header = ReadMediaHeader(path);
    if (header.seconds && header.streams) return header;
    MediaHeader fallback = ReadWithLibav(path);
    if (!header.seconds) header.seconds = fallback.seconds;
    // The record comes with the streams, so it is replaced whenever they are.
    if (!header.streams) {
        header.streams = std::move(fallback.streams);
        header.record = std::move(fallback.record);
    }
    header.mpegStream = header.mpegStream || fallback.mpegStream;
    return header;
}

std::vector<MediaHeader> ReadHeadersOrLibav(const std::vector<std::string>& paths) {
    std::vector<MediaHeader> headers(paths.size());
    platform::ForEachInThreads(paths.size(), [&](std::size_t at) { headers[at] = ReadHeaderOrLibav(paths[at]); });
    return headers;
}

}  // namespace vorlimb::media
