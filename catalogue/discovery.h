#pragma once
// From the input paths to the ordered groups of recordings: expanding each
// input into files, keeping those whose names carry a start time, and
// grouping them per day or month.
#include <deque>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/recording_time.h"

namespace vorlimb {

/// A discovered file whose name carries a start time.
struct Recording {
    std::string path;
    RecordingTime start;
};

/// Found paths. A deque, so that a step that consumes the list from the
/// front frees it as it goes: an archive's lists run to millions of entries.
using PathList = std::deque<std::string>;
/// Recordings in discovery order; a deque for the same reason.
using RecordingList = std::deque<Recording>;

/// The unit of work of the join run: one output file's sources, in order.
struct RecordingGroup {
    GroupKey key;
    std::vector<std::string> list;
};

/// What the clean-up in delete mode adds to a source's name just before it
/// removes it: a file left under such a name is one whose run stopped in
/// between (as a rule a file already joined).
inline constexpr std::string_view kDeletingSuffix = ".vorlimb-deleting";

/// Every ".mp4" file beneath a folder (breadth-first, a folder's files before
/// its subfolders, links followed), or the path itself when it names a file,
/// or nothing. A FIFO, socket or device is no recording and is passed over
/// (a transcoder opening a FIFO would wait for a writer for ever). A subfolder that vanishes during the walk is passed
/// over; any other folder that cannot be read, or an input that cannot be looked at (a folder on its way that may not
/// be searched), throws platform::FileSystemError naming it, and nothing of the input is returned.
/// When `setAside` is given, the walk also adds to it each ".mp4" name with
/// kDeletingSuffix after it, which it does not return. Once `stop` is
/// requested the walk opens no further folder and what it answers is
/// incomplete.
PathList ExpandInput(const std::string& input, std::vector<std::string>* setAside = nullptr,
                     const std::stop_token& stop = {});

/// The file name of `path` without its folder and its last extension, as
/// ParseDateTimeFromFileName reads it.
[[nodiscard]] std::string_view RecordingName(std::string_view path);

/// The paths whose file names carry a start time, in their order.
RecordingList CollectRecordings(PathList paths);

/// Groups ascending by key, each sorted stably by start: by the instant where
/// every name of the group states one (the seconds scheme), otherwise by
/// local start time.
std::vector<RecordingGroup> GroupRecordings(RecordingList recordings, bool groupByMonth);

}  // namespace vorlimb
