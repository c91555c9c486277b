#pragma once
// The banner and help text printed at every start.
#include <string>

namespace vorlimb {

/// The 13 lines of the banner, each ended by CR LF, with the directory
/// separator `separator` in its two places.
std::string BannerText(char separator);

}  // namespace vorlimb
