/*
 * Reads a Matroska or WebM header straight from its EBML elements, without decoding any media.
 * ReadMatroskaHeader checks the document type and finds the segment; SegmentHeader then walks the
 * segment's children up to the first cluster, remembers where the tracks and tags lie, and
 * interprets them once the tick length is known. All of this rests on ReadElement, which yields
 * absolute file positions and refuses an element that overruns its parent. Damage gives an unset
 * value rather than an error, and how far that spreads depends on the level: a bad tag is skipped,
 * while a bad track drops the whole list of streams.
 */
#include "media/matroska_header.h"

#include "media/day_record.h"
#include "media/decoder_config.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace vorlimb::media {

namespace {

// Real files have a handful of elements at each level; a damaged or
// hostile header must not keep us reading.
constexpr int kMostElements = 64;
// Bounds the entries of a tracks element and the tags of a tags element; one more than this makes
// the whole list unreadable.
constexpr int kMostTracks = 64;

// The IDs are written with their length marker, as ReadNumber returns them with keepMarker set:
// 0x1A begins with three zero bits and so opens a four-byte ID, 0x42 a two-byte one, 0xE7 a
// one-byte one.
constexpr std::uint64_t kEbmlHeader = 0x1A45DFA3;
constexpr std::uint64_t kDocType = 0x4282;
constexpr std::uint64_t kSegment = 0x18538067;
constexpr std::uint64_t kInfo = 0x1549A966;
constexpr std::uint64_t kTracks = 0x1654AE6B;
constexpr std::uint64_t kCluster = 0x1F43B675;
constexpr std::uint64_t kClusterTimestamp = 0xE7;
constexpr std::uint64_t kTimecodeScale = 0x2AD7B1;
constexpr std::uint64_t kDuration = 0x4489;
constexpr std::uint64_t kTrackEntry = 0xAE;
constexpr std::uint64_t kTrackType = 0x83;
constexpr std::uint64_t kCodecId = 0x86;
constexpr std::uint64_t kCodecPrivate = 0x63A2;
constexpr std::uint64_t kVideo = 0xE0;
constexpr std::uint64_t kPixelWidth = 0xB0;
constexpr std::uint64_t kPixelHeight = 0xBA;
constexpr std::uint64_t kAudio = 0xE1;
constexpr std::uint64_t kSamplingFrequency = 0xB5;
constexpr std::uint64_t kChannels = 0x9F;
constexpr std::uint64_t kTrackUid = 0x73C5;
constexpr std::uint64_t kTrackTimestampScale = 0x23314F;
constexpr std::uint64_t kTags = 0x1254C367;
constexpr std::uint64_t kTag = 0x7373;
constexpr std::uint64_t kTargets = 0x63C0;
constexpr std::uint64_t kTagTrackUid = 0x63C5;
constexpr std::uint64_t kSimpleTag = 0x67C8;
constexpr std::uint64_t kTagName = 0x45A3;
constexpr std::uint64_t kTagString = 0x4487;
// Nanoseconds per tick when the segment information states no scale: one millisecond.
constexpr std::uint64_t kDefaultScale = 1000000;
constexpr std::uint64_t kSeekHead = 0x114D9B74;
constexpr std::uint64_t kSeek = 0x4DBB;
constexpr std::uint64_t kSeekId = 0x53AB;
constexpr std::uint64_t kSeekPosition = 0x53AC;

// `body` and `end` are positions from the start of the file, `end` being one past the last byte.
// Children and ReadBody dereference `end` unchecked, so a caller must first rule out an unknown
// size.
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
    // Each leading zero bit adds one byte. A first byte of 0x08 asks for five bytes, which is
    // refused for an ID, where `longest` is 4; a first byte of zero is refused for every length
    // used here.
    while (length <= longest && (first & mask) == 0) {
        mask >>= 1;
        ++length;
    }
    if (length > longest || bytes.size() - pos < length) return std::nullopt;
    // The bytes 0x42 0x86 have length 2 and mask 0x40: as an ID they give 0x4286, as a size 0x286,
    // which is 646.
    std::uint64_t value = keepMarker ? first : first & (mask - 1);
    // Only the bits after the marker count, so both the single byte 0xFF and 0x01 followed by
    // seven 0xFF bytes mean an unknown size.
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
    // Twelve bytes hold the longest header, an ID of four bytes and a size of eight. The read
    // stops at `limit`, so a header that crosses the parent's end is seen as cut off.
    std::string head = in.Read(at, static_cast<size_t>(std::min<std::uint64_t>(12, limit - at)));
    size_t pos = 0;
    std::optional<std::uint64_t> id = ReadNumber(head, pos, 4, true, nullptr);
    bool unknown = false;
    std::optional<std::uint64_t> size = id ? ReadNumber(head, pos, 8, false, &unknown) : std::nullopt;
    if (!size) return std::nullopt;
    Element element{*id, at + pos, std::nullopt};
    if (unknown) return element;
    // The header was read from within the limit, so `body` is at most `limit` and the subtraction
    // cannot wrap. Comparing this way also avoids adding an unchecked size to a position.
    if (*size > limit - element.body) return std::nullopt;
    element.end = element.body + *size;
    return element;
}

