#pragma once
// The lines of a join that did not come through: one for each fault its
// outcome holds, in the order found.
#include "transcoder/combine_outcome.h"

namespace vorlimb {

/// Writes the line of each of the outcome's findings.
void WriteFindingLines(const CombineOutcome& outcome);

/// The line of one finding.
[[nodiscard]] platform::ConsoleText FindingLine(const CombineFinding& finding);

}  // namespace vorlimb
