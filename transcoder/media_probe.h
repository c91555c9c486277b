#pragma once
// Reading media durations: from the container headers where they state one,
// else with the transcoder itself, which prints each input's duration when
// it is started with inputs and no output.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlimb {

/// The duration in seconds of each file, in order: as its container header
/// states it (ReadContainerDuration), and for the files whose header states
/// none as the transcoder at `program` reads them (ProbeDurations), which
/// starts the transcoder and so is much slower. Raises an error when the
/// transcoder is needed and cannot be started.
std::vector<std::optional<double>> ReadDurations(const std::string& program, const std::vector<std::string>& paths);

/// The duration in seconds of each file as the transcoder at `program` reads
/// it, in order; none for a file whose duration it does not know, for a file
/// it could not open and for the files after that one (it stops there).
/// Raises an error when the transcoder cannot be started.
std::vector<std::optional<double>> ProbeDurations(const std::string& program, const std::vector<std::string>& paths);

/// The durations of inputs 0 to count-1 from the transcoder's text
/// ("Input #k, ..." followed by "  Duration: HH:MM:SS.cc, ...").
std::vector<std::optional<double>> ParseProbedDurations(std::string_view text, size_t count);

}  // namespace vorlimb
