#pragma once
// Where a finished output takes its record (media/day_record.h): the
// writes that put it into the container the transcoder left, so that the
// join itself needs no second input (with two, ffmpeg reads each on a
// thread of its own and a copying join takes twice as long). MP4 gets a
// metadata box after its last box; Matroska a tags element at the end of
// its segment, named in the seek head in the room the muxer left after it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/byte_source.h"

namespace vorlimb::media {

/// Bytes to write at an offset of the file.
struct ByteEdit {
    std::uint64_t offset = 0;
    std::string bytes;
};

/// The writes, in the order to make them, that give the file its record:
/// whatever stops among them leaves the file readable as it was. None
/// when its layout leaves no place for a record (a container the
/// transcoder did not write, a seek head without room).
std::optional<std::vector<ByteEdit>> RecordEdits(const ByteSource& in, std::string_view record);

/// The IEEE CRC-32 of the bytes, as Matroska's CRC-32 element holds it.
std::uint32_t Crc32(std::string_view bytes);

}  // namespace vorlimb::media