// The children of an element of known size, each of known size; none when
// one does not fit or there are too many.
std::optional<std::vector<Element>> Children(const ByteSource& in, const Element& parent, int most = kMostElements) {
    std::vector<Element> children;
    // Children must fill the parent exactly, and an empty parent gives an empty list. Each header
    // takes at least two bytes, so `at` moves forward on every turn.
    for (std::uint64_t at = parent.body; at < *parent.end;) {
        if (static_cast<int>(children.size()) >= most) return std::nullopt;
        std::optional<Element> child = ReadElement(in, at, *parent.end);
        if (!child || !child->end) return std::nullopt;
        at = *child->end;
        children.push_back(*child);
    }
    return children;
}

// The body of an element of known size, when it holds at most `longest`
// bytes.
std::optional<std::string> ReadBody(const ByteSource& in, const Element& element, std::uint64_t longest) {
    // The length is checked before reading, so a large claimed size costs no memory. A body that
    // comes back short, as from a file cut off there, gives none instead of a partial value.
    std::uint64_t length = *element.end - element.body;
    if (length > longest) return std::nullopt;
    std::string body = in.Read(element.body, static_cast<size_t>(length));
    if (body.size() != length) return std::nullopt;
    return body;
}

// A body of more than 8 bytes gives none, as it would not fit the result.
std::optional<std::uint64_t> ReadUnsigned(const ByteSource& in, const Element& element) {
    std::optional<std::string> body = ReadBody(in, element, 8);
    if (!body) return std::nullopt;
    return BigEndian(*body);
}

// The body's length picks the type: the four bytes 45 7A 00 00 are the float 4000, eight bytes are
// a double, and any other length, zero included, gives none.
std::optional<double> ReadFloat(const ByteSource& in, const Element& element) {
    std::optional<std::string> body = ReadBody(in, element, 8);
    if (!body) return std::nullopt;
    if (body->size() == 4) return std::bit_cast<float>(static_cast<std::uint32_t>(BigEndian(*body)));
    if (body->size() == 8) return std::bit_cast<double>(BigEndian(*body));
    return std::nullopt;
}

bool IsMatroskaHeader(const ByteSource& in, const Element& header) {
    std::optional<std::vector<Element>> children = Children(in, header);
    if (!children) return false;
    for (const Element& child : *children) {
        if (child.id != kDocType) continue;
        std::optional<std::string> type = ReadBody(in, child, 16);
        if (!type) return false;
        // Drops zero bytes used as padding. When nothing else is left, find_last_not_of returns
        // npos, npos + 1 wraps to 0 and the whole string is erased. The other trims below rely on
        // the same.
        type->erase(type->find_last_not_of('\0') + 1);
        return *type == "matroska" || *type == "webm";
    }
    return true;  // the document type defaults to matroska
}

