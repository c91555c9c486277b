/*
 * Takes an MP4 movie box apart into a tree, reads each track's sample tables into plain lists, and
 * writes a new movie box from a reference tree and rebuilt tracks. ParseBox and ParseChildren call
 * each other down the tree, and WriteBox reverses them. ReadTrackTables returns none for a layout
 * it cannot take, while WriteMovie follows the same child boxes without checking, so its reference
 * must be one that ReadTrackTables accepted.
 */
#include "media/index_writer.h"

#include <algorithm>
#include <numeric>

#include "media/byte_source.h"

namespace vorlimb::media {

namespace {

// Only these types are split into children. The body of any other box is kept as raw bytes, so
// WriteBox gives it back unchanged.
constexpr std::string_view kContainers[] = {"moov", "trak", "edts", "mdia", "minf", "dinf", "stbl"};
constexpr int kMostChildren = 1024;

void Put(std::string& out, std::uint64_t value, int bytes) { out += BigEndianBytes(value, static_cast<size_t>(bytes)); }

std::optional<std::vector<BoxNode>> ParseChildren(std::string_view bytes) {
    std::vector<BoxNode> children;
    while (!bytes.empty()) {
        // Both limits are tested before a child is read: fewer than 8 bytes cannot hold a size and
        // a type, and the count keeps a body full of tiny boxes from growing the list without end.
        if (bytes.size() < 8 || children.size() >= kMostChildren) return std::nullopt;
        std::uint64_t size = BigEndian(bytes.substr(0, 4));
        size_t header = 8;
        // A size of 1 means that the real size follows the type in 8 bytes, and 0 means that the
        // box runs to the end of its parent.
        if (size == 1) {
            if (bytes.size() < 16) return std::nullopt;
            size = BigEndian(bytes.substr(8, 8));
            header = 16;
        } else if (size == 0) {
            size = bytes.size();
        }
        // A size below the header's would leave the loop without progress or split a header, and
        // one beyond the parent would read a neighbour's bytes.
        if (size < header || size > bytes.size()) return std::nullopt;
        std::optional<BoxNode> child = ParseBox(bytes.substr(0, static_cast<size_t>(size)));
        if (!child) return std::nullopt;
        children.push_back(std::move(*child));
        bytes.remove_prefix(static_cast<size_t>(size));
    }
    return children;
}

// A full box's table: count, then `width`-byte entries; none when short.
std::optional<std::string_view> Table(const BoxNode* box, size_t width, std::uint64_t& count, size_t skip = 0) {
    // `skip` is the number of bytes between the version and flags and the count, such as the fixed
    // size field of stsz. The returned view points into the box's body and must not outlive it.
    if (!box || box->body.size() < 8 + skip) return std::nullopt;
    std::string_view body(box->body);
    count = BigEndian(body.substr(4 + skip, 4));
    std::string_view rest = body.substr(8 + skip);
    // Dividing the bytes left avoids the overflow that count times width could bring. A width of 0
    // turns the test off, and the caller then has to bound the count itself.
    if (width != 0 && rest.size() / width < count) return std::nullopt;
    return rest;
}

// Callers check the length first, because substr quietly returns fewer bytes near the end and
// throws when `at` lies beyond it.
std::uint32_t U32(std::string_view bytes, size_t at) {
    return static_cast<std::uint32_t>(BigEndian(bytes.substr(at, 4)));
}

// Samples in runs of equal values, as the time-to-sample tables store them.
template <typename T>
std::vector<std::pair<std::uint32_t, T>> Runs(const std::vector<T>& values) {
    // Durations 512, 512, 512, 256 become the pairs (3, 512) and (1, 256). Only neighbours are
    // merged, so the order of the samples is kept.
    std::vector<std::pair<std::uint32_t, T>> runs;
    for (const T& value : values) {
        if (!runs.empty() && runs.back().second == value) {
            ++runs.back().first;
        } else {
            runs.emplace_back(1, value);
        }
    }
    return runs;
}

BoxNode Leaf(std::string type, std::string body) { return BoxNode{std::move(type), std::move(body), {}, false}; }

std::string FullBoxHeader(int version) {
    std::string out;
    Put(out, static_cast<std::uint64_t>(version), 1);
    Put(out, 0, 3);
    return out;
}

// The duration field of a movie, track or media header.
void SetDuration(BoxNode& box, std::uint64_t duration) {
    // The version byte decides the width of the time fields, and so where the duration stands.
    // tkhd has 4 more bytes in front of it than the movie and media headers. The value is replaced
    // at its own width, so the box keeps its size.
    if (box.body.empty()) return;
    const bool wide = box.body[0] == 1;
    const size_t at = box.type == "tkhd" ? (wide ? 28 : 20) : (wide ? 24 : 16);
    const size_t width = wide ? 8 : 4;
    if (box.body.size() < at + width) return;
    std::string value;
    Put(value, duration, static_cast<int>(width));
    box.body.replace(at, width, value);
}

std::uint64_t Scale(std::uint64_t value, std::uint32_t from, std::uint32_t to) {
    if (from == 0) return 0;
    // In two parts, so that no product overflows.
    const std::uint64_t whole = value / from;
    // The rest is below `from`, so its product with `to` fits 64 bits, and adding half of `from`
    // rounds to the nearest unit. 45045 from 30000 to 1000 gives 1000 for the whole part and 502
    // for the rest, 1502 in all.
    const std::uint64_t rest = value % from;
    return whole * to + (rest * to + from / 2) / from;
}

}  // namespace

// A type that occurs twice gives null just like a missing one, so no caller silently works on one
// of two candidates.
const BoxNode* BoxNode::Child(std::string_view childType) const {
    const BoxNode* found = nullptr;
    for (const BoxNode& child : children) {
        if (child.type != childType) continue;
        if (found) return nullptr;
        found = &child;
    }
    return found;
}

// Casting const away is allowed here, since this overload is only called on a tree that is not
// const.
BoxNode* BoxNode::Child(std::string_view childType) {
    return const_cast<BoxNode*>(static_cast<const BoxNode*>(this)->Child(childType));
}

// `bytes` must be exactly one box: the stated size is used only to tell an 8-byte header from a
// 16-byte one, and all that follows counts as the body. ParseChildren cuts its input to size
// before calling this.
std::optional<BoxNode> ParseBox(std::string_view bytes) {
    if (bytes.size() < 8) return std::nullopt;
    std::uint64_t size = BigEndian(bytes.substr(0, 4));
    size_t header = size == 1 ? 16 : 8;
    if (bytes.size() < header) return std::nullopt;
    BoxNode box;
    box.type = std::string(bytes.substr(4, 4));
    std::string_view body = bytes.substr(header);
    if (std::find(std::begin(kContainers), std::end(kContainers), box.type) != std::end(kContainers)) {
        std::optional<std::vector<BoxNode>> children = ParseChildren(body);
        if (!children) return std::nullopt;
        box.children = std::move(*children);
        box.container = true;
    } else {
        box.body = std::string(body);
    }
    return box;
}

// Sizes are worked out from the finished bodies, innermost first, so a changed tree needs no size
// corrected by hand.
std::string WriteBox(const BoxNode& box) {
    std::string body;
    if (box.container) {
        for (const BoxNode& child : box.children) body += WriteBox(child);
    } else {
        body = box.body;
    }
    std::string out;
    // The long form is used only when the total does not fit 32 bits. A small box that was read
    // with a 16-byte header therefore comes back 8 bytes shorter.
    if (body.size() + 8 > 0xFFFFFFFFu) {
        Put(out, 1, 4);
        out += box.type;
        Put(out, body.size() + 16, 8);
    } else {
        Put(out, body.size() + 8, 4);
        out += box.type;
    }
    return out + body;
}

std::uint32_t MovieTimescale(const BoxNode& moov) {
    const BoxNode* mvhd = moov.Child("mvhd");
    if (!mvhd || mvhd->body.empty()) return 0;
    // Version 1 has two 8-byte times after the 4 bytes of version and flags, hence 20; otherwise
    // they take 4 bytes each, hence 12. A result of 0 also stands for a missing or short header.
    const size_t at = mvhd->body[0] == 1 ? 20 : 12;
    return mvhd->body.size() >= at + 4 ? U32(mvhd->body, at) : 0;
}

std::optional<std::vector<TrackTables>> ReadTrackTables(const BoxNode& moov) {
    // A run in a table states up to four billion samples in 8 bytes, so the size of the input does
    // not bound the expanded lists; this limit does.
    constexpr std::uint64_t kMostSamples = 1 << 24;
    std::vector<TrackTables> tracks;
    if (MovieTimescale(moov) == 0) return std::nullopt;
    for (const BoxNode& trak : moov.children) {
        if (trak.type != "trak") continue;
        // SetDuration later writes into this box, and WriteMovie takes it to be there.
        if (!trak.Child("tkhd") || trak.Child("tkhd")->body.empty()) return std::nullopt;
        const BoxNode* mdia = trak.Child("mdia");
        const BoxNode* minf = mdia ? mdia->Child("minf") : nullptr;
        const BoxNode* stbl = minf ? minf->Child("stbl") : nullptr;
        const BoxNode* hdlr = mdia ? mdia->Child("hdlr") : nullptr;
        const BoxNode* mdhd = mdia ? mdia->Child("mdhd") : nullptr;
        if (!stbl || !hdlr || hdlr->body.size() < 12 || !mdhd || mdhd->body.empty()) return std::nullopt;
        TrackTables track;
        track.handler = hdlr->body.substr(8, 4);
        const size_t scaleAt = mdhd->body[0] == 1 ? 20 : 12;
        if (mdhd->body.size() < scaleAt + 4) return std::nullopt;
        track.timescale = U32(mdhd->body, scaleAt);

        const BoxNode* stsd = stbl->Child("stsd");
        std::uint64_t entries = 0;
        std::optional<std::string_view> entry = Table(stsd, 0, entries);
        // With a single sample entry, each chunk can only mean that one, and the description
        // number in stsc need not be read.
        if (!entry || entries != 1 || entry->size() < 8) return std::nullopt;
        std::uint64_t entrySize = BigEndian(entry->substr(0, 4));
        if (entrySize < 8 || entrySize > entry->size()) return std::nullopt;
        track.entry = std::string(entry->substr(4, 4));
        track.entryBody = std::string(entry->substr(8, static_cast<size_t>(entrySize) - 8));

        std::uint64_t count = 0;
        std::optional<std::string_view> stts = Table(stbl->Child("stts"), 8, count);
        if (!stts) return std::nullopt;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint32_t run = U32(*stts, i * 8);
            // Tested before the insert, so that an oversized run is refused without allocating for
            // it.
            if (track.durations.size() + run > kMostSamples) return std::nullopt;
            track.durations.insert(track.durations.end(), run, U32(*stts, i * 8 + 4));
        }
        if (const BoxNode* ctts = stbl->Child("ctts")) {
            std::optional<std::string_view> table = Table(ctts, 8, count);
            if (!table) return std::nullopt;
            // Version 1 stores signed offsets. The raw value 0xFFFFFFFE is -2 there, but
            // 4294967294 in version 0.
            const bool signedOffsets = ctts->body[0] == 1;
            for (std::uint64_t i = 0; i < count; ++i) {
                std::uint32_t run = U32(*table, i * 8);
                std::uint32_t raw = U32(*table, i * 8 + 4);
                std::int64_t offset = signedOffsets ? static_cast<std::int32_t>(raw) : static_cast<std::int64_t>(raw);
                if (track.compositionOffsets.size() + run > kMostSamples) return std::nullopt;
                track.compositionOffsets.insert(track.compositionOffsets.end(), run, offset);
            }
        }
        const BoxNode* stsz = stbl->Child("stsz");
        if (!stsz || stsz->body.size() < 12) return std::nullopt;
        std::uint32_t fixed = U32(stsz->body, 4);
        // With a fixed size no table follows the count, so Table has no entries to check against
        // it. The count is then bounded only by the limit on the next line.
        std::optional<std::string_view> sizes = Table(stsz, fixed == 0 ? 4 : 0, count, 4);
        if (!sizes || count > kMostSamples) return std::nullopt;
        for (std::uint64_t i = 0; i < count; ++i)
            track.sizes.push_back(fixed != 0 ? fixed : U32(*sizes, static_cast<size_t>(i * 4)));
        // Both lists hold one value per sample and are used side by side, so a difference means
        // that the tables contradict each other.
        if (track.sizes.size() != track.durations.size()) return std::nullopt;

        std::uint64_t chunks = 0;
        const bool wide = stbl->Child("co64") != nullptr;
        // Only the number of chunks is needed, to close the last run of stsc below; the offsets
        // themselves are not kept.
        if (!Table(stbl->Child(wide ? "co64" : "stco"), wide ? 8 : 4, chunks)) return std::nullopt;
        std::optional<std::string_view> stsc = Table(stbl->Child("stsc"), 12, count);
        if (!stsc || chunks > kMostSamples) return std::nullopt;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t first = U32(*stsc, i * 12);
            // A run lasts until the next one's first chunk, and the last until the end. With 10
            // chunks and runs starting at 1 and 4, the first covers 3 chunks and the second 11 - 4
            // = 7.
            std::uint64_t next = i + 1 < count ? U32(*stsc, (i + 1) * 12) : chunks + 1;
            if (first == 0 || next < first || next > chunks + 1) return std::nullopt;
            track.chunkSamples.insert(track.chunkSamples.end(), next - first, U32(*stsc, i * 12 + 4));
        }
        track.syncTable = stbl->Child("stss") != nullptr;

