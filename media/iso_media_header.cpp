#include "media/iso_media_header.h"

#include "media/day_record.h"
#include "media/decoder_config.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace vorlimb::media {

namespace {

// Every walk is bounded: a damaged or hostile header must not keep us
// reading. Real files have a handful of boxes at each level.
constexpr int kMostBoxes = 1024;
// A movie box up to this size is read in one piece and walked in memory:
// its dozens of small boxes would otherwise cost a read each.
constexpr std::uint64_t kMovieInMemory = 16 * 1024 * 1024;

struct Box {
    std::string type;
    std::uint64_t body;
    std::uint64_t end;
};

// The box whose header starts at `at` inside a parent that ends at `limit`;
// none when its header is cut off or it claims more than the parent holds.
std::optional<Box> ReadBox(const ByteSource& in, std::uint64_t at, std::uint64_t limit) {
    if (at > limit || limit - at < 8) return std::nullopt;
    // Eight bytes at a time stay within a short string's own storage.
    std::string head = in.Read(at, 8);
    if (head.size() < 8) return std::nullopt;
    std::uint64_t size = BigEndian(std::string_view(head).substr(0, 4));
    Box box{head.substr(4, 4), at + 8, 0};
    if (size == 1) {  // a 64-bit size follows the type
        if (limit - at < 16) return std::nullopt;
        std::string large = in.Read(at + 8, 8);
        if (large.size() < 8) return std::nullopt;
        size = BigEndian(large);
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

// The children of a box from `from` on, in order; none when one of them
// does not fit.
std::optional<std::vector<Box>> Children(const ByteSource& in, std::uint64_t from, std::uint64_t end) {
    std::vector<Box> boxes;
    for (std::uint64_t at = from; at < end;) {
        std::optional<Box> box = boxes.size() < kMostBoxes ? ReadBox(in, at, end) : std::nullopt;
        if (!box) return std::nullopt;
        at = box->end;
        boxes.push_back(std::move(*box));
    }
    return boxes;
}

// The only child of that type; none when there is none or more than one.
std::optional<Box> OnlyChild(const std::vector<Box>& boxes, std::string_view type) {
    std::optional<Box> found;
    for (const Box& box : boxes) {
        if (box.type != type) continue;
        if (found) return std::nullopt;
        found = box;
    }
    return found;
}

std::optional<Box> Descend(const ByteSource& in, const Box& parent, std::string_view type) {
    std::optional<std::vector<Box>> children = Children(in, parent.body, parent.end);
    return children ? OnlyChild(*children, type) : std::nullopt;
}

std::string Body(const ByteSource& in, const Box& box, size_t longest) {
    return in.Read(box.body, static_cast<size_t>(std::min<std::uint64_t>(longest, box.end - box.body)));
}

std::optional<double> MovieHeaderDuration(const ByteSource& in, const Box& mvhd) {
    std::string body = Body(in, mvhd, 32);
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

// What an MPEG-4 elementary stream descriptor ("esds") says: the codec by
// its object type, and for AAC the sample rate and channels of its audio
// configuration (the sample entry's own fields are fixed in MP4 files).
struct Descriptor {
    std::string codec;
    std::optional<AudioSpecificConfig> config;
};

std::optional<Descriptor> ReadDescriptor(const ByteSource& in, const Box& esds) {
    std::string body = Body(in, esds, 128);
    std::string_view b(body);
    size_t at = 4;  // version and flags
    size_t end = b.size();
    // A descriptor: tag, then a size of 1 to 4 bytes of 7 bits each.
    auto open = [&](unsigned tag) {
        if (at >= end || static_cast<unsigned char>(b[at]) != tag) return false;
        ++at;
        size_t size = 0;
        for (int i = 0; i < 4 && at < end; ++i) {
            auto c = static_cast<unsigned char>(b[at++]);
            size = size << 7 | (c & 0x7Fu);
            if ((c & 0x80) == 0) {
                end = std::min(end, at + size);
                return true;
            }
        }
        return false;
    };
    if (!open(0x03) || at + 3 > end) return std::nullopt;
    auto flags = static_cast<unsigned char>(b[at + 2]);
    at += 3;
    if (flags & 0x80) at += 2;
    if ((flags & 0x40) && at < end) at += 1 + static_cast<size_t>(static_cast<unsigned char>(b[at]));
    if (flags & 0x20) at += 2;
    if (!open(0x04) || at + 13 > end) return std::nullopt;
    Descriptor d;
    switch (static_cast<unsigned char>(b[at])) {
        case 0x40:
        case 0x66:
        case 0x67:
        case 0x68: d.codec = "aac"; break;
        case 0x69:
        case 0x6B: d.codec = "mp3"; return d;
        case 0x20: d.codec = "mpeg4"; return d;
        case 0x6C: d.codec = "mjpeg"; return d;
        case 0xA5: d.codec = "ac3"; return d;
        default: return std::nullopt;
    }
    at += 13;
    if (!open(0x05) || at >= end) return d;
    d.config = ReadAudioSpecificConfig(b.substr(at, end - at));
    return d;
}

std::string CodecOfEntry(std::string_view format) {
    struct Name {
        std::string_view format, codec;
    };
    static constexpr Name kNames[] = {
        {"avc1", "h264"},      {"avc3", "h264"},  {"hvc1", "hevc"}, {"hev1", "hevc"}, {"ulaw", "pcm_mulaw"},
        {"alaw", "pcm_alaw"},  {"Opus", "opus"},  {"ac-3", "ac3"},  {"ec-3", "eac3"}, {"twos", "pcm_s16be"},
        {"sowt", "pcm_s16le"}, {"jpeg", "mjpeg"}, {"av01", "av1"},  {"vp09", "vp9"},  {"tx3g", "mov_text"},
    };
    for (const Name& name : kNames) {
        if (name.format == format) return std::string(name.codec);
    }
    return std::string(format);
}

// The time scale and duration of a movie, track or media header: version
// and flags, two times, then these (64-bit times and duration in version
// 1). `skip` is what comes between the times and the time scale (a track
// header's ID and a reserved word); a track header has no time scale.
// Zero for what is unknown.
struct TimesHeader {
    std::uint64_t timescale = 0;
    std::uint64_t duration = 0;
};

TimesHeader ReadTimesHeader(const ByteSource& in, const Box& box, bool trackHeader) {
    std::string body = Body(in, box, 40);
    std::string_view b(body);
    if (b.empty() || b[0] > 1) return {};
    size_t time = b[0] == 1 ? 8 : 4;
    size_t at = 4 + 2 * time;
    TimesHeader header;
    if (trackHeader) {
        at += 8;
    } else {
        if (b.size() < at + 4) return {};
        header.timescale = BigEndian(b.substr(at, 4));
        at += 4;
    }
    if (b.size() < at + time) return header;
    std::uint64_t duration = BigEndian(b.substr(at, time));
    // All ones: unknown.
    if (duration != (time == 8 ? UINT64_MAX : 0xFFFFFFFFu)) header.duration = duration;
    return header;
}

// A table box's entries of `width` bytes after its version, flags and
// count; none when it holds fewer than it claims or more than `most`.
std::optional<std::string> TableOf(const ByteSource& in, const std::optional<Box>& box, size_t width, size_t most,
                                   std::uint64_t& count, size_t skip = 0) {
    if (!box || box->end - box->body < 8 + skip) return std::nullopt;
    count = BigEndian(in.Read(box->body + 4 + skip, 4));
    if (count > most || box->end - box->body - 8 - skip < count * width) return std::nullopt;
    std::string table = in.Read(box->body + 8 + skip, static_cast<size_t>(count * width));
    if (table.size() != count * width) return std::nullopt;
    return table;
}

// Whether every key frame of an HEVC track starts with its own video,
// sequence and picture parameter sets; false when the sample tables or a
// key frame cannot be read. `file` holds the samples.
bool ParameterSetsInKeyFrames(const ByteSource& in, const ByteSource& file, const Box& stbl, int lengthSize) {
    constexpr size_t kMostSamples = 1 << 20;
    std::optional<std::vector<Box>> tables = Children(in, stbl.body, stbl.end);
    if (!tables) return false;
    std::uint64_t syncs = 0, sizes = 0, runs = 0, chunks = 0;
    std::optional<Box> stsz = OnlyChild(*tables, "stsz");
    if (!stsz || stsz->end - stsz->body < 12) return false;
    std::uint64_t fixedSize = BigEndian(in.Read(stsz->body + 4, 4));
    std::optional<std::string> sizeTable = TableOf(in, stsz, fixedSize == 0 ? 4 : 0, kMostSamples, sizes, 4);
    std::optional<std::string> syncTable = TableOf(in, OnlyChild(*tables, "stss"), 4, kMostSamples, syncs);
    std::optional<std::string> chunkRuns = TableOf(in, OnlyChild(*tables, "stsc"), 12, kMostSamples, runs);
    bool wide = !OnlyChild(*tables, "stco");
    std::optional<std::string> offsets =
        TableOf(in, OnlyChild(*tables, wide ? "co64" : "stco"), wide ? 8 : 4, kMostSamples, chunks);
    if (!sizeTable || !syncTable || !chunkRuns || !offsets || syncs == 0 || runs == 0) return false;
    auto sizeOf = [&](std::uint64_t sample) {
        return fixedSize != 0 ? fixedSize : BigEndian(std::string_view(*sizeTable).substr(sample * 4, 4));
    };
    // Walks chunk by chunk, sample by sample, to each key frame (in order).
    std::uint64_t sample = 0, run = 0, nextSync = 0;
    for (std::uint64_t chunk = 0; chunk < chunks && nextSync < syncs; ++chunk) {
        if (run + 1 < runs && BigEndian(std::string_view(*chunkRuns).substr((run + 1) * 12, 4)) == chunk + 1) ++run;
        std::uint64_t perChunk = BigEndian(std::string_view(*chunkRuns).substr(run * 12 + 4, 4));
        std::uint64_t at = BigEndian(std::string_view(*offsets).substr(chunk * (wide ? 8 : 4), wide ? 8 : 4));
        for (std::uint64_t k = 0; k < perChunk && sample < sizes && nextSync < syncs; ++k, ++sample) {
            std::uint64_t size = sizeOf(sample);
            if (BigEndian(std::string_view(*syncTable).substr(nextSync * 4, 4)) == sample + 1) {
                ++nextSync;
                // VPS 32, SPS 33, PPS 34 before the first picture slice.
                unsigned seen = 0;
                std::uint64_t pos = 0;
                for (int unit = 0; unit < 32 && pos + static_cast<std::uint64_t>(lengthSize) + 2 <= size; ++unit) {
                    std::string head = file.Read(at + pos, static_cast<size_t>(lengthSize) + 2);
                    if (head.size() != static_cast<size_t>(lengthSize) + 2) return false;
                    std::uint64_t length = BigEndian(std::string_view(head).substr(0, static_cast<size_t>(lengthSize)));
                    unsigned type = static_cast<unsigned char>(head[static_cast<size_t>(lengthSize)]) >> 1 & 0x3Fu;
                    if (type < 32) break;
                    if (type >= 32 && type <= 34) seen |= 1u << (type - 32);
                    pos += static_cast<std::uint64_t>(lengthSize) + length;
                }
                if (seen != 7) return false;
            }
            at += size;
        }
    }
    return nextSync == syncs;
}

// The empty edits at the head of a track's edit list, in the movie's time
// scale: the stream starts after them. Zero without an edit list.
std::uint64_t LeadingEmptyEdits(const ByteSource& in, const Box& trak) {
    std::optional<Box> edts = Descend(in, trak, "edts");
    std::optional<Box> elst = edts ? Descend(in, *edts, "elst") : std::nullopt;
    if (!elst) return 0;
    std::string body = Body(in, *elst, 8 + 4 * 20);
    std::string_view b(body);
    if (b.size() < 8 || b[0] > 1) return 0;
    const size_t time = b[0] == 1 ? 8 : 4;
    const std::uint64_t count = BigEndian(b.substr(4, 4));
    std::uint64_t empty = 0;
    for (size_t at = 8, i = 0; i < count && b.size() >= at + 2 * time + 4; ++i, at += 2 * time + 4) {
        const std::uint64_t mediaTime = BigEndian(b.substr(at + time, time));
        if (mediaTime != (time == 8 ? UINT64_MAX : 0xFFFFFFFFu)) break;  // -1: an empty edit
        empty += BigEndian(b.substr(at, time));
    }
    return empty;
}

// The track's stream from its handler and its first sample entry; where it
// ends from its track header (the movie's time scale, edits included) or
// else its media header.
std::optional<StreamLayout> TrackLayout(const ByteSource& in, const ByteSource& file, const Box& trak,
                                        std::uint64_t movieTimescale) {
    std::optional<Box> tkhd = Descend(in, trak, "tkhd");
    std::optional<Box> mdia = Descend(in, trak, "mdia");
    std::optional<Box> mdhd = mdia ? Descend(in, *mdia, "mdhd") : std::nullopt;
    std::optional<Box> hdlr = mdia ? Descend(in, *mdia, "hdlr") : std::nullopt;
    std::optional<Box> minf = mdia ? Descend(in, *mdia, "minf") : std::nullopt;
    std::optional<Box> stbl = minf ? Descend(in, *minf, "stbl") : std::nullopt;
    std::optional<Box> stsd = stbl ? Descend(in, *stbl, "stsd") : std::nullopt;
    if (!hdlr || !stsd) return std::nullopt;
    std::string handler = Body(in, *hdlr, 12);
    if (handler.size() < 12) return std::nullopt;
    std::optional<Box> entry = ReadBox(in, stsd->body + 8, stsd->end);
    if (!entry || entry->end - entry->body < 8) return std::nullopt;

    StreamLayout stream;
    TimesHeader media = mdhd ? ReadTimesHeader(in, *mdhd, false) : TimesHeader{};
    TimesHeader track = tkhd ? ReadTimesHeader(in, *tkhd, true) : TimesHeader{};
    stream.timeBase = TimeBase::Of(1, media.timescale);
    if (movieTimescale > 0) {
        stream.start = static_cast<double>(LeadingEmptyEdits(in, trak)) / static_cast<double>(movieTimescale);
    }
    if (track.duration > 0 && movieTimescale > 0) {
        stream.seconds = static_cast<double>(track.duration) / static_cast<double>(movieTimescale);
    } else if (media.duration > 0 && media.timescale > 0) {
        stream.seconds = static_cast<double>(media.duration) / static_cast<double>(media.timescale);
    }
    std::string_view type = std::string_view(handler).substr(8, 4);
    stream.kind = type == "vide" ? StreamKind::Video : type == "soun" ? StreamKind::Audio : StreamKind::Other;
    stream.codec = CodecOfEntry(entry->type);
    std::string fields = Body(in, *entry, 48);
    std::string_view f(fields);
    std::uint64_t childrenAt = entry->end;
    if (stream.kind == StreamKind::Video) {
        if (f.size() < 28) return std::nullopt;
        stream.width = static_cast<int>(BigEndian(f.substr(24, 2)));
        stream.height = static_cast<int>(BigEndian(f.substr(26, 2)));
        childrenAt = entry->body + 78;
    } else if (stream.kind == StreamKind::Audio) {
        if (f.size() < 28) return std::nullopt;
        std::uint64_t version = BigEndian(f.substr(8, 2));
        if (version == 2) {
            if (f.size() < 44) return std::nullopt;
            double rate = std::bit_cast<double>(BigEndian(f.substr(32, 8)));
            if (!(rate > 0 && rate < 1e7)) return std::nullopt;
            stream.sampleRate = static_cast<int>(rate);
            stream.channels = static_cast<int>(BigEndian(f.substr(40, 4)));
            childrenAt = entry->body + 64;
        } else {
            stream.channels = static_cast<int>(BigEndian(f.substr(16, 2)));
            stream.sampleRate = static_cast<int>(BigEndian(f.substr(24, 2)));
            childrenAt = entry->body + (version == 1 ? 44 : 28);
        }
    }
    if (stream.codec == "mp4a" || stream.codec == "mp4v" || stream.codec == "hevc") {
        std::optional<std::vector<Box>> children =
            childrenAt <= entry->end ? Children(in, childrenAt, entry->end) : std::nullopt;
        // QuickTime puts the descriptor of older files inside a "wave" box.
        std::optional<Box> wave = children ? OnlyChild(*children, "wave") : std::nullopt;
        if (wave) children = Children(in, wave->body, wave->end);
        if (!children) return std::nullopt;
        if (std::optional<Box> esds = OnlyChild(*children, "esds")) {
            if (std::optional<Descriptor> d = ReadDescriptor(in, *esds)) {
                stream.codec = d->codec;
                if (stream.kind == StreamKind::Audio && d->config) {
                    // MP4 files write 2 channels in the sample entry, whatever
                    // the stream holds.
                    stream.channels = d->config->channels;
                    if (d->config->sampleRate) stream.sampleRate = d->config->sampleRate;
                    stream.audioObjectType = d->config->objectType;
                    stream.channelConfiguration = d->config->channelConfiguration;
                } else if (stream.kind == StreamKind::Audio && d->codec == "aac") {
                    stream.channels.reset();
                }
            }
        }
        if (std::optional<Box> hvcc = OnlyChild(*children, "hvcC")) {
            if (std::optional<HevcConfig> config = ReadHevcConfig(Body(in, *hvcc, 64 * 1024))) {
                stream.pictureFormat = config->pictureFormat;
                stream.parameterSets = config->parameterSets;
                stream.parameterSetsInKeyFrames = ParameterSetsInKeyFrames(in, file, *stbl, config->lengthSize);
            }
        }
    }
    return stream;
}

struct Movie {
    std::optional<double> seconds;
    std::optional<StreamLayouts> streams;
    std::optional<std::string> record;
    bool fragmented = false;
};

// The value of the metadata item named `key` in a "meta" box of the
// transcoder's kind: a handler, the item names ("keys") and the items
// ("ilst", each box named by its 1-based index, its value in a "data" box).
std::optional<std::string> MetadataItem(const ByteSource& in, const Box& meta, std::string_view key) {
    // MP4 gives the box a version and flags, QuickTime does not.
    std::optional<std::vector<Box>> children = Children(in, meta.body + 4, meta.end);
    if (!children) children = Children(in, meta.body, meta.end);
    if (!children) return std::nullopt;
    std::optional<Box> keys = OnlyChild(*children, "keys");
    if (!keys) return std::nullopt;
    std::optional<Box> ilst = OnlyChild(*children, "ilst");
    if (!ilst || keys->end - keys->body < 8) return std::nullopt;
    std::uint64_t count = BigEndian(in.Read(keys->body + 4, 4));
    std::uint64_t index = 0;
    std::uint64_t at = keys->body + 8;
    for (std::uint64_t i = 1; i <= count && i <= kMostBoxes && at + 8 <= keys->end; ++i) {
        std::string head = in.Read(at, 8);
        std::uint64_t size = BigEndian(std::string_view(head).substr(0, 4));
        if (size < 8 || size > keys->end - at) return std::nullopt;
        if (in.Read(at + 8, static_cast<size_t>(size - 8)) == key) index = i;
        at += size;
    }
    if (index == 0) return std::nullopt;
    std::optional<std::vector<Box>> items = Children(in, ilst->body, ilst->end);
    if (!items) return std::nullopt;
    for (const Box& item : *items) {
        if (BigEndian(item.type) != index) continue;
        std::optional<Box> data = Descend(in, item, "data");
        if (!data || data->end - data->body < 8) return std::nullopt;
        std::string value = in.Read(data->body + 8, static_cast<size_t>(data->end - data->body - 8));
        if (value.size() != data->end - data->body - 8) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

std::optional<std::string> MovieRecord(const ByteSource& in, const std::vector<Box>& children) {
    for (const Box& box : children) {
        std::optional<Box> meta = box.type == "meta"   ? std::optional<Box>(box)
                                  : box.type == "udta" ? Descend(in, box, "meta")
                                                       : std::nullopt;
        if (!meta) continue;
        if (std::optional<std::string> value = MetadataItem(in, *meta, kRecordTag)) return value;
    }
    return std::nullopt;
}

// `file` is the whole file, where `in` may hold only the movie box.
Movie ReadMovie(const ByteSource& in, const ByteSource& file, const Box& moov) {
    Movie movie;
    std::optional<std::vector<Box>> children = Children(in, moov.body, moov.end);
    if (!children) return movie;
    std::optional<StreamLayouts> streams = StreamLayouts{};
    bool fragmented = false;
    int headers = 0;
    std::uint64_t timescale = 0;
    for (const Box& box : *children) {
        if (box.type != "mvhd" || ++headers != 1) continue;
        movie.seconds = MovieHeaderDuration(in, box);
        timescale = ReadTimesHeader(in, box, false).timescale;
    }
    for (const Box& box : *children) {
        // Fragments carry durations of their own that the movie header
        // leaves out.
        if (box.type == "mvex") fragmented = true;
        if (box.type == "trak" && streams) {
            std::optional<StreamLayout> stream = TrackLayout(in, file, box, timescale);
            if (stream) streams->push_back(std::move(*stream));
            else streams.reset();
        }
    }
    if (headers != 1) return {};
    movie.fragmented = fragmented;
    if (fragmented) {
        movie.seconds.reset();
        if (streams) {
            for (StreamLayout& stream : *streams) stream.seconds.reset();
        }
    }
    movie.streams = std::move(streams);
    movie.record = MovieRecord(in, *children);
    return movie;
}

// What a top-level box at `at` that reaches past the end of the file
// (`size`) leaves out, once the movie box has been read: the media data of
// a movie whose index comes first, or a fragment of a fragmented one. None
// for any other box, or one whose header is cut off itself.
std::optional<std::string> CutShortAt(const ByteSource& in, std::uint64_t at, std::uint64_t size, bool fragmented) {
    if (size - at < 8) return std::nullopt;
    std::string head = in.Read(at, 8);
    if (head.size() < 8) return std::nullopt;
    std::uint64_t claimed = BigEndian(std::string_view(head).substr(0, 4));
    const std::string type = head.substr(4, 4);
    if (claimed == 1 && size - at >= 16) claimed = BigEndian(in.Read(at + 8, 8));
    if (claimed < 8 || claimed <= size - at) return std::nullopt;
    std::string what;
    if (type == "moof" || (fragmented && type == "mdat")) {
        what = "最后一个片段";
    } else if (type == "mdat") {
        what = "媒体数据";
    } else {
        return std::nullopt;
    }
    return "文件只有 " + std::to_string(size) + " 字节，" + what + "应到第 " + std::to_string(at + claimed) + " 字节";
}

bool CanStartMovie(std::string_view type) {
    for (std::string_view known : {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot"}) {
        if (type == known) return true;
    }
    return false;
}

}  // namespace

// The movie box may come before or after the media data; a file without
// media data (cut right after a leading movie box) states nothing.
MediaHeader ReadIsoMediaHeader(const ByteSource& in) {
    std::uint64_t size = in.Size();
    Movie movie;
    bool movieSeen = false;
    bool mediaSeen = false;
    std::uint64_t at = 0;
    for (int count = 0; at < size; ++count) {
        std::optional<Box> box = count < kMostBoxes ? ReadBox(in, at, size) : std::nullopt;
        if (!box && movieSeen && movie.streams) {
            // The other reader would state the streams of such a file, and
            // the transcoder would join what is there without a word.
            MediaHeader cut;
            cut.cutShort = CutShortAt(in, at, size, movie.fragmented);
            return cut;
        }
        if (!box || (count == 0 && !CanStartMovie(box->type))) return {};
        if (box->type == "moov") {
            if (movieSeen) return {};
            movieSeen = true;
            std::uint64_t length = box->end - box->body;
            if (length <= kMovieInMemory) {
                std::string bytes = in.Read(box->body, static_cast<size_t>(length));
                if (bytes.size() != length) return {};
                movie = ReadMovie(MemorySource(bytes), in, Box{"moov", 0, length});
            } else {
                movie = ReadMovie(in, in, *box);
            }
        }
        // The tool puts a finished output's record in a box after the others.
        if (box->type == "meta" && movieSeen && !movie.record) movie.record = MetadataItem(in, *box, kRecordTag);
        mediaSeen = mediaSeen || box->type == "mdat";
        at = box->end;
    }
    if (!mediaSeen) return {};
    return MediaHeader{.seconds = movie.seconds, .streams = movie.streams, .record = movie.record};
}

}  // namespace vorlimb::media