// The segment information's duration; `tick` is set to the length in
// nanoseconds of the tick that every time of the segment counts in.
std::optional<double> InfoDuration(const ByteSource& in, const Element& info, std::optional<std::uint64_t>& tick) {
    if (!info.end) return std::nullopt;
    std::optional<std::vector<Element>> children = Children(in, info);
    if (!children) return std::nullopt;
    std::optional<std::uint64_t> scale;
    std::optional<double> ticks;
    for (const Element& child : *children) {
        if (child.id == kTimecodeScale) {
            std::optional<std::uint64_t> value = ReadUnsigned(in, child);
            // An empty, unreadable or repeated scale returns with `tick` still unset, which makes
            // SegmentHeader give up the whole header: no time in the file could be trusted to a
            // unit.
            if (!value || child.body == *child.end || scale) return std::nullopt;
            scale = value;
        } else if (child.id == kDuration) {
            std::optional<double> value = ReadFloat(in, child);
            if (!value || ticks) return std::nullopt;
            ticks = value;
        }
    }
    // An unset scale does not compare equal to zero, so only a stated zero is refused here; a
    // missing one takes the default below.
    if (scale == std::uint64_t{0}) return std::nullopt;
    // Set before the duration is looked at, so a segment without one still gives its tracks a time
    // base.
    tick = scale.value_or(kDefaultScale);
    if (!ticks) return std::nullopt;
    // With the default scale, 5000 ticks are 5000 * 1000000 / 1e9 = 5 seconds.
    double seconds = *ticks * static_cast<double>(scale.value_or(kDefaultScale)) / 1e9;
    if (!std::isfinite(seconds) || seconds <= 0) return std::nullopt;
    return seconds;
}

// The codec named by a Matroska codec ID, in the transcoder's words.
std::string CodecOfId(const std::string& id, const std::optional<std::string>& priv) {
    struct Name {
        std::string_view id, codec;
    };
    static constexpr Name kNames[] = {
        {"V_MPEG4/ISO/AVC", "h264"},
        {"V_MPEGH/ISO/HEVC", "hevc"},
        {"V_MJPEG", "mjpeg"},
        {"V_VP8", "vp8"},
        {"V_VP9", "vp9"},
        {"V_AV1", "av1"},
        {"A_MPEG/L3", "mp3"},
        {"A_MPEG/L2", "mp2"},
        {"A_OPUS", "opus"},
        {"A_AC3", "ac3"},
        {"A_EAC3", "eac3"},
        {"A_FLAC", "flac"},
        {"A_VORBIS", "vorbis"},
        {"S_TEXT/UTF8", "subrip"},
    };
    // The exact names must be tried before the prefixes below, because "V_MPEG4/ISO/AVC" also
    // begins with "V_MPEG4/ISO/" and would otherwise come out as mpeg4.
    for (const Name& name : kNames) {
        if (name.id == id) return std::string(name.codec);
    }
    if (id.rfind("A_AAC", 0) == 0) return "aac";
    if (id.rfind("V_MPEG4/ISO/", 0) == 0) return "mpeg4";
    // Audio without an ID of its own: a WAVEFORMATEX, format tag first.
    if (id == "A_MS/ACM" && priv && priv->size() >= 2) {
        // The format tag is stored low byte first, so the bytes 55 00 give 0x55, which is MP3.
        unsigned tag =
            static_cast<unsigned char>((*priv)[0]) | static_cast<unsigned>(static_cast<unsigned char>((*priv)[1])) << 8;
        if (tag == 6) return "pcm_alaw";
        if (tag == 7) return "pcm_mulaw";
        if (tag == 0x55) return "mp3";
        if (tag == 0xFF) return "aac";
    }
    // An ID that nothing above knows is returned as it stands, as is "A_MS/ACM" with another
    // format tag.
    return id;
}