        if (const BoxNode* edts = trak.Child("edts")) {
            const BoxNode* elst = edts->Child("elst");
            std::optional<std::string_view> table = elst ? Table(elst, 0, count) : std::nullopt;
            // An edts box without a readable elst is refused, as WriteMovie goes straight to the
            // list inside it.
            if (!table) return std::nullopt;
            const bool wideEdits = elst->body[0] == 1;
            const size_t width = wideEdits ? 20 : 12;
            // Table was called with width 0 because the entry width hangs on the version byte, so
            // the count is checked against the bytes here.
            if (table->size() / width < count) return std::nullopt;
            for (std::uint64_t i = 0; i < count; ++i) {
                std::string_view e = table->substr(static_cast<size_t>(i * width), width);
                if (wideEdits) {
                    track.edits.emplace_back(BigEndian(e.substr(0, 8)),
                                             static_cast<std::int64_t>(BigEndian(e.substr(8, 8))));
                } else {
                    // Going through a signed 32-bit type keeps a media time of -1, which marks an
                    // empty edit, negative in the wider field.
                    track.edits.emplace_back(
                        BigEndian(e.substr(0, 4)),
                        static_cast<std::int32_t>(static_cast<std::uint32_t>(BigEndian(e.substr(4, 4)))));
                }
            }
        }
        tracks.push_back(std::move(track));
    }
    return tracks;
}

