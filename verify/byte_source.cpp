/*
 * Reads byte ranges from memory or a file, cut short at the end of the source, and decodes
 * big-endian numbers.
 */
#include "verify/byte_source.h"

#include <algorithm>

namespace vorlimb::verify {

std::string MemorySource::Read(std::uint64_t offset, size_t count) const {
    if (offset >= bytes_.size()) return {};
    return std::string(bytes_.substr(static_cast<size_t>(offset), count));
}

std::string FileSource::Read(std::uint64_t offset, size_t count) const {
    // Keeps the unsigned subtraction below from wrapping.
    if (offset >= Size()) return {};
    std::string bytes(static_cast<size_t>(std::min<std::uint64_t>(count, Size() - offset)), '\0');
    bytes.resize(file_.ReadAt(static_cast<std::int64_t>(offset), bytes.data(), bytes.size()));
    return bytes;
}

std::uint64_t BigEndian(std::string_view bytes) {
    std::uint64_t value = 0;
    // The cast stops bytes from 0x80 up from sign-extending; beyond eight bytes only the last
    // eight count.
    for (char c : bytes) value = value << 8 | static_cast<unsigned char>(c);
    return value;
}

}  // namespace vorlimb::verify
