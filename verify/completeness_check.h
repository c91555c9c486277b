#pragma once
// The check that a joined output holds every source: the transcoder may
// end with exit status 0 after it stopped reading early, could not write
// its output whole, or wrote packet times that play a stream squeezed or
// stretched; the sources are deleted after a join that succeeds.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media/media_header.h"

namespace vorlimb::verify {

/// Where a source's earliest stream starts (StreamLayout::start), in the
/// measure of its streams' ends; 0 where none says. The concat input takes
/// each source from there on.
[[nodiscard]] double StartOf(const media::MediaHeader& source);

/// Why the output cannot hold all of the sources, as one line of text; none
/// when its duration reaches the sum of the sources' durations that are
/// known, less where the last of them starts (`lastStart`, its StartOf), or
/// when none of theirs is known. An output whose own duration is unknown
/// beside known sources was not finished. The concat input offsets each
/// source by its duration and takes the last from its start, so a complete
/// output is not shorter than that; the margin (half the shortest known
/// source, at most 1 s) covers a last source whose streams end before its
/// stated duration, and never a whole source.
[[nodiscard]] std::optional<std::string> FindShortfall(std::optional<double> outputSeconds,
                                                       const std::vector<std::optional<double>>& sourceSeconds,
                                                       double lastStart = 0);

/// Why a picture or sound stream of the output does not end where the
/// sources place it, as one line naming the stream and both lengths: the
/// concat input starts each source where the durations of those before it
/// add up to, so the stream ends there plus its length in the last source
/// that has it, counted from that source's start (StartOf). Within
/// `StreamTolerance` short of that, and of as much again as the stream
/// waits at that source's head (at most the lead below); beyond it by at most
/// the start the muxer may add once (an audio encoder's priming, a picture
/// delay), half the shortest source and at most 1 s. None when a length on
/// either side is unknown.
[[nodiscard]] std::optional<std::string> FindStreamMismatch(const std::optional<media::StreamLayouts>& output,
                                                            const std::vector<media::MediaHeader>& sources);

/// The largest shortfall a stream of an intact join shows over `joints`
/// joints: the rounding of its times to the output's milliseconds and of
/// each source's offset, never half of the shortest source.
double StreamTolerance(size_t joints, double shortestSource);

/// Why an output of `outputBytes` cannot hold the media data the
/// transcoder's summary says it wrote (`payloadBytes`, none when no summary
/// was seen): a write that failed part-way leaves a shorter file, whose
/// Matroska header may still give the full duration. Containers only add to
/// the data; the margin (0.5 % and 4 kB) covers the summary's rounding to
/// whole kB and a muxer that drops a few bytes.
[[nodiscard]] std::optional<std::string> FindMissingBytes(std::int64_t outputBytes,
                                                          std::optional<std::int64_t> payloadBytes);

}  // namespace vorlimb::verify
