/*
 * Plans, without writing anything, the byte edits that put a record into a finished MP4 or
 * Matroska file. RecordEdits tells the container from its first bytes. For MP4 it answers with one
 * metadata box to append; for Matroska it reads the layout through ReadElement and composes new
 * elements with ElementOf, TagsOf and VoidOf. The Matroska edits either lie past the old end or
 * replace bytes one for one, so no existing element moves and stored positions stay valid. Any
 * layout that doesn't match gives no edits at all.
 */
#include "media/record_writer.h"

#include <array>

#include "media/day_record.h"

namespace vorlimb::media {

namespace {

// --- MP4 ---

std::string Box(std::string_view type, const std::string& body) {
    // The stated size counts the 8 bytes of size and type as well as the body.
    return BigEndianBytes(8 + body.size(), 4) + std::string(type) + body;
}

// A metadata box as the transcoder writes one for named items: a handler
// of kind "mdta", the item's name, and its value as UTF-8 text.
std::string MetadataBox(std::string_view record) {
    const std::string key(kRecordTag);
    const std::string zero4(4, '\0');
    std::string handler = Box("hdlr", zero4 + zero4 + "mdta" + std::string(12, '\0') + std::string(1, '\0'));
    std::string keys = Box("keys", zero4 + BigEndianBytes(1, 4) + BigEndianBytes(8 + key.size(), 4) + "mdta" + key);
    std::string value = Box("data", BigEndianBytes(1, 4) + zero4 + std::string(record));
    // The item's box type is not four letters but the number 1, the item's 1-based place in the
    // "keys" list above.
    std::string items = Box("ilst", Box(BigEndianBytes(1, 4), value));
    return Box("meta", zero4 + handler + keys + items);
}

// --- Matroska ---

constexpr std::uint64_t kEbmlHeader = 0x1A45DFA3;
constexpr std::uint64_t kSegment = 0x18538067;
constexpr std::uint64_t kSeekHead = 0x114D9B74;
constexpr std::uint64_t kVoid = 0xEC;
constexpr std::uint64_t kCrc = 0xBF;
constexpr std::uint64_t kTags = 0x1254C367;

struct Element {
    std::uint64_t id = 0;
    std::uint64_t at = 0;              ///< where its ID starts
    std::uint64_t sizeAt = 0;          ///< where its size starts
    size_t sizeWidth = 0;              ///< bytes of its size
    std::uint64_t body = 0;            ///< where its data starts
    std::optional<std::uint64_t> end;  ///< none: size unknown
};

// Reads one element's ID and size, not its data; 12 bytes cover the longest header, a 4-byte ID
// and an 8-byte size. None at the end of the file or for a malformed header. The end is as stated,
// so callers must check it against the parent or the file.
std::optional<Element> ReadElement(const ByteSource& in, std::uint64_t at) {
    std::string head = in.Read(at, 12);
    if (head.empty()) return std::nullopt;
    auto first = static_cast<unsigned char>(head[0]);
    size_t idWidth = first >= 0x80 ? 1 : first >= 0x40 ? 2 : first >= 0x20 ? 3 : first >= 0x10 ? 4 : 0;
    if (idWidth == 0 || head.size() < idWidth + 1) return std::nullopt;
    Element element;
    element.at = at;
    element.id = BigEndian(std::string_view(head).substr(0, idWidth));
    auto lead = static_cast<unsigned char>(head[idWidth]);
    size_t width = 1;
    for (unsigned mask = 0x80; width <= 8 && (lead & mask) == 0; mask >>= 1) ++width;
    if (width > 8 || head.size() < idWidth + width) return std::nullopt;
    // The first byte's leading zeros give the width, and its marker bit is no part of the value:
    // 0x40 0x02 is two bytes wide and means 2.
    std::uint64_t size = lead & ((0x80u >> (width - 1)) - 1);
    // A size whose value bits are all ones means "unknown", which leaves `end` empty.
    bool allOnes = size == (0x80u >> (width - 1)) - 1;
    for (size_t k = 1; k < width; ++k) {
        auto c = static_cast<unsigned char>(head[idWidth + k]);
        size = size << 8 | c;
        allOnes = allOnes && c == 0xFF;
    }
    element.sizeAt = at + idWidth;
    element.sizeWidth = width;
    element.body = at + idWidth + width;
    if (!allOnes) element.end = element.body + size;
    return element;
}

// IDs keep their marker bits here and in ReadElement, so the magnitude alone gives the width:
// 0x4DBB takes two bytes, kTags four.
std::string IdBytes(std::uint64_t id) {
    size_t width = id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
    return BigEndianBytes(id, width);
}

// A size in `width` bytes (1 to 8); none when it does not fit.
std::optional<std::string> SizeBytes(std::uint64_t size, size_t width) {
    // The all-ones value is kept free because it would read as an unknown size: one byte holds at
    // most 126, and 127 needs two.
    if (width == 0 || width > 8 || (width < 8 && size >= (std::uint64_t{1} << (7 * width)) - 1)) return std::nullopt;
    std::string bytes = BigEndianBytes(size, width);
    bytes[0] = static_cast<char>(static_cast<unsigned char>(bytes[0]) | (0x80u >> (width - 1)));
    return bytes;
}

// A width of 0 picks the shortest size that fits. A given width must fit the body, since the
// result of SizeBytes is used unchecked.
std::string ElementOf(std::uint64_t id, const std::string& body, size_t width = 0) {
    if (width == 0) {
        width = 1;
        while (!SizeBytes(body.size(), width)) ++width;
    }
    return IdBytes(id) + *SizeBytes(body.size(), width) + body;
}

// Filler of exactly `total` bytes; none for 1 byte, which no element is.
std::optional<std::string> VoidOf(std::uint64_t total) {
    if (total == 0) return std::string();
    if (total == 1) return std::nullopt;
    // The header takes 2 bytes here and 9 below, so 128 leaves 126 bytes of filler, the most a
    // one-byte size can state, and 129 leaves 120.
    if (total <= 128) return ElementOf(kVoid, std::string(static_cast<size_t>(total - 2), '\0'), 1);
    return ElementOf(kVoid, std::string(static_cast<size_t>(total - 9), '\0'), 8);
}

std::string TagsOf(std::string_view record) {
    std::string name = "VORLIMB_RECORDINGS";
    std::string simple = ElementOf(0x45A3, name) + ElementOf(0x4487, std::string(record));
    std::string tag = ElementOf(0x63C0, "") + ElementOf(0x67C8, simple);
    return ElementOf(kTags, ElementOf(0x7373, tag));
}

std::optional<std::vector<ByteEdit>> MatroskaEdits(const ByteSource& in, std::string_view record) {
    const std::uint64_t size = in.Size();
    std::optional<Element> header = ReadElement(in, 0);
    if (!header || header->id != kEbmlHeader || !header->end) return std::nullopt;
    std::optional<Element> segment = ReadElement(in, *header->end);
    // The muxer states the segment's size, and it ends with the file.
    if (!segment || segment->id != kSegment || !segment->end || *segment->end != size) return std::nullopt;
    std::optional<Element> seekHead = ReadElement(in, segment->body);
    if (!seekHead || seekHead->id != kSeekHead || !seekHead->end) return std::nullopt;
    std::optional<Element> filler = ReadElement(in, *seekHead->end);
    if (!filler || filler->id != kVoid || !filler->end) return std::nullopt;
    // The seek head and the filler behind it are rewritten as one span, which must keep exactly
    // this length.
    const std::uint64_t room = *filler->end - seekHead->at;

    // The seek head's entries, its checksum left out and made anew.
    std::string entries;
    bool checked = false;
    for (std::uint64_t at = seekHead->body; at < *seekHead->end;) {
        std::optional<Element> child = ReadElement(in, at);
        if (!child || !child->end || *child->end > *seekHead->end) return std::nullopt;
        if (child->id == kCrc) {
            checked = true;
        } else {
            entries += in.Read(at, static_cast<size_t>(*child->end - at));
        }
        at = *child->end;
    }
    // Seek positions count from the start of the segment's data, not of the file. Leading zero
    // bytes are dropped below, but at least one byte stays.
    const std::uint64_t tagsAt = size - segment->body;
    std::string position = BigEndianBytes(tagsAt, 8);
    position.erase(0, std::min(position.find_first_not_of('\0'), position.size() - 1));
    entries += ElementOf(0x4DBB, ElementOf(0x53AB, IdBytes(kTags)) + ElementOf(0x53AC, position));
    // The checksum covers the entries after it, so it is computed once the new entry is in, stored
    // low byte first and put in front.
    if (checked) {
        const std::uint32_t crc = Crc32(entries);
        std::string little(4, '\0');
        for (int i = 0; i < 4; ++i) little[static_cast<size_t>(i)] = static_cast<char>(crc >> (8 * i) & 0xFF);
        entries = ElementOf(kCrc, little) + entries;
    }
    std::optional<std::string> head;
    // A wider size field can avoid a leftover of 1 byte, which no filler can take. With room for
    // 100 bytes and 94 of entries, width 1 writes 99 and fails, while width 2 writes exactly 100.
    for (size_t width = 1; width <= 8 && !head; ++width) {
        if (!SizeBytes(entries.size(), width)) continue;
        std::string written = ElementOf(kSeekHead, entries, width);
        if (written.size() > room) return std::nullopt;
        if (std::optional<std::string> rest = VoidOf(room - written.size())) head = written + *rest;
    }
    if (!head) return std::nullopt;

    const std::string tags = TagsOf(record);
    // The new size must fit the width the old one had, as a wider field would shift everything
    // behind it.
    std::optional<std::string> segmentSize = SizeBytes(*segment->end - segment->body + tags.size(), segment->sizeWidth);
    if (!segmentSize) return std::nullopt;
    // The tags first, past the segment's end, where nobody reads them
    // until the seek head names them and the segment takes them in.
    return std::vector<ByteEdit>{{size, tags}, {seekHead->at, *head}, {segment->sizeAt, *segmentSize}};
}

}  // namespace

std::uint32_t Crc32(std::string_view bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            // The polynomial is in its bit-reversed form, so bits leave at the low end and the
            // table is indexed by the low byte.
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char b : bytes) crc = table[(crc ^ static_cast<unsigned char>(b)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// The edits hold for the file as `in` shows it now: offsets come from its present size, so it must
// not change before they are written.
std::optional<std::vector<ByteEdit>> RecordEdits(const ByteSource& in, std::string_view record) {
    if (BigEndian(in.Read(0, 4)) == kEbmlHeader) return MatroskaEdits(in, record);
    // An MP4 file as the transcoder writes it starts with its type box.
    if (in.Read(4, 4) != "ftyp") return std::nullopt;
    return std::vector<ByteEdit>{{in.Size(), MetadataBox(record)}};
}

}  // namespace vorlimb::media
