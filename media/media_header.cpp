/*
 * Chooses the header reader by the first bytes: an EBML start goes to the Matroska reader,
 * anything else to the ISO one.
 */
#include "media/media_header.h"

#include "media/iso_media_header.h"
#include "media/matroska_header.h"

namespace vorlimb::media {

MediaHeader MediaHeaderOf(const ByteSource& in) {
    if (IsMatroska(in)) return ReadMatroskaHeader(in);
    return ReadIsoMediaHeader(in);
}

// The temporary source lives until the call returns, and the result owns its strings.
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
