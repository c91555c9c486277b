#pragma once
// A segment whose index a power cut took (a file-type box and media data,
// no movie box) rebuilt into a working file from what it holds, with a
// healthy segment of the same camera as the reference: its index stands for
// the camera's settings, its decoders measure the sound frames and the
// order of the pictures. The rebuilt file is checked before anyone may
// join it; the damaged file is only read.
#include <cstddef>
#include <optional>
#include <string>

#include "platform/files.h"

namespace vorlimb::media {

/// True when this build rebuilds at all: it has the decoders in the process
/// (not on Windows).
bool CanRebuild();

/// True when the file starts with a file-type box and holds media data
/// that runs to its end (its size 0 or beyond the end), with no movie box:
/// what a camera leaves when its power goes while it writes.
bool LacksIndex(const std::string& path);

/// LacksIndex, but also true for a file there that cannot be read: one that
/// may hold what no copy of it holds.
bool MayLackIndex(const std::string& path);

struct RebuiltSegment {
    std::size_t pictures = 0;
    double seconds = 0;  ///< the pictures' length
};

/// Why a segment was not rebuilt.
enum class RebuildRefusal {
    NoDecoder,       ///< this build has none in the process (Windows)
    ReferenceUnfit,  ///< the reference is not one picture track (H.264, HEVC) with constant frame durations and at most
                     ///< one sound track (AAC, A-law, mu-law)
    NotDamaged,      ///< the file is not one that LacksIndex names
    NoTrack,         ///< bytes that are neither a picture nor sound of the reference's streams
    FirstNotKey,     ///< its first picture needs one before it
    Flawed,          ///< the decoders or the check of the rebuilt file found a fault
};

struct RebuildOutcome {
    std::optional<RebuiltSegment> rebuilt;
    RebuildRefusal refusal = RebuildRefusal::Flawed;
};

/// Rebuilds `damaged` into `out` (made empty by the caller), with the
/// index of `reference`. What the cut may have shortened is left out: the
/// last picture before it, and sound touching it. Raises
/// platform::FileSystemError when a file cannot be read or `out` written.
RebuildOutcome RebuildSegment(const std::string& damaged, const std::string& reference, const platform::HeldFile& out);

}  // namespace vorlimb::media
