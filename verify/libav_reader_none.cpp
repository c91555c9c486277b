/*
 * Reports no fallback reader and gives any path a default header.
 */
#include "verify/libav_reader.h"

namespace vorlimb::verify {

bool HasFallbackReader() { return false; }

MediaHeader ReadWithLibav(const std::string&) { return {}; }

}  // namespace vorlimb::verify
