#pragma once
// The header of a Matroska or WebM file: the segment information's
// duration and the track entries, both before the first cluster as the
// muxers write them.
#include "media/byte_source.h"
#include "media/media_header.h"

namespace vorlimb::media {

/// True when the file starts with an EBML header.
bool IsMatroska(const ByteSource& in);

/// The tracks' lengths come from the DURATION tags the transcoder writes.
MediaHeader ReadMatroskaHeader(const ByteSource& in);

/// A DURATION tag's "HH:MM:SS.nnnnnnnnn" in seconds.
std::optional<double> DurationTagSeconds(std::string_view text);

}  // namespace vorlimb::media
