#include "media/media_reader.h"

#include "media/libav_reader.h"

namespace vorlimb::media {

MediaHeader ReadHeaderOrLibav(const std::string& path) {
    MediaHeader header = ReadMediaHeader(path);
    if (header.seconds && header.streams) return header;
    MediaHeader fallback = ReadWithLibav(path);
    if (!header.seconds) header.seconds = fallback.seconds;
    if (!header.streams) header.streams = std::move(fallback.streams);
    return header;
}

}  // namespace vorlimb::media
