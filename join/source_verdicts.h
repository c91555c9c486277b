#pragma once
// What becomes of each of a group's sources. The checks report findings (a
// source and its fault); one table says what each fault means, for the
// source or for the whole group, and which line it prints; the verdicts
// follow from the findings alone, not from the order the checks ran in. A
// new check of a source is one finder (source_check.h) and one row here.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace vorlimb {

struct NotedSource;  // source_check.h

/// What a fault means. Where several findings name one source, the verdict
/// listed later here wins: a file still being written may be whole
/// tomorrow, so it is left for later rather than set aside.
enum class Verdict {
    Join,       ///< joined, then cleaned up as usual
    InDayFile,  ///< not joined again, cleaned up with the group: the target holds it
    SetAside,   ///< keeps its name and bytes and is not joined: a person must look at it
    /// Its index was lost: a rebuilt copy is joined in its place, and it
    /// keeps its bytes under its ".old" name in either mode
    Rebuild,
    LeaveForLater,  ///< keeps its name and is not joined now; a later run judges it again
    RefuseGroup,    ///< nothing of the group is joined or cleaned up this run
};

/// A fault of one source, or of what the group's join would act on.
enum class SourceFault {
    Gone,                  ///< no longer there, or not a regular file
    Repeated,              ///< another way to a file the group joins already
    StillWritten,          ///< modified within the settle time
    ClockAhead,            ///< modified after now
    Empty,                 ///< holds no bytes
    StreamsUnreadable,     ///< no reader states its streams
    Incomplete,            ///< its index or last fragment reaches past its end
    NotOpened,             ///< the transcoder could not open it
    StreamsDiffer,         ///< its streams cannot join the day's
    CleanUpNameTaken,      ///< its ".old" or aside name is taken
    CannotCleanUp,         ///< the file itself refuses its clean-up while the target exists
    SourceIsOutput,        ///< it is also one of the group's outputs
    FolderWithoutCleanUp,  ///< its folder refuses every rename while the target exists
    Recorded,              ///< its entry is in the target's record, or a copy of it is joined
    LacksIndex,            ///< its index was lost, and a copy was rebuilt with another source's
    // Faults of the output's folder (the finding's path names the folder or
    // the entry at fault; the detail, who may write it).
    OutputFolderShared,       ///< another user may remove or replace the day's file there
    OutputFolderNotWritable,  ///< this user may not write there
    OutputNameTaken,          ///< a name the run writes holds what is not the run's
    LockNotOwn,               ///< the lock file is not this user's own regular file
    LockHeldTooLong,          ///< another run held the lock past the wait limit
};

/// One fault: its verdict and its line. The line is `line`, then, for a
/// fault with a detail, the detail and `afterDetail`, then the path.
struct FaultRow {
    SourceFault fault;
    Verdict verdict;
    std::string_view line;
    std::string_view afterDetail;
};

/// The table, one row per fault.
const std::vector<FaultRow>& FaultTable();

/// The row of one fault.
const FaultRow& RowOf(SourceFault fault);

/// What a check found: a source of the group (or, for a folder's fault, the
/// folder) and its fault, with the detail its line shows.
struct Finding {
    std::string path;
    SourceFault fault;
    std::string detail;
};

/// The line one finding prints.
platform::ConsoleText LineOf(const Finding& finding);

/// The sources of one group with their verdicts, all joined until a
/// finding says otherwise.
class GroupVerdicts {
public:
    /// The group's sources, in order.
    explicit GroupVerdicts(const std::vector<std::string>& paths);

    void Add(Finding finding);
    void Add(std::vector<Finding> findings);

    /// The verdict on a source of the group: the one of its findings that
    /// wins, Join without any.
    Verdict Of(const std::string& path) const;

    /// True when a finding refuses the whole group.
    bool Refused() const;

    /// The lines of the findings in the order they came, each source's
    /// lines of a verdict that another of its findings overrules left out.
    std::vector<platform::ConsoleText> Lines() const;

    /// Of `sources`, those to be joined (a rebuilt one by its copy), in
    /// their order.
    std::vector<NotedSource> Joining(const std::vector<NotedSource>& sources) const;

    /// Of `sources`, those the target holds already, in their order.
    std::vector<NotedSource> InDayFile(const std::vector<NotedSource>& sources) const;

private:
    std::map<std::string, Verdict, std::less<>> verdicts_;
    std::vector<Finding> findings_;
    bool refused_ = false;
};

}  // namespace vorlimb
