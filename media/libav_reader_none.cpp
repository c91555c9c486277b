/*
 * Answers for builds without libavformat, stating no duration and no streams.
 */
#include "media/libav_reader.h"

namespace vorlimb::media {

bool HasFallbackReader() { return false; }

MediaHeader ReadWithLibav(const std::string&) { return {}; }

}  // namespace vorlimb::media
