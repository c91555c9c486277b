#pragma once
// What one join came to, as data: whether the output holds every source,
// and otherwise each fault that was found, with the input it concerns and
// a detail. The join run turns it into its lines and decides what to do
// about it (a source at fault can be left out and the rest joined again).
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"

namespace vorlimb {

/// Why a join did not come through.
enum class CombineFault {
    PathWithLineBreak,   ///< input: a source whose path no list line can carry
    StreamsRefused,      ///< detail: the line of the check before the join, which names the sources
    OutputNotCreatable,  ///< the output may not be made: the run stops
    SourceNotOpened,     ///< input: a source the transcoder could not open
    SourceReadError,     ///< input (when known): the source the transcoder stopped reading in; detail: its words
    DiskFull,            ///< the output's disk filled up
    TrailerNotWritten,   ///< the output's end could not be written
    OutputNotClosed,     ///< the output could not be finished and closed
    StoppedByKey,        ///< a q on the shared standard input stopped the transcoder
    WorkReplaced,        ///< input: the output, which another file took the place of
    Shortfall,           ///< detail: the check after the join's line (the output lacks part of the sources)
};

/// One fault of a join.
struct CombineFinding {
    CombineFault fault;
    /// The file the fault concerns, as the caller listed it; empty when it
    /// concerns none, or none could be told.
    std::string input;
    platform::ConsoleText detail;
};

/// The outcome of one join.
struct CombineOutcome {
    bool joined = false;
    /// Failed with the codec problem: the audio may join re-encoded.
    bool codecProblem = false;
    /// What made it fail, each once, in the order found.
    std::vector<CombineFinding> findings;

    explicit operator bool() const { return joined; }

    /// The one source that a failure was found in, by a fault that concerns
    /// a source (it could not be opened, or its data ends early), so that
    /// the rest may be joined without it; none when the failure names none,
    /// more than one, or also concerns the output.
    [[nodiscard]] std::optional<std::string> SourceAtFault() const;
};

}  // namespace vorlimb