// The DURATION tag of each track, by the track's UID.
std::vector<std::pair<std::uint64_t, double>> TrackDurations(const ByteSource& in, const Element& tags) {
    std::vector<std::pair<std::uint64_t, double>> durations;
    // Tags of unknown size or with too many entries yield no durations, which leaves the streams'
    // seconds unset but does not reject the tracks.
    std::optional<std::vector<Element>> list = tags.end ? Children(in, tags, kMostTracks) : std::nullopt;
    if (!list) return durations;
    for (const Element& tag : *list) {
        if (tag.id != kTag) continue;
        std::optional<std::vector<Element>> fields = Children(in, tag);
        if (!fields) continue;
        // The targets and the simple tags may come in either order, so the pair is put together
        // only after all fields of the tag have been read.
        std::optional<std::uint64_t> uid;
        std::optional<double> seconds;
        for (const Element& field : *fields) {
            if (field.id == kTargets) {
                std::optional<std::vector<Element>> targets = Children(in, field);
                for (const Element& target : targets.value_or(std::vector<Element>{})) {
                    if (target.id == kTagTrackUid) uid = ReadUnsigned(in, target);
                }
            } else if (field.id == kSimpleTag) {
                std::optional<std::vector<Element>> parts = Children(in, field);
                std::optional<std::string> name, text;
                for (const Element& part : parts.value_or(std::vector<Element>{})) {
                    if (part.id == kTagName) name = ReadBody(in, part, 64);
                    if (part.id == kTagString) text = ReadBody(in, part, 64);
                }
                if (name) name->erase(name->find_last_not_of('\0') + 1);
                if (name && text && *name == "DURATION") seconds = DurationTagSeconds(*text);
            }
        }
        // A tag that names no track, or whose duration cannot be parsed, adds nothing.
        if (uid && seconds) durations.emplace_back(*uid, *seconds);
    }
    return durations;
}

// The positions of the tags elements a seek head names, from the start of
// the segment's data.
std::vector<std::uint64_t> SoughtTags(const ByteSource& in, const Element& seekHead) {
    std::vector<std::uint64_t> positions;
    // The seek head must have a known size; SegmentHeader makes sure of that before calling.
    std::optional<std::vector<Element>> seeks = Children(in, seekHead);
    for (const Element& seek : seeks.value_or(std::vector<Element>{})) {
        std::optional<std::vector<Element>> parts = seek.id == kSeek ? Children(in, seek) : std::nullopt;
        std::optional<std::uint64_t> id, position;
        for (const Element& part : parts.value_or(std::vector<Element>{})) {
            if (part.id == kSeekId) id = ReadUnsigned(in, part);
            if (part.id == kSeekPosition) position = ReadUnsigned(in, part);
        }
        // A seek entry stores the ID as its raw bytes, marker included, so 12 54 C3 67 read as a
        // number equals kTags directly.
        if (id == kTags && position) positions.push_back(*position);
    }
    return positions;
}

// The record tag of the file as a whole (a tag that names no track).
std::optional<std::string> RecordTag(const ByteSource& in, const Element& tags) {
    // The longest record a day of one-second segments needs, many times over.
    constexpr std::uint64_t kLongestRecord = 64 * 1024 * 1024;
    std::optional<std::vector<Element>> list = tags.end ? Children(in, tags, kMostTracks) : std::nullopt;
    for (const Element& tag : list.value_or(std::vector<Element>{})) {
        // A tag that cannot be read is passed over, and the search goes on with the next one.
        std::optional<std::vector<Element>> fields = tag.id == kTag ? Children(in, tag) : std::nullopt;
        if (!fields) continue;
        bool ofTrack = false;
        std::optional<std::string> record;
        for (const Element& field : *fields) {
            if (field.id == kTargets) {
                std::optional<std::vector<Element>> targets = Children(in, field);
                for (const Element& target : targets.value_or(std::vector<Element>{})) {
                    // Any track UID marks the tag as a track's, whatever its value.
                    ofTrack = ofTrack || target.id == kTagTrackUid;
                }
            } else if (field.id == kSimpleTag && !record) {
                std::optional<std::vector<Element>> parts = Children(in, field);
                std::optional<std::string> name, text;
                for (const Element& part : parts.value_or(std::vector<Element>{})) {
                    if (part.id == kTagName) name = ReadBody(in, part, 64);
                    // Only the text may be long; a name of more than 64 bytes cannot match and is
                    // not read.
                    if (part.id == kTagString) text = ReadBody(in, part, kLongestRecord);
                }
                if (name) name->erase(name->find_last_not_of('\0') + 1);
                // Setting bit 0x20 makes the letters' case irrelevant: 'R' is 0x52 and becomes
                // 0x72, 'r'. Passing both ends makes names of different lengths unequal.
                if (name && text &&
                    std::equal(name->begin(), name->end(), kRecordTag.begin(), kRecordTag.end(),
                               [](char a, char b) { return (a | 0x20) == (b | 0x20); })) {
                    text->erase(text->find_last_not_of('\0') + 1);
                    record = std::move(text);
                }
            }
        }
        // Decided after the last field, since the targets may follow the simple tag that holds the
        // record.
        if (record && !ofTrack) return record;
    }
    return std::nullopt;
}

