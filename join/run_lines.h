#pragma once
// The lines a run prints to say how it went, in one table: each line's
// text, with its variable parts as placeholders ("<path>", "<detail>",
// "<n>"), and what it means for a night run unattended: fine, left for a
// later night, needs a person, or failed. The code writes its lines from
// here (the sources' verdicts from their fault table, whose rows are rows
// here too); the nightly wrapper reads the table (as `run-lines.tsv`, which
// WriteRunLinesTable makes) to tell a night's lines apart, and both manual
// pages describe every line that is not fine.
#include <initializer_list>
#include <ostream>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace vorlimb {

/// What a line means for a night, from the least to the most pressing.
enum class NightMeaning {
    Fine,          ///< nothing to do
    LeftForLater,  ///< a later night does it by itself
    NeedsPerson,   ///< nothing was lost, but a file waits for a person
    Failed,        ///< something the night should have done was not done
};

/// Each line of the table.
enum class RunLine {
    MissingOptionValue,
    BadFileType,
    NoTranscoder,
    Searching,
    Found,
    NoRecordings,
    OutputFolderDefaulted,
    OutputFolder,
    WillDelete,
    WillRename,
    WillJoin,
    AsideLeftover,
    FirstJoinTarget,
    Contains,
    ListEntry,
    FolderNotCreated,
    FolderLinkOthersCouldPlant,
    CannotLockFolder,
    WaitingForOtherRun,
    NothingToJoin,
    SourceVerdict,  ///< a row of the sources' fault table (source_verdicts.h), written from there
    CodecRetry,
    PathWithLineBreak,
    StreamsUnknown,
    StreamsDiffer,
    PermissionDenied,
    SourceNotOpened,
    SourceReadError,
    SourceReadErrorNamed,
    DiskFull,
    TrailerNotWritten,
    OutputNotClosed,
    StoppedByKey,
    OutputIncomplete,
    OutputStreamShort,
    OutputLengthUnknown,
    WorkReplaced,
    Joined,
    JoinFailed,
    SecondJoin,
    SecondJoined,
    SecondJoinFailed,
    SourceChanged,
    HeldByAnotherProgram,
    NotFlushed,
    WorkNotRemoved,
    Deleting,
    Deleted,
    DeleteFailed,
    Renaming,
    Renamed,
    RenameFailed,
    CleanUpEntry,
    NotTheJoinedFile,
    OtherFailure,
    RunStopped,
    InternalError,
};

struct RunLineRow {
    RunLine line;
    std::string_view text;
    NightMeaning meaning;
};

/// Every row, in the order a run may print them, the sources' fault table's
/// among them.
const std::vector<RunLineRow>& RunLines();

/// The line's text with its placeholders filled in order by `parts` (a path
/// as ConsoleText::Path, so that it is written as its bytes stand).
[[nodiscard]] platform::ConsoleText Line(RunLine line, std::initializer_list<platform::ConsoleText> parts = {});

/// The row a printed line is, by the most fixed text it matches in place
/// (a placeholder stands for any text); none for a line of no row (the
/// transcoder's own lines with -v, the progress line).
[[nodiscard]] const RunLineRow* RowOfLine(std::string_view printed);

/// What a printed line means for a night: its row's meaning, Fine for a
/// line of no row.
[[nodiscard]] NightMeaning NightMeaningOf(std::string_view printed);

/// The text a night meaning is written as where a script reads the table:
/// "fine", "later", "person", "failed".
std::string_view NameOf(NightMeaning meaning);

/// The table as the wrapper reads it: one row a line, the meaning's name, a
/// tab and the text, the placeholders as they stand.
void WriteRunLinesTable(std::ostream& out);

}  // namespace vorlimb
