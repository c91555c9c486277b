#include "media/mdat_walker.h"

#include <algorithm>

namespace vorlimb::media {

namespace {

// A NAL unit is inspected by its first bytes; parameter sets and
// delimiters, compared whole, are shorter.
constexpr std::uint64_t kInspectBytes = 256;

// The frame numbers of H.264 pictures: each picture after a key picture
// takes the number after the last reference picture's, so that bytes of
// sound that happen to look like a slice rarely also carry the number due.
struct Sequence {
    bool started = false;
    unsigned lastReference = 0;
};

struct Picture {
    enum class Kind { None, Whole, Cut } kind = Kind::None;
    std::uint64_t size = 0;
    bool key = false;
    bool reference = false;
    std::optional<unsigned> frameNum;
    std::optional<unsigned> orderLsb;
};

class Walker {
public:
    Walker(const ByteSource& in, std::uint64_t to, const PictureSyntax& syntax, std::uint64_t longestUnit,
           const SoundFraming& sound)
        : in_(in), to_(to), syntax_(syntax), longestUnit_(longestUnit), sound_(sound) {}

    // The picture whose first NAL unit starts at `at`.
    Picture PictureAt(std::uint64_t at, const Sequence& sequence) const {
        const auto lengthSize = static_cast<std::uint64_t>(syntax_.LengthSize());
        Picture picture;
        bool sliceSeen = false;
        std::uint64_t q = at;
        while (q < to_) {
            if (to_ - q < lengthSize + 2) {
                // The next unit's length or header is cut off.
                picture.kind = Picture::Kind::Cut;
                return picture;
            }
            std::uint64_t length = BigEndian(in_.Read(q, static_cast<size_t>(lengthSize)));
            // Longer than any picture of the stream could be: not a unit.
            if (length == 0 || length > longestUnit_) break;
            const std::uint64_t available = to_ - q - lengthSize;
            const bool cut = length > available;
            std::string head =
                in_.Read(q + lengthSize, static_cast<size_t>(std::min({length, available, kInspectBytes})));
            std::optional<NalUnit> nal = syntax_.Inspect(head);
            if (!nal && cut && head.size() < 8) {
                // Too little of it is left to tell.
                picture.kind = Picture::Kind::Cut;
                return picture;
            }
            if (!nal) break;
            if (nal->role == NalUnit::Role::Slice) {
                if (!sliceSeen) {
                    if (!nal->firstSlice || !InStep(*nal, sequence)) return {};
                    picture.key = nal->key;
                    picture.reference = nal->reference;
                    picture.frameNum = nal->frameNum;
                    picture.orderLsb = nal->orderLsb;
                    sliceSeen = true;
                } else if (nal->firstSlice || nal->frameNum != picture.frameNum) {
                    break;  // the next picture
                }
            } else if (nal->role == NalUnit::Role::Prefix) {
                if (sliceSeen) break;
            } else if (!sliceSeen) {
                return {};
            }
            if (cut) {
                picture.kind = Picture::Kind::Cut;
                return picture;
            }
            q += lengthSize + length;
        }
        if (!sliceSeen) return {};
        picture.kind = Picture::Kind::Whole;
        picture.size = q - at;
        return picture;
    }

    bool InStep(const NalUnit& nal, const Sequence& sequence) const {
        if (!nal.frameNum || syntax_.FrameNumGapsAllowed()) return true;
        if (nal.key) return true;
        if (!sequence.started) return true;  // the first picture is judged apart
        return *nal.frameNum == (sequence.lastReference + 1) % syntax_.MaxFrameNum();
    }

    static Sequence After(const Picture& picture, Sequence sequence) {
        if (picture.frameNum && (picture.reference || picture.key)) sequence.lastReference = *picture.frameNum;
        sequence.started = true;
        return sequence;
    }

    // The sound frame at `at`: its length, none when none starts there.
    std::optional<std::uint64_t> FrameAt(std::uint64_t at) const {
        if (cachedAt_ == at) return cached_;
        cachedAt_ = at;
        cached_ = sound_.frameAt(at);
        if (cached_ && (*cached_ == 0 || *cached_ > to_ - at)) cached_.reset();
        return cached_;
    }

