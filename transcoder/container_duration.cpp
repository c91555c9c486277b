#include "transcoder/container_duration.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "platform/files.h"

namespace vorlimb {

namespace {

// Every walk is bounded: a damaged or hostile header must not keep us
// reading. Real files have a handful of boxes or elements at each level.
constexpr int kMostBoxes = 1024;
constexpr int kMostElements = 64;

// Where a header is read from: a file, or memory.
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
    std::string Read(std::uint64_t offset, size_t count) const override {
        if (offset >= bytes_.size()) return {};
        return std::string(bytes_.substr(static_cast<size_t>(offset), count));
    }

private:
    std::string_view bytes_;
};

class FileSource : public ByteSource {
public:
    explicit FileSource(const platform::ReadableFile& file) : file_(file) {}
    std::uint64_t Size() const override { return static_cast<std::uint64_t>(file_.Size()); }
    std::string Read(std::uint64_t offset, size_t count) const override {
        if (offset >= Size()) return {};
        std::string bytes(static_cast<size_t>(std::min<std::uint64_t>(count, Size() - offset)), '\0');
        bytes.resize(file_.ReadAt(static_cast<std::int64_t>(offset), bytes.data(), bytes.size()));
        return bytes;
    }

private:
    const platform::ReadableFile& file_;
};

std::uint64_t BigEndian(std::string_view bytes) {
    std::uint64_t value = 0;
    for (char c : bytes) value = value << 8 | static_cast<unsigned char>(c);
    return value;
}

// --- ISO base media (MP4, MOV) ---

struct Box {
    std::string type;
    std::uint64_t body;
    std::uint64_t end;
};

// The box whose header starts at `at` inside a parent that ends at `limit`;
// none when its header is cut off or it claims more than the parent holds.
std::optional<Box> ReadBox(const ByteSource& in, std::uint64_t at, std::uint64_t limit) {
    if (at > limit || limit - at < 8) return std::nullopt;
    std::string head = in.Read(at, 16);
    if (head.size() < 8) return std::nullopt;
    std::uint64_t size = BigEndian(std::string_view(head).substr(0, 4));
    Box box{head.substr(4, 4), at + 8, 0};
    if (size == 1) {  // a 64-bit size follows the type
        if (head.size() < 16 || limit - at < 16) return std::nullopt;
        size = BigEndian(std::string_view(head).substr(8, 8));
        box.body = at + 16;
        if (size < 16) return std::nullopt;
    } else if (size == 0) {  // up to the end of the file
        size = limit - at;
    } else if (size < 8) {
        return std::nullopt;
    }
    if (size > limit - at) return std::nullopt;
    box.end = at + size;
    return box;
}

std::optional<double> MovieHeaderDuration(const ByteSource& in, const Box& mvhd) {
    std::string body = in.Read(mvhd.body, static_cast<size_t>(std::min<std::uint64_t>(32, mvhd.end - mvhd.body)));
    std::string_view b(body);
    if (b.empty()) return std::nullopt;
    std::uint64_t timescale = 0;
    std::uint64_t duration = 0;
    if (b[0] == 0 && b.size() >= 20) {
        timescale = BigEndian(b.substr(12, 4));
        duration = BigEndian(b.substr(16, 4));
        if (duration == 0xFFFFFFFFu) return std::nullopt;  // unknown
    } else if (b[0] == 1 && b.size() >= 32) {
        timescale = BigEndian(b.substr(20, 4));
        duration = BigEndian(b.substr(24, 8));
        if (duration == UINT64_MAX) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (timescale == 0 || duration == 0) return std::nullopt;
    return static_cast<double>(duration) / static_cast<double>(timescale);
}

std::optional<double> MovieDuration(const ByteSource& in, const Box& moov) {
    std::optional<double> duration;
    int headers = 0;
    std::uint64_t at = moov.body;
    for (int count = 0; at < moov.end; ++count) {
        std::optional<Box> box = count < kMostBoxes ? ReadBox(in, at, moov.end) : std::nullopt;
        if (!box) return std::nullopt;
        // Fragments carry durations of their own that the movie header
        // leaves out.
        if (box->type == "mvex") return std::nullopt;
        if (box->type == "mvhd" && ++headers == 1) duration = MovieHeaderDuration(in, *box);
        at = box->end;
    }
    if (headers != 1) return std::nullopt;
    return duration;
}

bool CanStartMovie(std::string_view type) {
    for (std::string_view known : {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot"}) {
        if (type == known) return true;
    }
    return false;
}

// Walks every top-level box, so that a file cut short anywhere gives none;
// the movie box may come before or after the media data, and a file
// without media data (cut right after a leading movie box) has none.
std::optional<double> IsoMediaDuration(const ByteSource& in) {
    std::uint64_t size = in.Size();
    std::optional<double> duration;
    bool movieSeen = false;
    bool mediaSeen = false;
    std::uint64_t at = 0;
    for (int count = 0; at < size; ++count) {
        std::optional<Box> box = count < kMostBoxes ? ReadBox(in, at, size) : std::nullopt;
        if (!box || (count == 0 && !CanStartMovie(box->type))) return std::nullopt;
        if (box->type == "moov") {
            if (movieSeen) return std::nullopt;
            movieSeen = true;
            duration = MovieDuration(in, *box);
            if (!duration) return std::nullopt;
        }
        mediaSeen = mediaSeen || box->type == "mdat";
        at = box->end;
    }
    if (!mediaSeen) return std::nullopt;
    return duration;
}

// --- Matroska, WebM (EBML) ---

constexpr std::uint64_t kEbmlHeader = 0x1A45DFA3;
constexpr std::uint64_t kDocType = 0x4282;
constexpr std::uint64_t kSegment = 0x18538067;
constexpr std::uint64_t kInfo = 0x1549A966;
constexpr std::uint64_t kCluster = 0x1F43B675;
constexpr std::uint64_t kTimecodeScale = 0x2AD7B1;
constexpr std::uint64_t kDuration = 0x4489;

struct Element {
    std::uint64_t id;
    std::uint64_t body;
    std::optional<std::uint64_t> end;  ///< none: size unknown
};

// An EBML variable-length number at `pos`, its length told by the leading
// zeros of the first byte. An ID keeps its length marker; a size drops it,
// and a size whose bits are all ones is unknown.
std::optional<std::uint64_t> ReadNumber(std::string_view bytes, size_t& pos, size_t longest, bool keepMarker,
                                        bool* allOnes) {
    if (pos >= bytes.size()) return std::nullopt;
    auto first = static_cast<unsigned char>(bytes[pos]);
    size_t length = 1;
    unsigned mask = 0x80;
    while (length <= longest && (first & mask) == 0) {
        mask >>= 1;
        ++length;
    }
    if (length > longest || bytes.size() - pos < length) return std::nullopt;
    std::uint64_t value = keepMarker ? first : first & (mask - 1);
    bool ones = (first & (mask - 1)) == mask - 1;
    for (size_t k = 1; k < length; ++k) {
        auto c = static_cast<unsigned char>(bytes[pos + k]);
        value = value << 8 | c;
        ones = ones && c == 0xFF;
    }
    pos += length;
    if (allOnes != nullptr) *allOnes = ones;
    return value;
}

// The element whose header starts at `at` inside a parent that ends at
// `limit`; none when its header is cut off or it claims more than the
// parent holds.
std::optional<Element> ReadElement(const ByteSource& in, std::uint64_t at, std::uint64_t limit) {
    if (at >= limit) return std::nullopt;
    std::string head = in.Read(at, static_cast<size_t>(std::min<std::uint64_t>(12, limit - at)));
    size_t pos = 0;
    std::optional<std::uint64_t> id = ReadNumber(head, pos, 4, true, nullptr);
    bool unknown = false;
    std::optional<std::uint64_t> size = id ? ReadNumber(head, pos, 8, false, &unknown) : std::nullopt;
    if (!size) return std::nullopt;
    Element element{*id, at + pos, std::nullopt};
    if (unknown) return element;
    if (*size > limit - element.body) return std::nullopt;
    element.end = element.body + *size;
    return element;
}

// The body of an element of known size, when it holds at most `longest`
// bytes.
std::optional<std::string> ReadBody(const ByteSource& in, const Element& element, std::uint64_t longest) {
    std::uint64_t length = *element.end - element.body;
    if (length > longest) return std::nullopt;
    std::string body = in.Read(element.body, static_cast<size_t>(length));
    if (body.size() != length) return std::nullopt;
    return body;
}

bool IsMatroskaHeader(const ByteSource& in, const Element& header) {
    std::uint64_t at = header.body;
    for (int count = 0; at < *header.end; ++count) {
        std::optional<Element> child = count < kMostElements ? ReadElement(in, at, *header.end) : std::nullopt;
        if (!child || !child->end) return false;
        if (child->id == kDocType) {
            std::optional<std::string> type = ReadBody(in, *child, 16);
            if (!type) return false;
            type->erase(type->find_last_not_of('\0') + 1);
            return *type == "matroska" || *type == "webm";
        }
        at = *child->end;
    }
    return true;  // the document type defaults to matroska
}

std::optional<double> InfoDuration(const ByteSource& in, const Element& info) {
    std::optional<std::uint64_t> scale;
    std::optional<double> ticks;
    std::uint64_t at = info.body;
    for (int count = 0; at < *info.end; ++count) {
        std::optional<Element> child = count < kMostElements ? ReadElement(in, at, *info.end) : std::nullopt;
        if (!child || !child->end) return std::nullopt;
        if (child->id == kTimecodeScale) {
            std::optional<std::string> body = ReadBody(in, *child, 8);
            if (!body || body->empty() || scale) return std::nullopt;
            scale = BigEndian(*body);
        } else if (child->id == kDuration) {
            std::optional<std::string> body = ReadBody(in, *child, 8);
            if (!body || ticks) return std::nullopt;
            if (body->size() == 4) {
                ticks = std::bit_cast<float>(static_cast<std::uint32_t>(BigEndian(*body)));
            } else if (body->size() == 8) {
                ticks = std::bit_cast<double>(BigEndian(*body));
            } else {
                return std::nullopt;
            }
        }
        at = *child->end;
    }
    if (!ticks || scale == std::uint64_t{0}) return std::nullopt;
    double seconds = *ticks * static_cast<double>(scale.value_or(1000000)) / 1e9;
    if (!std::isfinite(seconds) || seconds <= 0) return std::nullopt;
    return seconds;
}

// The segment information comes before the first cluster in the files the
// muxers write; anywhere else it is left to the transcoder to find.
std::optional<double> SegmentDuration(const ByteSource& in, const Element& segment) {
    std::uint64_t limit = segment.end.value_or(in.Size());
    std::uint64_t at = segment.body;
    for (int count = 0; count < kMostElements && at < limit; ++count) {
        std::optional<Element> child = ReadElement(in, at, limit);
        if (!child || !child->end || child->id == kCluster) return std::nullopt;
        if (child->id == kInfo) return InfoDuration(in, *child);
        at = *child->end;
    }
    return std::nullopt;
}

std::optional<double> MatroskaDuration(const ByteSource& in) {
    std::uint64_t size = in.Size();
    std::optional<Element> header = ReadElement(in, 0, size);
    if (!header || header->id != kEbmlHeader || !header->end || !IsMatroskaHeader(in, *header)) return std::nullopt;
    std::uint64_t at = *header->end;
    for (int count = 0; count < kMostElements && at < size; ++count) {
        std::optional<Element> element = ReadElement(in, at, size);
        if (!element) return std::nullopt;
        if (element->id == kSegment) return SegmentDuration(in, *element);
        if (!element->end) return std::nullopt;
        at = *element->end;
    }
    return std::nullopt;
}

std::optional<double> DurationOf(const ByteSource& in) {
    if (BigEndian(in.Read(0, 4)) == kEbmlHeader) return MatroskaDuration(in);
    return IsoMediaDuration(in);
}

}  // namespace

std::optional<double> ReadContainerDuration(const std::string& path) {
    std::optional<platform::ReadableFile> file = platform::ReadableFile::Open(path);
    if (!file) return std::nullopt;
    try {
        return DurationOf(FileSource(*file));
    } catch (const platform::FileSystemError&) {
        return std::nullopt;  // the transcoder gets its turn at the file
    }
}

std::optional<double> ContainerDurationOf(std::string_view bytes) { return DurationOf(MemorySource(bytes)); }

}  // namespace vorlimb
