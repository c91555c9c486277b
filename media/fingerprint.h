#pragma once
// A recording's fingerprint: what tells it apart from every other
// recording, so that a day file's record can say it holds this very one.
// A camera writes the same header (for fragmented MP4, the same init
// segment) into every recording, so the fingerprint covers what differs:
// the file's size, its sample index (the movie box with every sample's size
// and place, and each movie fragment's box), the first KiB of each media
// data box and the last 4 KiB of the file. All but the last are bytes the
// header reader reads anyway. Where no table of sample sizes varies (every
// sample of one size: PCM sound, raw pictures), the index is alike for any
// two recordings of one length, so all of the media data counts.
#include <optional>
#include <string>

#include "media/byte_source.h"

namespace vorlimb::media {

/// 32 hexadecimal digits, the same for the same bytes on every platform.
/// A file that is not a walkable MP4 is fingerprinted by all its bytes.
std::string FingerprintOf(const ByteSource& in);

/// The fingerprint of the file; none when it cannot be read.
std::optional<std::string> ReadFingerprint(const std::string& path);

/// MurmurHash3's 128-bit x64 form (seed 0) of the bytes, as 32 hexadecimal
/// digits.
std::string Hash128(std::string_view bytes);

}  // namespace vorlimb::media