// Builds one stream from a track entry and hands its UID back through `uid`, by which TracksLayout
// finds the track's duration. None means that the entry cannot be relied on.
std::optional<StreamLayout> TrackLayout(const ByteSource& in, const Element& entry, std::uint64_t tick,
                                        std::optional<std::uint64_t>& uid) {
    std::optional<std::vector<Element>> children = Children(in, entry);
    if (!children) return std::nullopt;
    StreamLayout stream;
    // Stays 1 when the track states no scale of its own. A tick of 1000000 nanoseconds then gives
    // a time base of 1000000/1000000000, one millisecond.
    double trackScale = 1;
    std::optional<std::uint64_t> type;
    std::optional<std::string> codecId;
    std::optional<std::string> priv;
    std::optional<Element> video;
    std::optional<Element> audio;
    for (const Element& child : *children) {
        if (child.id == kTrackType) type = ReadUnsigned(in, child);
        if (child.id == kCodecId) codecId = ReadBody(in, child, 64);
        // Private data above 64 KiB counts as absent: the track is kept, without the details read
        // from that data.
        if (child.id == kCodecPrivate) priv = ReadBody(in, child, 64 * 1024);
        // The video and audio elements are only noted here, as the track type that says which one
        // to read may come after them.
        if (child.id == kVideo) video = child;
        if (child.id == kAudio) audio = child;
        if (child.id == kTrackUid) uid = ReadUnsigned(in, child);
        if (child.id == kTrackTimestampScale) {
            std::optional<double> value = ReadFloat(in, child);
            // Written as a negated range so that NaN, for which every comparison is false, is
            // refused too.
            if (!value || !(*value > 0 && *value < 1e6)) return std::nullopt;
            trackScale = *value;
        }
    }
    // As the transcoder's reader takes it: a whole number of nanoseconds.
    stream.timeBase = TimeBase::Of(static_cast<std::uint64_t>(static_cast<double>(tick) * trackScale), 1000000000);
    if (!type || !codecId) return std::nullopt;
    codecId->erase(codecId->find_last_not_of('\0') + 1);
    // A track that is neither video nor audio skips both branches below and returns just its
    // codec, kind and time base.
    stream.kind = *type == 1 ? StreamKind::Video : *type == 2 ? StreamKind::Audio : StreamKind::Other;
    stream.codec = CodecOfId(*codecId, priv);
    if (stream.kind == StreamKind::Video) {
        // A video track needs its video element, whereas an audio track without an audio element
        // takes the defaults.
        std::optional<std::vector<Element>> fields = video ? Children(in, *video) : std::nullopt;
        if (!fields) return std::nullopt;
        for (const Element& field : *fields) {
            std::optional<std::uint64_t> value =
                field.id == kPixelWidth || field.id == kPixelHeight ? ReadUnsigned(in, field) : std::nullopt;
            // A value of 1048576 or more is ignored, which keeps the cast within int. The side
            // then stays unset and the track is refused below.
            if (value && *value < 1u << 20)
                (field.id == kPixelWidth ? stream.width : stream.height) = static_cast<int>(*value);
        }
        if (!stream.width || !stream.height) return std::nullopt;
        // The HEVC codec private data is the MP4 decoder configuration.
        if (stream.codec == "hevc" && priv) {
            // A configuration that cannot be read leaves the picture format and parameter sets
            // unset; the stream itself is still returned.
            if (std::optional<HevcConfig> config = ReadHevcConfig(*priv)) {
                stream.pictureFormat = config->pictureFormat;
                stream.parameterSets = config->parameterSets;
            }
        }
    } else if (stream.kind == StreamKind::Audio) {
        std::optional<std::vector<Element>> fields = audio ? Children(in, *audio) : std::vector<Element>{};
        if (!fields) return std::nullopt;
        double rate = 8000;  // the defaults Matroska gives
        std::uint64_t channels = 1;
        for (const Element& field : *fields) {
            if (field.id == kSamplingFrequency) {
                std::optional<double> value = ReadFloat(in, field);
                if (!value) return std::nullopt;
                rate = *value;
            } else if (field.id == kChannels) {
                std::optional<std::uint64_t> value = ReadUnsigned(in, field);
                if (!value) return std::nullopt;
                channels = *value;
            }
        }
        // Bounds both values before the casts to int; a NaN rate fails the test as well.
        if (!(rate > 0 && rate < 1e7) || channels == 0 || channels > 255) return std::nullopt;
        stream.sampleRate = static_cast<int>(rate);
        stream.channels = static_cast<int>(channels);
        // AAC's codec private data is its AudioSpecificConfig.
        if (stream.codec == "aac" && *codecId == "A_AAC" && priv) {
            // Reached only for the bare ID "A_AAC". Longer IDs with that prefix, and "A_MS/ACM"
            // with format tag 0xFF, are also called "aac", but the private data of the latter
            // starts with a WAVEFORMATEX.
            if (std::optional<AudioSpecificConfig> config = ReadAudioSpecificConfig(*priv)) {
                stream.audioObjectType = config->objectType;
                stream.channelConfiguration = config->channelConfiguration;
            }
        }
    }
    return stream;
}

