#pragma once
// From the input paths to the ordered groups of recordings: expanding each
// input into files, keeping those whose names carry a start time, and
// grouping them per day or month.
#include <string>
#include <vector>

#include "catalogue/recording_time.h"

namespace vorlimb {

/// A discovered file whose name carries a start time.
struct Recording {
    std::string path;
    RecordingTime start;
};

/// The unit of work of the join run: one output file's sources, in order.
struct RecordingGroup {
    GroupKey key;
    std::vector<std::string> list;
};

/// Every ".mp4" file beneath a folder (breadth-first, a folder's files before
/// its subfolders, links followed), or the path itself when it names a file,
/// or nothing. A subfolder that vanishes during the walk is passed over; any
/// other folder that cannot be read throws platform::FileSystemError naming
/// it, and nothing of the input is returned.
std::vector<std::string> ExpandInput(const std::string& input);

/// The paths whose file names carry a start time, in their order.
std::vector<Recording> CollectRecordings(std::vector<std::string> paths);

/// Groups ascending by key, each sorted stably by start time.
std::vector<RecordingGroup> GroupRecordings(std::vector<Recording> recordings, bool groupByMonth);

}  // namespace vorlimb
