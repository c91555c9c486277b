/*
 * Serves pieces of a byte sequence by offset, from memory or from a file, and converts between
 * numbers and big-endian bytes. FileSource keeps the last block it read in mutable members, so its
 * const Read changes state and calls on one object must not overlap.
 */
#include "media/byte_source.h"

#include <algorithm>

namespace vorlimb::media {

std::string MemorySource::Read(std::uint64_t offset, size_t count) const {
    if (offset >= bytes_.size()) return {};
    return std::string(bytes_.substr(static_cast<size_t>(offset), count));
}

namespace {

constexpr size_t kBlock = 4 * 1024;

}  // namespace

std::string FileSource::Read(std::uint64_t offset, size_t count) const {
    if (offset >= Size()) return {};
    count = static_cast<size_t>(std::min<std::uint64_t>(count, Size() - offset));
    bool cached = offset >= blockOffset_ && offset - blockOffset_ + count <= block_.size();
    // A miss refills the block from `offset` itself, not from an aligned place: in a long file, 16
    // bytes at 100 load bytes 100 to 4195, and a read at 116 needs no further ReadAt.
    if (!cached && count <= kBlock) {
        block_.resize(static_cast<size_t>(std::min<std::uint64_t>(kBlock, Size() - offset)));
        block_.resize(file_.ReadAt(static_cast<std::int64_t>(offset), block_.data(), block_.size()));
        blockOffset_ = offset;
        cached = count <= block_.size();
    }
    if (cached) return block_.substr(static_cast<size_t>(offset - blockOffset_), count);
    std::string bytes(count, '\0');
    bytes.resize(file_.ReadAt(static_cast<std::int64_t>(offset), bytes.data(), bytes.size()));
    return bytes;
}

std::uint64_t BigEndian(std::string_view bytes) {
    std::uint64_t value = 0;
    for (char c : bytes) value = value << 8 | static_cast<unsigned char>(c);
    return value;
}

std::string BigEndianBytes(std::uint64_t value, size_t width) {
    std::string bytes(width, '\0');
    for (size_t i = width; i > 0; --i, value >>= 8) bytes[i - 1] = static_cast<char>(value & 0xFF);
    return bytes;
}

}  // namespace vorlimb::media
