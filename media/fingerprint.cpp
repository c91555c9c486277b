#include "media/fingerprint.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace vorlimb::media {

namespace {

// A damaged or hostile file must not keep us walking; a camera's
// fragmented segment has a few hundred boxes at most.
constexpr int kMostBoxes = 4096;
// A sample index beyond this is no camera's; the rest of the walk and the
// file's ends still count.
constexpr std::uint64_t kLongestIndex = 16 * 1024 * 1024;
// Of each media data box its first bytes, and the file's last ones: bytes
// the header reader reads anyway.
constexpr std::uint64_t kMediaStart = 1024;
constexpr std::uint64_t kTail = 4 * 1024;
// Media data hashed whole is read in pieces of this size, each hashed on
// its own, so that a long raw recording is never held at once.
constexpr std::uint64_t kPiece = 1024 * 1024;

std::uint64_t Rotate(std::uint64_t x, int r) { return x << r | x >> (64 - r); }

std::uint64_t Mix(std::uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    return k;
}

std::uint64_t LittleEndian(const unsigned char* p, size_t n) {
    std::uint64_t value = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, p, n);  // one load where the machine's order is the hash's
    } else {
        for (size_t i = n; i > 0; --i) value = value << 8 | p[i - 1];
    }
    return value;
}

void AppendNumber(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

bool IsTopLevelBox(std::string_view type) {
    for (std::string_view known : {"ftyp", "styp", "moov", "moof", "mdat", "free", "skip", "wide", "sidx", "mfra",
                                   "uuid", "meta", "pdin", "prft", "emsg"}) {
        if (type == known) return true;
    }
    return false;
}

// Whether a table of sample sizes varies; the last sample is passed over,
// as a fixed-size codec's last one is often cut short.
template <typename SizeAt>
bool SizesVary(size_t count, SizeAt sizeAt) {
    for (size_t i = 1; i + 1 < count; ++i) {
        if (sizeAt(i) != sizeAt(0)) return true;
    }
    return false;
}

// Whether some sample size table in these boxes varies, which is what lets
// the index tell two recordings apart: with none, the index is alike for
// any two recordings of one layout and the media data alone tells them.
bool IndexTellsContent(std::string_view boxes) {
    while (boxes.size() >= 8) {
        std::uint64_t length = BigEndian(boxes.substr(0, 4));
        const std::string_view type = boxes.substr(4, 4);
        size_t header = 8;
        if (length == 1) {
            if (boxes.size() < 16) return false;
            length = BigEndian(boxes.substr(8, 8));
            header = 16;
        } else if (length == 0) {
            length = boxes.size();
        }
        if (length < header || length > boxes.size()) return false;
        const std::string_view body = boxes.substr(header, static_cast<size_t>(length) - header);
        boxes.remove_prefix(static_cast<size_t>(length));
        if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl" || type == "moof" ||
            type == "traf") {
            if (IndexTellsContent(body)) return true;
        } else if (type == "stsz" && body.size() >= 12 && BigEndian(body.substr(4, 4)) == 0) {
            const size_t count =
                static_cast<size_t>(std::min<std::uint64_t>(BigEndian(body.substr(8, 4)), (body.size() - 12) / 4));
            if (SizesVary(count, [&](size_t i) { return body.substr(12 + 4 * i, 4); })) return true;
        } else if (type == "trun" && body.size() >= 8) {
            const std::uint64_t flags = BigEndian(body.substr(1, 3));
            if (!(flags & 0x200)) continue;  // every sample of the fragment's default size
            auto field = [&](std::uint64_t bit) -> size_t { return flags & bit ? 4 : 0; };
            size_t at = 8 + field(0x1) + field(0x4);
            const size_t stride = field(0x100) + 4 + field(0x400) + field(0x800);
            if (at > body.size()) continue;
            const size_t count =
                static_cast<size_t>(std::min<std::uint64_t>(BigEndian(body.substr(4, 4)), (body.size() - at) / stride));
            at += field(0x100);
            if (SizesVary(count, [&](size_t i) { return body.substr(at + stride * i, 4); })) return true;
        }
    }
    return false;
}

// Bytes [from, to) of the file, piece by piece, as the pieces' hashes.
void AppendWhole(const ByteSource& in, std::uint64_t from, std::uint64_t to, std::string& out) {
    for (std::uint64_t at = from; at < to; at += kPiece) {
        out += Hash128(in.Read(at, static_cast<size_t>(std::min(to - at, kPiece))));
    }
}

