/*
 * Runs the fallback reader only if the first leaves duration or streams unknown.
 */
#include "verify/media_reader.h"

#include "verify/libav_reader.h"

namespace vorlimb::verify {

MediaHeader ReadMedia(const std::string& path) {
    MediaHeader header = ReadMediaHeader(path);
    if (header.seconds && header.streams) return header;
    MediaHeader fallback = ReadWithLibav(path);
    // Each gap is filled separately, so a value already stated wins.
    if (!header.seconds) header.seconds = fallback.seconds;
    if (!header.streams) header.streams = std::move(fallback.streams);
    return header;
}

}  // namespace vorlimb::verify
