#pragma once
// The fallback reader: a file whose container header the tool's own reader
// cannot read (a bare H.264 stream, MPEG-TS, a header in an unusual place)
// is read in the process with libavformat, through the platform's file
// reading. Builds without libavformat (Windows) know nothing more.
#include <string>

#include "media/media_header.h"

namespace vorlimb::media {

/// True when this build has the fallback reader.
bool HasFallbackReader();

/// What libavformat reads from the file: a duration only when the streams
/// state one (never a guess from the bit rate), the streams as it found
/// them. Nothing known when it cannot open the file.
MediaHeader ReadWithLibav(const std::string& path);

}  // namespace vorlimb::media
