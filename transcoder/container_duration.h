#pragma once
// A media file's duration as its container header states it, read in the
// process: the movie header of MP4/MOV (ISO base media) and the segment
// information of Matroska/WebM. Starting the transcoder for every file of a
// day costs seconds; these headers take a few small reads.
#include <optional>
#include <string>
#include <string_view>

namespace vorlimb {

/// The duration in seconds that the file's container header states; none
/// when the header states none (a fragmented MP4, a Matroska file written
/// without seeking back), the format is another one, or the file is
/// damaged, truncated or cannot be read.
std::optional<double> ReadContainerDuration(const std::string& path);

/// The same for a whole file held in memory.
std::optional<double> ContainerDurationOf(std::string_view bytes);

}  // namespace vorlimb