std::string WriteMovie(const BoxNode& reference, const std::vector<RebuiltTrack>& tracks) {
    BoxNode moov = reference;
    const std::uint32_t movieScale = MovieTimescale(moov);
    std::uint64_t movieDuration = 0;
    size_t index = 0;
    for (BoxNode& trak : moov.children) {
        if (trak.type != "trak") continue;
        // Tracks are paired with the trak boxes by position. Further trak boxes stay as the
        // reference has them and do not count towards the movie's duration.
        if (index >= tracks.size()) break;
        const RebuiltTrack& track = tracks[index++];
        BoxNode* mdia = trak.Child("mdia");
        BoxNode* mdhd = mdia->Child("mdhd");
        BoxNode* stbl = mdia->Child("minf")->Child("stbl");
        const size_t scaleAt = mdhd->body[0] == 1 ? 20 : 12;
        const std::uint32_t mediaScale = U32(mdhd->body, scaleAt);

        std::vector<BoxNode> tables;
        // The sample entry is copied before the children of stbl are replaced below. Other boxes
        // of the reference's table that are not rebuilt here are dropped.
        tables.push_back(*stbl->Child("stsd"));
        std::string body = FullBoxHeader(0);
        auto durations = Runs(track.durations);
        Put(body, durations.size(), 4);
        for (auto [run, value] : durations) {
            Put(body, run, 4);
            Put(body, value, 4);
        }
        tables.push_back(Leaf("stts", body));
        if (!track.compositionOffsets.empty()) {
            // One negative offset switches the whole table to version 1. The cast further down
            // keeps the low 32 bits, so -2 is stored as 0xFFFFFFFE and ReadTrackTables gets -2
            // back.
            const bool negative = std::any_of(track.compositionOffsets.begin(), track.compositionOffsets.end(),
                                              [](std::int64_t offset) { return offset < 0; });
            body = FullBoxHeader(negative ? 1 : 0);
            auto offsets = Runs(track.compositionOffsets);
            Put(body, offsets.size(), 4);
            for (auto [run, value] : offsets) {
                Put(body, run, 4);
                Put(body, static_cast<std::uint32_t>(value), 4);
            }
            tables.push_back(Leaf("ctts", body));
        }
        // No stss box is written for an empty list, which in MP4 means that every sample is a key.
        // Sample numbers start at 1, so keys at indexes 0 and 30 are stored as 1 and 31.
        if (!track.keys.empty()) {
            body = FullBoxHeader(0);
            auto keys = static_cast<std::uint64_t>(std::count(track.keys.begin(), track.keys.end(), true));
            Put(body, keys, 4);
            for (size_t i = 0; i < track.keys.size(); ++i) {
                if (track.keys[i]) Put(body, i + 1, 4);
            }
            tables.push_back(Leaf("stss", body));
        }
        body = FullBoxHeader(0);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> runs = Runs([&] {
            std::vector<std::uint32_t> perChunk;
            for (const RebuiltTrack::Chunk& chunk : track.chunks) perChunk.push_back(chunk.samples);
            return perChunk;
        }());
        Put(body, runs.size(), 4);
        std::uint32_t chunk = 1;
        for (auto [run, samples] : runs) {
            Put(body, chunk, 4);
            Put(body, samples, 4);
            Put(body, 1, 4);
            // Each entry names the first chunk of its run. Chunks of 10, 10, 10 and 4 samples give
            // (1, 10) and (4, 4).
            chunk += run;
        }
        tables.push_back(Leaf("stsc", body));
        body = FullBoxHeader(0);
        const bool sameSize = !track.sizes.empty() && std::all_of(track.sizes.begin(), track.sizes.end(),
                                                                  [&](std::uint64_t s) { return s == track.sizes[0]; });
        // Plain sound keeps one size for all of its samples.
        Put(body, sameSize && track.sizes[0] <= 4 ? track.sizes[0] : 0, 4);
        Put(body, track.sizes.size(), 4);
        // This repeats the condition of the fixed size field, and the two must stay alike: samples
        // of 4 bytes each are stated once, while samples of 960 bytes each write 0 there and the
        // full table here.
        if (!(sameSize && track.sizes[0] <= 4)) {
            for (std::uint64_t size : track.sizes) Put(body, size, 4);
        }
        tables.push_back(Leaf("stsz", body));
        // Only the last offset is tested, so this relies on chunks in ascending order of offset.
        const bool wide = !track.chunks.empty() && track.chunks.back().offset > 0xFFFFFFFFu;
        body = FullBoxHeader(0);
        Put(body, track.chunks.size(), 4);
        for (const RebuiltTrack::Chunk& c : track.chunks) Put(body, c.offset, wide ? 8 : 4);
        tables.push_back(Leaf(wide ? "co64" : "stco", body));
        stbl->children = std::move(tables);

        const std::uint64_t mediaDuration =
            std::accumulate(track.durations.begin(), track.durations.end(), std::uint64_t{0});
        SetDuration(*mdhd, mediaDuration);
        // With B-frames the pictures are shown up to past the decode times'
        // end; the edit must reach that end, or a joined next file starts
        // over the last pictures shown.
        std::uint64_t shownEnd = mediaDuration;
        // With four samples of duration 100 and offsets 100, 300, 0 and 0, the second is decoded
        // at 100 and shown from 400 to 500. The end shown is then 500, though the durations add up
        // to 400.
        if (!track.compositionOffsets.empty()) {
            std::uint64_t decodeTime = 0;
            for (size_t i = 0; i < track.durations.size() && i < track.compositionOffsets.size(); ++i) {
                const std::int64_t end = static_cast<std::int64_t>(decodeTime) + track.compositionOffsets[i] +
                                         static_cast<std::int64_t>(track.durations[i]);
                // A picture that ends before time zero is passed over, since a negative end would
                // turn into a huge unsigned number.
                if (end > 0) shownEnd = std::max(shownEnd, static_cast<std::uint64_t>(end));
                decodeTime += track.durations[i];
            }
        }
        std::uint64_t trackDuration = Scale(mediaDuration, mediaScale, movieScale);
        if (BoxNode* edts = trak.Child("edts")) {
            // Empty edits (the start of one track after another's) stay; the
            // edit that shows the media runs to its end.
            BoxNode* elst = edts->Child("elst");
            const bool wideEdits = elst->body[0] == 1;
            const size_t width = wideEdits ? 20 : 12;
            const std::uint64_t count = U32(elst->body, 4);
            // With an edit list the track lasts as long as its edits together, empty ones
            // included, so the length taken from the media is discarded.
            trackDuration = 0;
            for (std::uint64_t i = 0; i < count; ++i) {
                const size_t at = 8 + static_cast<size_t>(i) * width;
                std::string_view e = std::string_view(elst->body).substr(at, width);
                std::int64_t mediaTime = wideEdits ? static_cast<std::int64_t>(BigEndian(e.substr(8, 8)))
                                                   : static_cast<std::int32_t>(U32(e, 4));
                std::uint64_t duration = BigEndian(e.substr(0, wideEdits ? 8 : 4));
                if (mediaTime >= 0) {
                    // Continuing the example of end 500, an edit from media time 100 shows 400
                    // units, which is 240 at a media scale of 1000 and a movie scale of 600. An
                    // edit that starts past the end gets 0 instead of wrapping around.
                    const std::uint64_t shown = shownEnd > static_cast<std::uint64_t>(mediaTime)
                                                    ? shownEnd - static_cast<std::uint64_t>(mediaTime)
                                                    : 0;
                    duration = Scale(shown, mediaScale, movieScale);
                    std::string value;
                    Put(value, duration, wideEdits ? 8 : 4);
                    elst->body.replace(at, wideEdits ? 8 : 4, value);
                }
                trackDuration += duration;
            }
        }
        // The track header counts in the movie's timescale, unlike the media header set above,
        // which counts in the track's own.
        SetDuration(*trak.Child("tkhd"), trackDuration);
        movieDuration = std::max(movieDuration, trackDuration);
    }
    // Written after the loop, once the longest of the rebuilt tracks is known.
    SetDuration(*moov.Child("mvhd"), movieDuration);
    return WriteBox(moov);
}

}  // namespace vorlimb::media