std::optional<StreamLayouts> TracksLayout(const ByteSource& in, const Element& tracks, std::uint64_t tick,
                                          const std::optional<Element>& tags) {
    if (!tracks.end) return std::nullopt;
    std::optional<std::vector<Element>> entries = Children(in, tracks, kMostTracks);
    if (!entries) return std::nullopt;
    std::vector<std::pair<std::uint64_t, double>> durations;
    if (tags) durations = TrackDurations(in, *tags);
    StreamLayouts streams;
    for (const Element& entry : *entries) {
        // Other elements may stand between the entries, such as filler or a checksum.
        if (entry.id != kTrackEntry) continue;
        std::optional<std::uint64_t> uid;
        std::optional<StreamLayout> stream = TrackLayout(in, entry, tick, uid);
        // One unreadable track drops them all, so a caller never takes a partial list for the
        // complete one.
        if (!stream) return std::nullopt;
        for (const auto& [tagged, seconds] : durations) {
            // When several tags name the same track, the last one counts.
            if (uid && tagged == *uid) stream->seconds = seconds;
        }
        streams.push_back(std::move(*stream));
    }
    return streams;
}

// The segment information and the tracks come before the first cluster in
// the files the muxers write; anywhere else they are taken as unknown.
MediaHeader SegmentHeader(const ByteSource& in, const Element& segment) {
    // A segment of unknown size, as in a live recording, is taken to reach the end of the file.
    std::uint64_t limit = segment.end.value_or(in.Size());
    std::uint64_t at = segment.body;
    MediaHeader header;
    bool infoSeen = false;
    std::optional<std::uint64_t> tick;
    std::optional<Element> tracks;
    std::optional<Element> tags;
    std::optional<std::uint64_t> firstCluster;  // its time stamp, in ticks
    std::vector<std::uint64_t> tagsSought;      // where the seek head places tags
    for (int count = 0; count < kMostElements && at < limit; ++count) {
        std::optional<Element> child = ReadElement(in, at, limit);
        // Tested before the check for a known size below, because a cluster may itself be of
        // unknown size and its time stamp is still wanted.
        if (child && child->id == kCluster) {
            // Its time stamp comes first, after a checksum or filler at most.
            const std::uint64_t clusterEnd = child->end.value_or(limit);
            std::uint64_t inside = child->body;
            for (int skipped = 0; skipped < 3 && inside < clusterEnd; ++skipped) {
                std::optional<Element> stamp = ReadElement(in, inside, clusterEnd);
                if (!stamp || !stamp->end) break;
                if (stamp->id == kClusterTimestamp) {
                    firstCluster = ReadUnsigned(in, *stamp);
                    break;
                }
                inside = *stamp->end;
            }
            break;
        }
        // Without an end there is no way to the next child. The walk stops, and what was found so
        // far is still used.
        if (!child || !child->end) break;
        if (child->id == kSeekHead) tagsSought = SoughtTags(in, *child);
        if (child->id == kInfo && !infoSeen) {
            infoSeen = true;
            // Also sets `tick`, which may stay unset even though infoSeen is true; both are
            // checked after the loop.
            header.seconds = InfoDuration(in, *child, tick);
        } else if (child->id == kTracks && !tracks) {
            // Kept for later: reading the tracks needs the tick and the tags, which may both come
            // after them.
            tracks = child;
        } else if (child->id == kTags && !tags) {
            tags = child;
        }
        at = *child->end;
    }
    // A cluster before the segment information leaves the duration and the
    // streams, whose times count in its ticks, to the fallback reader.
    if (!infoSeen || !tick) return {};
    if (tracks) header.streams = TracksLayout(in, *tracks, *tick, tags);
    // A file cut from a running stream starts late: its streams start with
    // its first cluster, as near as the header's neighbourhood tells.
    if (header.streams && firstCluster) {
        for (StreamLayout& stream : *header.streams) {
            // A first cluster at 30000 ticks of 1000000 nanoseconds starts the streams at 30
            // seconds.
            stream.start = static_cast<double>(*firstCluster) * static_cast<double>(*tick) / 1e9;
        }
    }
    if (tags) header.record = RecordTag(in, *tags);
    // The record is written last, in tags of its own at the segment's end.
    for (std::uint64_t position : tagsSought) {
        // Positions count from the segment's body. One that lies past the limit ends the search,
        // and testing it by subtraction keeps the sum below from wrapping.
        if (header.record || position > limit - segment.body) break;
        std::optional<Element> more = ReadElement(in, segment.body + position, limit);
        // The ID is checked again because a seek entry may point at something else.
        if (more && more->id == kTags && more->end) header.record = RecordTag(in, *more);
    }
    return header;
}

}  // namespace

