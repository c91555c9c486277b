#pragma once
// What is known of one media file: its header as the tool's own reader
// states it, and what that leaves open as the fallback reader finds it.
#include <string>

#include "verify/media_header.h"

namespace vorlimb::verify {

/// The file's duration and streams; what neither reader can state stays
/// unknown, which is not a failure.
MediaHeader ReadMedia(const std::string& path);

}  // namespace vorlimb::verify