// The sample index, the start of each media data box and the file's tail,
// walking the top-level boxes; false when the walk cannot go to the end of
// the file.
bool AppendIndex(const ByteSource& in, std::string& out) {
    const std::uint64_t size = in.Size();
    bool tailHashed = false;
    bool tellsContent = false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> media;
    std::uint64_t at = 0;
    for (int count = 0; at < size; ++count) {
        if (count >= kMostBoxes || size - at < 8) return false;
        std::string head = in.Read(at, 16);
        if (head.size() < 8) return false;
        std::uint64_t length = BigEndian(std::string_view(head).substr(0, 4));
        std::string type = head.substr(4, 4);
        std::uint64_t body = at + 8;
        if (length == 1) {
            if (head.size() < 16) return false;
            length = BigEndian(std::string_view(head).substr(8, 8));
            body = at + 16;
        } else if (length == 0) {
            length = size - at;
        }
        if (length < body - at || length > size - at || !IsTopLevelBox(type)) return false;
        const std::uint64_t end = at + length;
        tailHashed = false;
        if ((type == "moov" || type == "moof") && length <= kLongestIndex) {
            const std::string box = in.Read(at, static_cast<size_t>(length));
            tellsContent = tellsContent || IndexTellsContent(box);
            out += box;
            tailHashed = true;
        } else if (type == "mdat") {
            // Within the block the read of its header brought in.
            out += in.Read(body, static_cast<size_t>(std::min(end - body, kMediaStart)));
            media.emplace_back(body, end);
        }
        at = end;
    }
    if (!tailHashed) out += in.Read(size > kTail ? size - kTail : 0, static_cast<size_t>(kTail));
    if (!tellsContent) {
        for (const auto& [from, to] : media) AppendWhole(in, from, to, out);
    }
    return true;
}

}  // namespace

std::string Hash128(std::string_view bytes) {
    constexpr std::uint64_t c1 = 0x87c37b91114253d5ULL;
    constexpr std::uint64_t c2 = 0x4cf5ad432745937fULL;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t length = bytes.size();
    std::uint64_t h1 = 0, h2 = 0;
    size_t at = 0;
    for (; at + 16 <= length; at += 16) {
        std::uint64_t k1 = LittleEndian(data + at, 8);
        std::uint64_t k2 = LittleEndian(data + at + 8, 8);
        k1 *= c1;
        k1 = Rotate(k1, 31);
        k1 *= c2;
        h1 ^= k1;
        h1 = Rotate(h1, 27);
        h1 += h2;
        h1 = h1 * 5 + 0x52dce729;
        k2 *= c2;
        k2 = Rotate(k2, 33);
        k2 *= c1;
        h2 ^= k2;
        h2 = Rotate(h2, 31);
        h2 += h1;
        h2 = h2 * 5 + 0x38495ab5;
    }
    const size_t rest = length - at;
    if (rest > 8) {
        std::uint64_t k2 = LittleEndian(data + at + 8, rest - 8);
        k2 *= c2;
        k2 = Rotate(k2, 33);
        k2 *= c1;
        h2 ^= k2;
    }
    if (rest > 0) {
        std::uint64_t k1 = LittleEndian(data + at, std::min<size_t>(rest, 8));
        k1 *= c1;
        k1 = Rotate(k1, 31);
        k1 *= c2;
        h1 ^= k1;
    }
    h1 ^= length;
    h2 ^= length;
    h1 += h2;
    h2 += h1;
    h1 = Mix(h1);
    h2 = Mix(h2);
    h1 += h2;
    h2 += h1;
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::uint64_t half : {h1, h2}) {
        for (int shift = 60; shift >= 0; shift -= 4) hex += digits[half >> shift & 15];
    }
    return hex;
}

std::string FingerprintOf(const ByteSource& in) {
    std::string bytes;
    AppendNumber(bytes, in.Size());
    if (!AppendIndex(in, bytes)) {
        // No index to tell the content: all of it counts.
        AppendNumber(bytes, 0);  // apart from any walk's bytes
        AppendWhole(in, 0, in.Size(), bytes);
    }
    return Hash128(bytes);
}

std::optional<std::string> ReadFingerprint(const std::string& path) {
    std::optional<platform::ReadableFile> file = platform::ReadableFile::Open(path);
    if (!file) return std::nullopt;
    try {
        return FingerprintOf(FileSource(*file));
    } catch (const platform::FileSystemError&) {
        return std::nullopt;
    }
}

}  // namespace vorlimb::media
