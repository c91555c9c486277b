/*
 * Turns the faults recorded in a join's outcome into console lines. FindingLine picks the wording
 * by fault and fills in the finding's path or detail, and WriteFindingLines prints the results one
 * by one. An outcome without findings prints nothing; JoinGroup adds its own line about the failed
 * join afterwards.
 */
#include "join/combine_lines.h"

#include "join/run_lines.h"
#include "platform/path.h"
#include "transcoder/concat_list.h"

namespace vorlimb {

using platform::ConsoleText;

ConsoleText FindingLine(const CombineFinding& finding) {
    switch (finding.fault) {
        case CombineFault::PathWithLineBreak:
            // A raw line break in the path would split the message, so the path goes through
            // ShowLineBreaks first.
            return Line(RunLine::PathWithLineBreak, {ConsoleText::Path(ShowLineBreaks(finding.input))});
        case CombineFault::StreamsRefused:
        case CombineFault::Shortfall: return finding.detail;  // the check's own line
        case CombineFault::OutputNotCreatable: return Line(RunLine::PermissionDenied);
        case CombineFault::SourceNotOpened:
            // As the transcoder was given it, the way it said so.
            return Line(RunLine::SourceNotOpened, {ConsoleText::Path(platform::MakeAbsoluteNormalised(finding.input))});
        case CombineFault::SourceReadError:
            // An empty input means the finding names no file, so only the detail is shown.
            if (finding.input.empty()) return Line(RunLine::SourceReadError, {finding.detail});
            return Line(RunLine::SourceReadErrorNamed, {finding.detail, ConsoleText::Path(finding.input)});
        case CombineFault::DiskFull: return Line(RunLine::DiskFull);
        case CombineFault::TrailerNotWritten: return Line(RunLine::TrailerNotWritten);
        case CombineFault::OutputNotClosed: return Line(RunLine::OutputNotClosed);
        case CombineFault::StoppedByKey: return Line(RunLine::StoppedByKey);
        case CombineFault::WorkReplaced: return Line(RunLine::WorkReplaced, {ConsoleText::Path(finding.input)});
    }
    // Reached only by a fault value without a case above.
    return finding.detail;
}

void WriteFindingLines(const CombineOutcome& outcome) {
    for (const CombineFinding& finding : outcome.findings) platform::Console::WriteLine(FindingLine(finding));
}

}  // namespace vorlimb
