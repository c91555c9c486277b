#pragma once
// What is known of one media file: its header as the tool's own reader
// states it, and what that leaves open as libavformat (the fallback
// reader) finds it.
#include <string>

#include "media/media_header.h"

namespace vorlimb::media {

/// The file's duration and streams; what neither reader can state stays
/// unknown, which is not a failure.
MediaHeader ReadHeaderOrLibav(const std::string& path);

}  // namespace vorlimb::media
