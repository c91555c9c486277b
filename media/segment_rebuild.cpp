#include "media/segment_rebuild.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "media/byte_source.h"
#include "media/index_writer.h"
#include "media/mdat_walker.h"
#include "media/nal_units.h"
#include "media/stream_decoders.h"
#include "platform/path.h"

namespace vorlimb::media {

namespace {

constexpr std::uint64_t kMostMovie = 64 * 1024 * 1024;
constexpr size_t kCopyBlock = 1024 * 1024;
// The most bytes one AAC frame takes: 6144 bits for each of 8 channels.
constexpr std::uint64_t kLongestSoundFrame = 6144;

struct TopBox {
    std::string type;
    std::uint64_t at = 0;
    std::uint64_t body = 0;
    std::uint64_t end = 0;  ///< as stated; may reach past the file's end
};

// The top-level boxes up to the first that cannot be read.
std::vector<TopBox> TopBoxes(const ByteSource& in) {
    std::vector<TopBox> boxes;
    const std::uint64_t size = in.Size();
    for (std::uint64_t at = 0; at + 8 <= size && boxes.size() < 1024;) {
        std::string head = in.Read(at, 16);
        if (head.size() < 8) break;
        TopBox box{head.substr(4, 4), at, at + 8, 0};
        std::uint64_t length = BigEndian(std::string_view(head).substr(0, 4));
        if (length == 1) {
            if (head.size() < 16) break;
            length = BigEndian(std::string_view(head).substr(8, 8));
            box.body = at + 16;
        } else if (length == 0) {
            length = size - at;
        }
        if (length < box.body - at) break;
        box.end = at + length;
        boxes.push_back(box);
        if (box.end > size) break;
        at = box.end;
    }
    return boxes;
}

// The media data of a file that lacks its index: [from, to).
struct MediaData {
    TopBox fileType;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};

std::optional<MediaData> FindMediaData(const ByteSource& in) {
    std::vector<TopBox> boxes = TopBoxes(in);
    if (boxes.empty() || boxes[0].type != "ftyp" || boxes[0].end > in.Size()) return std::nullopt;
    std::optional<MediaData> found;
    for (const TopBox& box : boxes) {
        if (box.type == "moov" || box.type == "moof") return std::nullopt;
        if (box.type == "mdat") {
            if (found) return std::nullopt;
            found = MediaData{boxes[0], box.body, std::min(box.end, in.Size())};
            // Its size as the camera left it: 0 or a placeholder beyond the
            // end, or the end itself where the cut came right after it.
            if (box.end < in.Size()) return std::nullopt;
        } else if (box.type != "ftyp" && box.type != "free" && box.type != "skip" && box.type != "wide") {
            return std::nullopt;
        }
    }
    return found;
}

std::optional<BoxNode> ReadMovieBox(const ByteSource& in) {
    for (const TopBox& box : TopBoxes(in)) {
        if (box.type != "moov") continue;
        if (box.end > in.Size() || box.end - box.at > kMostMovie) return std::nullopt;
        return ParseBox(in.Read(box.at, static_cast<size_t>(box.end - box.at)));
    }
    return std::nullopt;
}

// The body of the child box `type` of a sample entry whose own fields take
// `fields` bytes.
std::optional<std::string> EntryChild(const TrackTables& track, size_t fields, std::string_view type) {
    std::string_view body(track.entryBody);
    if (body.size() < fields) return std::nullopt;
    body.remove_prefix(fields);
    while (body.size() >= 8) {
        std::uint64_t size = BigEndian(body.substr(0, 4));
        if (size < 8 || size > body.size()) return std::nullopt;
        if (body.substr(4, 4) == type) return std::string(body.substr(8, static_cast<size_t>(size) - 8));
        body.remove_prefix(static_cast<size_t>(size));
    }
    return std::nullopt;
}

// One duration for all samples; the last may differ (a muxer's guess).
std::optional<std::uint32_t> ConstantDuration(const std::vector<std::uint32_t>& durations) {
    if (durations.empty() || durations[0] == 0) return std::nullopt;
    for (size_t i = 1; i + 1 < durations.size(); ++i) {
        if (durations[i] != durations[0]) return std::nullopt;
    }
    return durations[0];
}

struct Reference {
    BoxNode moov;
    std::vector<TrackTables> tracks;
    size_t picture = 0;
    std::optional<size_t> sound;
    PictureSyntax syntax;
    std::uint32_t frameDuration = 0;
    std::uint32_t soundDuration = 0;     ///< of one sound sample
    std::uint64_t plainSampleBytes = 0;  ///< A-law, mu-law: one byte a channel
    std::uint64_t longestPicture = 0;
    std::uint64_t longestSoundChunk = 0;  ///< in samples
};

std::optional<Reference> ReadReference(const ByteSource& in) {
    std::optional<BoxNode> moov = ReadMovieBox(in);
    if (!moov) return std::nullopt;
    std::optional<std::vector<TrackTables>> tracks = ReadTrackTables(*moov);
    if (!tracks) return std::nullopt;
    std::optional<size_t> picture, sound;
    for (size_t i = 0; i < tracks->size(); ++i) {
        const std::string& handler = (*tracks)[i].handler;
        std::optional<size_t>& slot = handler == "vide" ? picture : handler == "soun" ? sound : picture;
        if (slot || (handler != "vide" && handler != "soun")) return std::nullopt;
        slot = i;
    }
    if (!picture) return std::nullopt;
    const TrackTables& video = (*tracks)[*picture];
    std::optional<PictureSyntax> syntax;
    // A visual sample entry's own fields take 78 bytes.
    if (video.entry == "avc1" || video.entry == "avc3") {
        if (std::optional<std::string> avcC = EntryChild(video, 78, "avcC"))
            syntax = PictureSyntax::FromAvcConfig(*avcC);
    } else if (video.entry == "hvc1" || video.entry == "hev1") {
        if (std::optional<std::string> hvcC = EntryChild(video, 78, "hvcC"))
            syntax = PictureSyntax::FromHevcConfig(*hvcC);
    }
    std::optional<std::uint32_t> frame = ConstantDuration(video.durations);
    if (!syntax || !frame || video.sizes.empty()) return std::nullopt;
    // Shown out of decoding order (B-frames), HEVC and plain sound are walked
    // but not yet rebuilt: their rebuilt times are not yet those of the
    // uncut file in every case.
    Reference ref{std::move(*moov), std::move(*tracks), *picture, sound, std::move(*syntax), *frame, 0, 0, 0, 0};
    ref.longestPicture = *std::max_element(video.sizes.begin(), video.sizes.end());
    if (sound) {
        const TrackTables& audio = ref.tracks[*sound];
        std::optional<std::uint32_t> duration = ConstantDuration(audio.durations);
        if (!duration || audio.chunkSamples.empty()) return std::nullopt;
        ref.soundDuration = *duration;
        ref.longestSoundChunk = *std::max_element(audio.chunkSamples.begin(), audio.chunkSamples.end());
        if (audio.entry == "alaw" || audio.entry == "ulaw") {
            // A sound sample entry's channel count sits at byte 16.
            if (audio.entryBody.size() < 28 || *duration != 1) return std::nullopt;
            ref.plainSampleBytes = BigEndian(std::string_view(audio.entryBody).substr(16, 2));
            if (ref.plainSampleBytes == 0 || ref.plainSampleBytes > 8) return std::nullopt;
        } else if (audio.entry != "mp4a") {
            return std::nullopt;
        }
    }
    return ref;
}

// The samples of one track in runs of consecutive samples: its chunks.
RebuiltTrack TrackOf(const std::vector<WalkedSample>& samples, const std::vector<bool>& order, bool pictures,
                     std::uint64_t from, std::uint64_t payloadAt) {
    RebuiltTrack track;
    size_t next = 0;
    bool inRun = false;
    for (bool picture : order) {
        if (picture != pictures) {
            inRun = false;
            continue;
        }
        const WalkedSample& sample = samples[next++];
        if (!inRun) track.chunks.push_back({sample.offset - from + payloadAt, 0});
        ++track.chunks.back().samples;
        track.sizes.push_back(sample.size);
        inRun = true;
    }
    return track;
}

// Where each picture is shown among those after its key picture: its order
// count, the low bits unwrapped against the picture before. None where a
// picture states none.
std::optional<std::vector<std::int64_t>> OrderCounts(const std::vector<WalkedSample>& pictures, unsigned maxLsb) {
    if (maxLsb == 0) return std::nullopt;
    std::vector<std::int64_t> counts;
    std::int64_t high = 0;
    unsigned previous = 0;
    const auto max = static_cast<std::int64_t>(maxLsb);
    for (const WalkedSample& picture : pictures) {
        if (!picture.orderLsb) return std::nullopt;
        const unsigned lsb = *picture.orderLsb;
        if (picture.key) {
            high = 0;
        } else if (lsb < previous && previous - lsb >= maxLsb / 2) {
            high += max;
        } else if (lsb > previous && lsb - previous > maxLsb / 2) {
            high -= max;
        }
        previous = lsb;
        counts.push_back(high + lsb);
    }
    return counts;
}

// The index of the key picture that `picture` follows.
size_t KeyBefore(const std::vector<WalkedSample>& pictures, size_t picture) {
    while (picture > 0 && !pictures[picture].key) --picture;
    return picture;
}

// How many pictures, from the first in decoding order, are kept so that
// those after each key picture are shown one step apart with none missing.
size_t WithoutGaps(const std::vector<WalkedSample>& pictures, const std::vector<std::int64_t>& counts) {
    // The step between pictures: the least between two of one run.
    std::int64_t step = 0;
    for (size_t i = 1; i < counts.size(); ++i) {
        if (pictures[i].key) continue;
        for (size_t j = KeyBefore(pictures, i); j < i; ++j) {
            const std::int64_t gap = counts[i] > counts[j] ? counts[i] - counts[j] : counts[j] - counts[i];
            if (gap > 0 && (step == 0 || gap < step)) step = gap;
        }
    }
    size_t kept = 0;
    std::int64_t low = 0, high = 0;
    std::vector<std::int64_t> seen;
    for (size_t i = 0; i < counts.size(); ++i) {
        if (pictures[i].key) {
            seen.clear();
            low = high = counts[i];
        }
        if (std::find(seen.begin(), seen.end(), counts[i]) != seen.end()) break;
        seen.push_back(counts[i]);
        low = std::min(low, counts[i]);
        high = std::max(high, counts[i]);
        const bool whole = step == 0 ? seen.size() == 1
                                     : (counts[i] - low) % step == 0 &&
                                           (high - low) / step + 1 == static_cast<std::int64_t>(seen.size());
        if (whole) kept = i + 1;
        // A run left with a gap is never mended by later pictures.
        if (!whole && i + 1 < counts.size() && pictures[i + 1].key) break;
    }
    return kept;
}

// Keeps the first `count` pictures of the walk and the sound before the
// next one.
void KeepPictures(MdatWalk& walk, size_t count) {
    if (count >= walk.pictures.size()) return;
    size_t pictures = 0, cut = 0;
    for (; cut < walk.order.size(); ++cut) {
        if (walk.order[cut] && pictures++ == count) break;
    }
    const auto sounds = static_cast<size_t>(
        std::count(walk.order.begin(), walk.order.begin() + static_cast<std::ptrdiff_t>(cut), false));
    walk.order.resize(cut);
    walk.pictures.resize(count);
    walk.sounds.resize(sounds);
}

}  // namespace

bool CanRebuild() { return HaveDecoders(); }

bool LacksIndex(const std::string& path) {
    std::optional<platform::ReadableFile> file = platform::ReadableFile::Open(path);
    if (!file) return false;
    try {
        return FindMediaData(FileSource(*file)).has_value();
    } catch (const platform::FileSystemError&) {
        return false;
    }
}

bool MayLackIndex(const std::string& path) {
    std::optional<platform::ReadableFile> file = platform::ReadableFile::Open(path);
    if (!file) return platform::PathExists(path);
    try {
        return FindMediaData(FileSource(*file)).has_value();
    } catch (const platform::FileSystemError&) {
        return true;
    }
}

RebuildOutcome RebuildSegment(const std::string& damaged, const std::string& reference, const platform::HeldFile& out) {
    RebuildOutcome outcome;
    std::unique_ptr<StreamDecoders> decoders = StreamDecoders::Open(reference);
    if (!decoders) {
        outcome.refusal = platform::kIsWindows ? RebuildRefusal::NoDecoder : RebuildRefusal::ReferenceUnfit;
        return outcome;
    }
    std::optional<platform::ReadableFile> referenceFile = platform::ReadableFile::Open(reference);
    std::optional<platform::ReadableFile> damagedFile = platform::ReadableFile::Open(damaged);
    if (!referenceFile || !damagedFile) return outcome;
    std::optional<Reference> ref = ReadReference(FileSource(*referenceFile));
    if (!ref) {
        outcome.refusal = RebuildRefusal::ReferenceUnfit;
        return outcome;
    }
    FileSource in(*damagedFile);
    std::optional<MediaData> data = FindMediaData(in);
    if (!data) {
        outcome.refusal = RebuildRefusal::NotDamaged;
        return outcome;
    }

    // The walk.
    SoundFraming framing;
    if (ref->sound && ref->plainSampleBytes != 0) {
        framing.sampleBytes = ref->plainSampleBytes;
        framing.longestRun = 2 * ref->longestSoundChunk;
    } else if (ref->sound) {
        const int samples = static_cast<int>(ref->soundDuration);
        framing.longestFrame = kLongestSoundFrame;
        framing.frameAt = [&in, &decoders, samples](std::uint64_t at) {
            return decoders->SoundFrameLength(in.Read(at, kLongestSoundFrame), samples);
        };
    }
    const std::uint64_t longestPicture = 4 * ref->longestPicture + 64 * 1024;
    MdatWalk walk = WalkMediaData(in, data->from, data->to, ref->syntax, longestPicture, framing);
    if (walk.end == MdatWalk::End::NoTrack || walk.end == MdatWalk::End::FirstNotKey) {
        outcome.refusal = walk.end == MdatWalk::End::NoTrack ? RebuildRefusal::NoTrack : RebuildRefusal::FirstNotKey;
        return outcome;
    }
    // A sound track left with no sample at all is not one a join can be
    // checked by.
    if (walk.pictures.empty() || (!ref->sound && !walk.sounds.empty()) || (ref->sound && walk.sounds.empty())) {
        outcome.refusal = RebuildRefusal::NoTrack;
        return outcome;
    }

    const TrackTables& video = ref->tracks[ref->picture];
    std::optional<std::vector<std::int64_t>> counts;
    if (!video.compositionOffsets.empty()) {
        // A picture shown after one the cut took cannot be placed in time:
        // only the first pictures in decoding order that leave no gap in
        // the order they are shown in are kept.
        counts = OrderCounts(walk.pictures, ref->syntax.MaxOrderLsb());
        if (!counts) return outcome;
        const size_t kept = WithoutGaps(walk.pictures, *counts);
        if (kept == 0) return outcome;
        KeepPictures(walk, kept);
        counts->resize(kept);
    }

    // The order the pictures are shown in, from the decoder: the B-frames'
    // shift of each picture.
    std::optional<std::vector<size_t>> showing = decoders->ShowingOrder(
        [&](size_t i) { return in.Read(walk.pictures[i].offset, static_cast<size_t>(walk.pictures[i].size)); },
        walk.pictures.size());
    if (!showing) return outcome;
    if (counts) {
        // The decoder shows them as their order counts say.
        for (size_t shown = 1; shown < showing->size(); ++shown) {
            const size_t before = (*showing)[shown - 1], now = (*showing)[shown];
            const bool sameRun = KeyBefore(walk.pictures, before) == KeyBefore(walk.pictures, now);
            if (sameRun && (*counts)[before] >= (*counts)[now]) return outcome;
        }
    }
    std::vector<size_t> rank(showing->size());
    for (size_t shown = 0; shown < showing->size(); ++shown) rank[(*showing)[shown]] = shown;
    const bool reordered =
        std::any_of(rank.begin(), rank.end(), [&, i = size_t{0}](size_t r) mutable { return r != i++; });
    if (reordered && video.compositionOffsets.empty()) return outcome;

    // The new file: its file-type box, the media data up to the last sample
    // kept, the index.
    std::uint64_t payloadEnd = data->from;
    for (const auto* samples : {&walk.pictures, &walk.sounds}) {
        for (const WalkedSample& sample : *samples) payloadEnd = std::max(payloadEnd, sample.offset + sample.size);
    }
    const std::uint64_t payload = payloadEnd - data->from;
    const std::uint64_t fileTypeSize = data->fileType.end - data->fileType.at;
    const bool large = payload + 8 > 0xFFFFFFFFu;
    const std::uint64_t payloadAt = fileTypeSize + (large ? 16 : 8);

    std::vector<RebuiltTrack> tracks(ref->tracks.size());
    RebuiltTrack& pictures = tracks[ref->picture];
    pictures = TrackOf(walk.pictures, walk.order, true, data->from, payloadAt);
    pictures.durations.assign(walk.pictures.size(), ref->frameDuration);
    if (video.syncTable) {
        for (const WalkedSample& sample : walk.pictures) pictures.keys.push_back(sample.key);
    }
    if (!video.compositionOffsets.empty()) {
        // The reference's first offset is the shift of the first picture,
        // which is shown first.
        const std::int64_t base = video.compositionOffsets[0];
        const auto frame = static_cast<std::int64_t>(ref->frameDuration);
        for (size_t i = 0; i < rank.size(); ++i) {
            pictures.compositionOffsets.push_back(
                base + (static_cast<std::int64_t>(rank[i]) - static_cast<std::int64_t>(i)) * frame);
        }
    }
    std::uint64_t soundSamples = 0;
    if (ref->sound) {
        RebuiltTrack& sound = tracks[*ref->sound];
        sound = TrackOf(walk.sounds, walk.order, false, data->from, payloadAt);
        if (ref->plainSampleBytes != 0) {
            // A run of plain samples is one chunk of one-byte-a-channel samples.
            RebuiltTrack plain;
            for (size_t i = 0; i < sound.chunks.size(); ++i) {
                const auto samples = static_cast<std::uint32_t>(sound.sizes[i] / ref->plainSampleBytes);
                if (sound.sizes[i] % ref->plainSampleBytes != 0) return outcome;
                plain.chunks.push_back({sound.chunks[i].offset, samples});
                plain.sizes.insert(plain.sizes.end(), samples, ref->plainSampleBytes);
            }
            // Runs that follow each other are one chunk already.
            sound = std::move(plain);
        }
        sound.durations.assign(sound.sizes.size(), ref->soundDuration);
        soundSamples = sound.sizes.size();
    }

    std::string head = in.Read(data->fileType.at, static_cast<size_t>(fileTypeSize));
    if (head.size() != fileTypeSize) return outcome;
    std::string mdat;
    if (large) {
        mdat = BigEndianBytes(1, 4) + "mdat" + BigEndianBytes(payload + 16, 8);
    } else {
        mdat = BigEndianBytes(payload + 8, 4) + "mdat";
    }
    out.WriteAt(0, head + mdat);
    std::int64_t at = static_cast<std::int64_t>(payloadAt);
    for (std::uint64_t done = 0; done < payload;) {
        std::string block =
            in.Read(data->from + done, static_cast<size_t>(std::min<std::uint64_t>(kCopyBlock, payload - done)));
        if (block.empty()) return outcome;
        out.WriteAt(at, block);
        at += static_cast<std::int64_t>(block.size());
        done += block.size();
    }
    out.WriteAt(at, WriteMovie(ref->moov, tracks));

    // The check: the rebuilt file read back as any reader reads it.
    std::optional<DemuxedFile> rebuilt = DemuxFile(out.ChildPath());
    std::optional<DemuxedFile> healthy = DemuxFile(reference);
    if (!rebuilt || !healthy || rebuilt->readError || rebuilt->streams.size() != tracks.size() ||
        healthy->streams.size() != tracks.size()) {
        return outcome;
    }
    for (size_t s = 0; s < tracks.size(); ++s) {
        std::vector<const DemuxedPacket*> packets;
        for (const DemuxedPacket& packet : rebuilt->packets) {
            if (packet.stream == static_cast<int>(s)) packets.push_back(&packet);
        }
        const RebuiltTrack& track = tracks[s];
        if (packets.size() != track.sizes.size() && ref->plainSampleBytes == 0) return outcome;
        std::optional<std::int64_t> lastDts;
        for (size_t i = 0; i < packets.size(); ++i) {
            const DemuxedPacket& packet = *packets[i];
            if (!packet.dts || (lastDts && *packet.dts <= *lastDts)) return outcome;
            lastDts = packet.dts;
            if (s == ref->picture) {
                if (static_cast<std::uint64_t>(packet.size) != track.sizes[i]) return outcome;
                if (!track.compositionOffsets.empty() &&
                    (!packet.pts || *packet.pts - *packet.dts != track.compositionOffsets[i]))
                    return outcome;
            }
        }
    }
    // The sound starts where the reference's does against the pictures.
    const double frameSeconds = static_cast<double>(ref->frameDuration) / video.timescale;
    auto startGap = [&](const DemuxedFile& file) -> std::optional<double> {
        if (!ref->sound) return 0.0;
        const DemuxedStream& v = file.streams[ref->picture];
        const DemuxedStream& a = file.streams[*ref->sound];
        if (!v.start || !a.start) return std::nullopt;
        return static_cast<double>(*a.start) * a.timeBase - static_cast<double>(*v.start) * v.timeBase;
    };
    std::optional<double> gap = startGap(*rebuilt), referenceGap = startGap(*healthy);
    if (!gap || !referenceGap || std::abs(*gap - *referenceGap) > 0.001) return outcome;
    const double pictureSeconds = static_cast<double>(walk.pictures.size()) * frameSeconds;
    if (ref->sound) {
        const TrackTables& audio = ref->tracks[*ref->sound];
        const double soundSeconds = static_cast<double>(soundSamples) * ref->soundDuration / audio.timescale;
        // Within one chunk of sound (the camera writes one ahead of the
        // pictures) and a picture.
        auto chunk = static_cast<double>(ref->longestSoundChunk);
        for (const RebuiltTrack::Chunk& c : tracks[*ref->sound].chunks) chunk = std::max<double>(chunk, c.samples);
        chunk *= ref->soundDuration;
        const double chunkSeconds = chunk / audio.timescale;
        if (std::abs(pictureSeconds - soundSeconds) > chunkSeconds + frameSeconds) return outcome;
    }
    outcome.rebuilt = RebuiltSegment{walk.pictures.size(), pictureSeconds};
    return outcome;
}

}  // namespace vorlimb::media
