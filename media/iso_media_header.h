#pragma once
// The header of an ISO base media file (MP4, MOV): the movie header's
// duration and each track's first sample entry.
#include "media/byte_source.h"
#include "media/media_header.h"

namespace vorlimb::media {

/// Walks every top-level box, so that a file cut short anywhere states
/// nothing.
MediaHeader ReadIsoMediaHeader(const ByteSource& in);

/// True when the file is an ISO base media file whose top-level boxes claim
/// more than it holds: its media data, or its last fragment, ends early, as
/// a file cut short does. False for a whole file and for any other format.
bool IsoBoxesEndEarly(const ByteSource& in);

}  // namespace vorlimb::media
