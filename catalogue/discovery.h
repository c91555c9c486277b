#pragma once
// From the input paths to the ordered groups of recordings: expanding each
// input into files, keeping those whose names carry a start time, and
// grouping them per day or month.
#include <string>
#include <vector>

#include "catalogue/recording_time.h"

namespace vorlimb {

struct Recording {
    std::string path;
    RecordingTime start;
};

/// The unit of work of the join run: one output file's sources, in order.
struct RecordingGroup {
    GroupKey key;
    std::vector<std::string> list;
};

/// Every ".mp4" file beneath a folder (breadth-first), or the path itself
/// when it names a file, or nothing. Throws platform::FileSystemError naming
/// the folder when a folder under the input cannot be read.
std::vector<std::string> ExpandInput(const std::string& input);

/// The paths whose file names carry a start time, in their order.
std::vector<Recording> CollectRecordings(std::vector<std::string> paths);

/// Groups ascending by key, each sorted stably by start time.
std::vector<RecordingGroup> GroupRecordings(std::vector<Recording> recordings, bool groupByMonth);

}  // namespace vorlimb