// Parses hours:minutes:seconds with an optional fraction, so "00:01:02.500000000" gives 62.5. The
// lambdas share `at` as the read position, and the && chain keeps them in step and stops at the
// first mismatch.
std::optional<double> DurationTagSeconds(std::string_view text) {
    text = text.substr(0, text.find_last_not_of('\0') + 1);
    unsigned hours = 0, minutes = 0;
    size_t at = 0;
    auto number = [&](unsigned& value, size_t most) {
        // Fails when there is no digit. The digit limit keeps `value` from overflowing; a digit
        // beyond it is left for the next check, which then fails.
        size_t from = at;
        while (at < text.size() && at - from < most && text[at] >= '0' && text[at] <= '9')
            value = value * 10 + static_cast<unsigned>(text[at++] - '0');
        return at > from;
    };
    auto colon = [&] { return at < text.size() && text[at++] == ':'; };
    unsigned whole = 0;
    if (!number(hours, 6) || !colon() || !number(minutes, 2) || !colon() || !number(whole, 2)) return std::nullopt;
    double seconds = hours * 3600.0 + minutes * 60.0 + whole;
    if (at < text.size() && text[at] == '.') {
        // A nanosecond fraction of nine digits is read in full. Digits left over when the unit
        // becomes too small make the end check below refuse the text.
        double unit = 0.1;
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9' && unit > 1e-10; ++at, unit /= 10)
            seconds += (text[at] - '0') * unit;
    }
    // The whole text must be used up, and "00:75:00" is refused for its minutes.
    if (at != text.size() || minutes > 59 || whole > 59) return std::nullopt;
    return seconds;
}

// Looks at the first four bytes only. The document type is left to ReadMatroskaHeader, which can
// still return an empty header.
bool IsMatroska(const ByteSource& in) { return BigEndian(in.Read(0, 4)) == kEbmlHeader; }

MediaHeader ReadMatroskaHeader(const ByteSource& in) {
    std::uint64_t size = in.Size();
    std::optional<Element> header = ReadElement(in, 0, size);
    if (!header || header->id != kEbmlHeader || !header->end || !IsMatroskaHeader(in, *header)) return {};
    std::uint64_t at = *header->end;
    for (int count = 0; count < kMostElements && at < size; ++count) {
        std::optional<Element> element = ReadElement(in, at, size);
        if (!element) return {};
        // Taken before the size is checked, as a segment may be of unknown size. Any other element
        // at this level must state its size to be stepped over.
        if (element->id == kSegment) return SegmentHeader(in, *element);
        if (!element->end) return {};
        at = *element->end;
    }
    return {};
}

}  // namespace vorlimb::media
