#pragma once
// What the readers look for in the transcoder's lines: the audio codec
// problem that asks for a retry with re-encoded audio, and the reports of a
// join that ended with exit status 0 but without every source in its output.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "transcoder/combine_outcome.h"

namespace vorlimb {

/// The transcoder's words for an audio codec the container cannot hold.
inline constexpr std::string_view kCodecProblemText = "codec not currently supported in container";

/// True when the line carries the codec problem text (case-sensitive).
[[nodiscard]] bool IsCodecProblem(std::string_view line);

/// A report that the join stopped short: its fault, the source it names as
/// the transcoder wrote it (its listed path, decoded as UTF-8; empty when it
/// names none) and the transcoder's own words where they are the detail.
struct IncompleteJoinReport {
    CombineFault fault;
    std::string source;
    std::string detail;
    bool operator==(const IncompleteJoinReport&) const = default;
};

/// What the transcoder's line reports when the join stopped short or its
/// output could not be written whole: a source that could not be opened
/// (named), a read error on the list's input (its lines begin with the list
/// file's path; which source it was in the line does not say), a full disk,
/// a failed write of the output, or a stop asked for on standard input.
/// None for any other line, and for a packet reported corrupt, which the
/// transcoder passes on and reads on after: the checks of the output judge
/// what it cost.
[[nodiscard]] std::optional<IncompleteJoinReport> IncompleteJoinReason(std::string_view line,
                                                                       std::string_view listFilePath);

/// The bytes of media data the transcoder says it handed to the output, from
/// its closing summary ("video:99kB audio:35kB subtitle:0kB other
/// streams:0kB ... muxing overhead: 1.8%"); none for any other line.
[[nodiscard]] std::optional<std::int64_t> SummaryPayloadBytes(std::string_view line);

}  // namespace vorlimb