    // Whether what starts at `at`, after a picture, is a sample or the end.
    bool SampleOrEndAt(std::uint64_t at, const Sequence& sequence) const {
        if (at == to_) return true;
        if (PictureAt(at, sequence).kind != Picture::Kind::None) return true;
        if (sound_.frameAt) return FrameAt(at).has_value() || to_ - at < sound_.longestFrame;
        return true;  // plain samples: any bytes
    }

    const ByteSource& in_;
    std::uint64_t to_;
    const PictureSyntax& syntax_;
    std::uint64_t longestUnit_;
    const SoundFraming& sound_;
    mutable std::optional<std::uint64_t> cachedAt_;
    mutable std::optional<std::uint64_t> cached_;
};

}  // namespace

MdatWalk WalkMediaData(const ByteSource& in, std::uint64_t from, std::uint64_t to, const PictureSyntax& pictures,
                       std::uint64_t longestPicture, const SoundFraming& sound) {
    MdatWalk walk;
    to = std::min(to, in.Size());
    const Walker walker(in, to, pictures, longestPicture, sound);
    Sequence sequence;
    std::uint64_t at = from;
    auto stop = [&](MdatWalk::End end) {
        walk.end = end;
        walk.stoppedAt = at;
    };
    while (true) {
        if (at >= to) {
            stop(MdatWalk::End::Whole);
            break;
        }
        Picture picture = walker.PictureAt(at, sequence);
        if (picture.kind == Picture::Kind::Whole) {
            Sequence next = Walker::After(picture, sequence);
            if (walker.SampleOrEndAt(at + picture.size, next)) {
                if (walk.pictures.empty() && !picture.key) {
                    stop(MdatWalk::End::FirstNotKey);
                    return walk;
                }
                walk.pictures.push_back({at, picture.size, picture.key, picture.orderLsb});
                walk.order.push_back(true);
                sequence = next;
                at += picture.size;
                continue;
            }
        }
        if (sound.frameAt) {
            if (std::optional<std::uint64_t> frame = walker.FrameAt(at)) {
                walk.sounds.push_back({at, *frame, true, std::nullopt});
                walk.order.push_back(false);
                at += *frame;
                continue;
            }
            const bool cut = picture.kind == Picture::Kind::Cut || to - at < sound.longestFrame;
            stop(cut ? MdatWalk::End::Cut : MdatWalk::End::NoTrack);
            break;
        }
        if (picture.kind == Picture::Kind::Cut) {
            stop(MdatWalk::End::Cut);
            break;
        }
        // Plain samples up to the next picture.
        if (sound.sampleBytes == 0) {
            stop(MdatWalk::End::NoTrack);
            break;
        }
        std::uint64_t run = at;
        const std::uint64_t longest = sound.longestRun * sound.sampleBytes;
        bool cutAhead = false;
        while (run < to && run - at < longest) {
            run += sound.sampleBytes;
            if (run >= to) break;
            Picture next = walker.PictureAt(run, sequence);
            // Plain samples near the end look like the start of a picture
            // cut short: the run may as well go on to the cut.
            cutAhead = next.kind == Picture::Kind::Cut;
            if (cutAhead) break;
            if (next.kind == Picture::Kind::Whole &&
                walker.SampleOrEndAt(run + next.size, Walker::After(next, sequence)))
                break;
        }
        if (run - at > longest) {
            stop(MdatWalk::End::NoTrack);
            break;
        }
        if (run >= to || cutAhead) {
            stop(MdatWalk::End::Cut);  // the run may go on past the end
            break;
        }
        walk.sounds.push_back({at, run - at, true, std::nullopt});
        walk.order.push_back(false);
        at = run;
    }
    if (walk.end == MdatWalk::End::Cut) {
        // A sound sample ending at the cut may be cut short; a picture not
        // followed by a whole sound sample may lack slices the cut took.
        if (!walk.order.empty() && !walk.order.back() && walk.sounds.back().offset + walk.sounds.back().size >= to) {
            walk.sounds.pop_back();
            walk.order.pop_back();
        }
        if (!walk.order.empty() && walk.order.back()) {
            walk.pictures.pop_back();
            walk.order.pop_back();
        }
    }
    return walk;
}

}  // namespace vorlimb::media
