#pragma once
// The index of an MP4 file written anew: a healthy file's movie box, whose
// sample entries, edits and settings stand for the camera's, with each
// track's sample tables rebuilt for the samples another file holds. The
// inverse of the header reader, for a file whose own index was lost.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlimb::media {

/// A box with its children where it is one of the containers the index
/// writer walks into; the body of any other as it stands.
struct BoxNode {
    std::string type;
    std::string body;
    std::vector<BoxNode> children;
    bool container = false;

    /// The only child of that type; null when there is none or more than one.
    const BoxNode* Child(std::string_view childType) const;
    BoxNode* Child(std::string_view childType);
};

/// The box that `bytes` hold whole; none when it does not parse.
std::optional<BoxNode> ParseBox(std::string_view bytes);
std::string WriteBox(const BoxNode& box);

/// What a track of a healthy file states that a rebuild relies on.
struct TrackTables {
    std::string handler;  ///< "vide", "soun"
    std::string entry;    ///< the first sample entry's type: "avc1", "mp4a", "alaw"
    std::string entryBody;
    std::uint32_t timescale = 0;
    /// Per sample.
    std::vector<std::uint32_t> durations;
    std::vector<std::int64_t> compositionOffsets;  ///< empty when the track has none
    std::vector<std::uint32_t> sizes;
    std::vector<std::uint32_t> chunkSamples;  ///< samples in each chunk
    bool syncTable = false;                   ///< key samples listed (else every one is)
    /// The edits: (duration in the movie's time scale, media time; -1 empty).
    std::vector<std::pair<std::uint64_t, std::int64_t>> edits;
};

/// The tracks of a movie box in order; none when one cannot be read.
std::optional<std::vector<TrackTables>> ReadTrackTables(const BoxNode& moov);
std::uint32_t MovieTimescale(const BoxNode& moov);

/// The samples a rebuilt track holds, in decoding order, and its chunks.
struct RebuiltTrack {
    std::vector<std::uint64_t> sizes;
    std::vector<std::uint32_t> durations;
    std::vector<std::int64_t> compositionOffsets;  ///< empty: none
    std::vector<bool> keys;                        ///< empty: every sample
    struct Chunk {
        std::uint64_t offset;
        std::uint32_t samples;
    };
    std::vector<Chunk> chunks;
};

/// `reference`'s movie box with each track's sample tables, durations and
/// last edit made for `tracks` (one per track, in order); tables of the
/// reference that describe its own samples otherwise (sample groups,
/// dependencies) are left out.
std::string WriteMovie(const BoxNode& reference, const std::vector<RebuiltTrack>& tracks);

}  // namespace vorlimb::media
