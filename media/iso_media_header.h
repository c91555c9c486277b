#pragma once
// The header of an ISO base media file (MP4, MOV): the movie header's
// duration and each track's first sample entry.
#include "media/byte_source.h"
#include "media/media_header.h"

namespace vorlimb::media {

/// Walks every top-level box, so that a file cut short anywhere states
/// nothing.
MediaHeader ReadIsoMediaHeader(const ByteSource& in);

}  // namespace vorlimb::media
