#pragma once
// What is known of one media file: its header as the tool's own reader
// states it, and what that leaves open as libavformat (the fallback
// reader) finds it.
#include <string>
#include <vector>

#include "media/media_header.h"

namespace vorlimb::media {

/// The file's duration and streams; what neither reader can state stays
/// unknown, which is not a failure.
MediaHeader ReadHeaderOrLibav(const std::string& path);

/// ReadHeaderOrLibav of each path, in their order. A long list is read by a
/// few threads at once, as most of a read is the system's work; what one of
/// them raises is raised for the first path in the list that raised it.
std::vector<MediaHeader> ReadHeadersOrLibav(const std::vector<std::string>& paths);

}  // namespace vorlimb::media
