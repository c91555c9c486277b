#pragma once
// Where a container header is read from: a file opened through the
// platform, or bytes in memory (the tests and the fuzzers). Readers ask for
// small pieces at given offsets and never hold more than one piece.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace vorlimb::media {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    /// Up to `count` bytes at `offset`; fewer at the end.
    virtual std::string Read(std::uint64_t offset, size_t count) const = 0;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    std::string Read(std::uint64_t offset, size_t count) const override;

private:
    std::string_view bytes_;
};

/// Reads raise platform::FileSystemError when the file cannot be read.
/// Small reads are served from one block read ahead, so that walking a
/// header's many small boxes costs a read or two, not one per box.
class FileSource : public ByteSource {
public:
    explicit FileSource(const platform::ReadableFile& file) : file_(file) {}
    std::uint64_t Size() const override { return static_cast<std::uint64_t>(file_.Size()); }
    std::string Read(std::uint64_t offset, size_t count) const override;

private:
    const platform::ReadableFile& file_;
    mutable std::string block_;
    mutable std::uint64_t blockOffset_ = 0;
};

/// The bytes as one unsigned big-endian number (at most 8 of them).
std::uint64_t BigEndian(std::string_view bytes);

/// The low `width` bytes of `value`, most significant first.
std::string BigEndianBytes(std::uint64_t value, size_t width);

}  // namespace vorlimb::media
