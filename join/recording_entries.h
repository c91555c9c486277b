#pragma once
// The record's entries of a group's sources and the target's record: what
// lets a run tell that a source is in the day file already, so that it is
// cleaned up with the group and never appended a second time.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "join/source_check.h"
#include "join/source_verdicts.h"
#include "media/day_record.h"

namespace vorlimb {

/// The start as an entry holds it, "2023-10-05 08:00:00".
std::string RecordStart(RecordingTime start);

/// The entry of each source as noted (its size then), by its path; none for
/// a file whose name states no start or whose bytes cannot be read. Read by
/// a few threads at once.
[[nodiscard]] std::map<std::string, media::RecordEntry, std::less<>> EntriesOf(const std::vector<NotedSource>& sources);

/// The entries of the record the file at `target` carries; none without one.
[[nodiscard]] std::vector<media::RecordEntry> ReadRecordOf(const std::string& target);

/// The sources whose entry is in `record`, or is that of an earlier source
/// that `verdicts` still joins and holds the same bytes (a copy of one
/// recording reached twice).
[[nodiscard]] std::vector<Finding> FindRecordedSources(const NotedSources& noted, const GroupVerdicts& verdicts);

/// The record's text once the noted sources are joined after `record`.
std::string RecordAfter(const std::vector<media::RecordEntry>& record, const NotedSources& noted);

}  // namespace vorlimb
