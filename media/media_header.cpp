/*
 * Tells a media file's container by its first bytes and passes it on: Matroska is tried first,
 * then MPEG streams, and whatever is left goes to the ISO reader. An MPEG stream gets a header
 * with its flag set and neither duration nor streams. By path, a file that cannot be opened and
 * one whose reading raises a file system error give the same empty header.
 */
#include "media/media_header.h"

#include "media/iso_media_header.h"
#include "media/matroska_header.h"

namespace vorlimb::media {

bool IsMpegStream(const ByteSource& in) {
    constexpr char kSync = 0x47;
    // The farthest sync byte tested lies at 4 + 2 * 192 = 388, so 389 bytes are needed.
    const std::string start = in.Read(0, 4 + 2 * 192 + 1);
    if (start.size() >= 4 && BigEndian(start.substr(0, 4)) == 0x000001BA) return true;
    // Two packets' sync bytes, or one in a file no longer than a packet.
    for (const size_t packet : {size_t{188}, size_t{192}}) {
        const size_t first = packet - 188;
        bool synced = start.size() > first && start[first] == kSync;
        for (size_t at = first + packet; synced && at <= first + 2 * packet && at < start.size(); at += packet) {
            synced = start[at] == kSync;
        }
        if (synced && start.size() >= first + 188) return true;
    }
    return false;
}

MediaHeader MediaHeaderOf(const ByteSource& in) {
    if (IsMatroska(in)) return ReadMatroskaHeader(in);
    if (IsMpegStream(in)) {
        MediaHeader header;
        header.mpegStream = true;
        return header;
    }
    return ReadIsoMediaHeader(in);
}

MediaHeader MediaHeaderOf(std::string_view bytes) { return MediaHeaderOf(MemorySource(bytes)); }

MediaHeader ReadMediaHeader(const std::string& path) {
    std::optional<platform::ReadableFile> file = platform::ReadableFile::Open(path);
    if (!file) return {};
    try {
        return MediaHeaderOf(FileSource(*file));
    } catch (const platform::FileSystemError&) {
        return {};  // the fallback reader gets its turn at the file
    }
}

}  // namespace vorlimb::media
