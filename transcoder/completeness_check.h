#pragma once
// The check that a joined output holds every source: the transcoder may
// end with exit status 0 after it stopped reading early or could not write
// its output whole, and the sources are deleted after a join that succeeds.
#include <optional>
#include <string>
#include <vector>

namespace vorlimb {

/// Why the output cannot hold all of the sources, as one line of text; none
/// when its duration reaches their sum. A source or output whose duration
/// is unknown fails the check. The concat input offsets each source by its
/// duration, so a complete output is not shorter than the sum; the margin
/// is half the shortest source (at most 1 s), so that a missing source
/// shows, plus the rounding of every duration to hundredths.
std::optional<std::string> FindShortfall(std::optional<double> outputSeconds,
                                         const std::vector<std::optional<double>>& sourceSeconds,
                                         const std::vector<std::string>& sources);

}  // namespace vorlimb
