#pragma once
// The check that a joined output holds every source: the transcoder may
// end with exit status 0 after it stopped reading early or could not write
// its output whole, and the sources are deleted after a join that succeeds.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlimb::verify {

/// Why the output cannot hold all of the sources, as one line of text; none
/// when its duration reaches the sum of the sources' durations that are
/// known, or when none of theirs is known. An output whose own duration is
/// unknown beside known sources was not finished. The concat input offsets each source
/// by its duration, so a complete output is not shorter than the sum; the
/// margin is half the shortest known source (at most 1 s), so that a
/// missing source shows, plus the rounding of every duration to hundredths.
[[nodiscard]] std::optional<std::string> FindShortfall(std::optional<double> outputSeconds,
                                                       const std::vector<std::optional<double>>& sourceSeconds);

/// Why an output of `outputBytes` cannot hold the media data the
/// transcoder's summary says it wrote (`payloadBytes`, none when no summary
/// was seen): a write that failed part-way leaves a shorter file, whose
/// Matroska header may still give the full duration. Containers only add to
/// the data; the margin (0.5 % and 4 kB) covers the summary's rounding to
/// whole kB and a muxer that drops a few bytes.
[[nodiscard]] std::optional<std::string> FindMissingBytes(std::int64_t outputBytes,
                                                          std::optional<std::int64_t> payloadBytes);

}  // namespace vorlimb::verify
