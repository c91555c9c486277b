#pragma once
// The join of one group: its output names, the first join into a working
// file, the second join onto an existing output, putting the result in
// place, and the clean-up of its sources once the output is on disk.
#include <string>
#include <vector>

#include "catalogue/discovery.h"
#include "join/join_worker.h"

namespace vorlimb {

/// The output folder with a name from the template appended: an absolute name
/// stands alone, otherwise the platform's separator goes between unless the
/// folder ends in one.
std::string ResolveTargetPath(const std::string& outputDirectory, const std::string& name);

/// The position of a file in a group's listing: at least five digits.
std::string FormatListPosition(size_t position);

/// Works through one group with the worker's settings, its file operations
/// and its CombineAsync. Failures the run does not handle (a working file
/// that cannot be moved or deleted) are raised. `newest` holds the newest
/// recording of each folder among all the run's groups; without it, the
/// group's own.
void JoinGroup(JoinWorker& worker, const RecordingGroup& group, const NewestRecordings* newest = nullptr);

}  // namespace vorlimb
