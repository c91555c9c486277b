/*
 * Reduces a join's findings to one source to blame, giving up at the first finding that points
 * elsewhere.
 */
#include "transcoder/combine_outcome.h"

namespace vorlimb {

std::optional<std::string> CombineOutcome::SourceAtFault() const {
    std::optional<std::string> source;
    for (const CombineFinding& finding : findings) {
        const bool ofOneSource =
            finding.fault == CombineFault::SourceNotOpened || finding.fault == CombineFault::SourceReadError;
        // Two findings for a.mp4 still yield a.mp4; a.mp4 then b.mp4 yields none.
        if (!ofOneSource || finding.input.empty() || (source && *source != finding.input)) return std::nullopt;
        source = finding.input;
    }
    return source;
}

}  // namespace vorlimb
