#pragma once
// The walk over the media data of an MP4 file whose index was lost (a
// camera that lost power while writing): which bytes are pictures, which
// are sound, told apart by strict checks on each picture's NAL units, with
// what lies between pictures taken as sound. The walk decides nothing of
// time; the index writer gives the samples their durations.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "media/byte_source.h"
#include "media/nal_units.h"

namespace vorlimb::media {

/// How the sound between pictures is cut into samples.
struct SoundFraming {
    /// Coded frames (AAC): the length of the frame that starts at the
    /// offset, read by the decoder; none when no whole frame starts there.
    std::function<std::optional<std::uint64_t>(std::uint64_t offset)> frameAt;
    /// The most bytes one coded frame can take.
    std::uint64_t longestFrame = 0;
    /// Plain samples (PCM) when frameAt is empty: the bytes of one sample
    /// of all channels, and the most samples a run between pictures may
    /// hold before it is taken for bytes of no track.
    std::uint64_t sampleBytes = 0;
    std::uint64_t longestRun = 0;
};

struct WalkedSample {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    bool key = false;  ///< a picture decodable on its own
    /// A picture's order count's low bits, where its slices state them.
    std::optional<unsigned> orderLsb;
};

struct MdatWalk {
    enum class End {
        Whole,        ///< the data ended where a sample ended
        Cut,          ///< the data ends within a sample: the cut
        NoTrack,      ///< bytes that are neither a picture nor sound
        FirstNotKey,  ///< the first picture needs one before it
    };
    End end = End::Whole;
    /// Where the walk stopped.
    std::uint64_t stoppedAt = 0;
    /// In the order of the file, which is decoding order. Samples touching
    /// the end of the data are left out: their bytes may be cut short.
    std::vector<WalkedSample> pictures;
    /// Frames, or runs of plain samples.
    std::vector<WalkedSample> sounds;
    /// For each sample of the file in order: true for a picture.
    std::vector<bool> order;
};

/// Walks the media data in [from, to) of `in`. A NAL unit longer than
/// `longestPicture` is taken for bytes of no track.
MdatWalk WalkMediaData(const ByteSource& in, std::uint64_t from, std::uint64_t to, const PictureSyntax& pictures,
                       std::uint64_t longestPicture, const SoundFraming& sound);

}  // namespace vorlimb::media
