#pragma once
// The one object of a run: its settings, and the operations of the run,
// which hand each piece of work to the subsystem that does it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/discovery.h"
#include "catalogue/recording_time.h"
#include "join/file_operations.h"
#include "platform/path.h"

namespace vorlimb {

class JoinWorker {
public:
    /// `files` makes the run's file-system calls: the system's, or a test's
    /// that fail where it chooses.
    explicit JoinWorker(FileOperations& files = FileOperations::System()) : files_(&files) {}

    // Settings, in the order the help text introduces them.
    std::string NameFormat;             ///< -f; output name template without extension
    std::string OutputDirectory;        ///< -o; folder receiving the joined files
    std::string FileType = "mkv";       ///< -t; "mkv" or "mp4"
    std::vector<std::string> Inputs;    ///< bare arguments, in order
    bool IsWindows = platform::kIsWindows;
    bool GroupByMonth = false;          ///< -gm
    bool DeleteSources = false;         ///< -d
    bool ForceAudioTranscode = false;   ///< set by the first codec-problem retry
    bool Verbose = false;               ///< -v

    // Transcoder.
    std::string FfmpegCmd() const;
    bool CheckFfmpegAsync() const;
    bool CombineAsync(const std::vector<std::string>& sources, const std::string& output, bool allowAudioTranscode);
    bool TestPermission(const std::string& path) const;
    int TryPrintProgress(std::string_view line, bool progressLineShown) const;

    // Catalogue.
    std::optional<RecordingTime> ParseDateTimeFromFileName(std::string_view name) const;
    GroupKey ToGroupKey(RecordingTime time) const;
    std::string GetTargetPathName(GroupKey key) const;
    PathList ExpandInput(const std::string& input) const;
    RecordingList CollectRecordings(PathList paths) const;
    std::vector<RecordingGroup> GroupRecordings(RecordingList recordings) const;

    // Join run.
    void JoinAsync();
    bool DeleteFiles(const std::vector<std::string>& paths) const;
    bool RenameFiles(const std::vector<std::string>& paths) const;

    FileOperations& Files() const { return *files_; }

private:
    FileOperations* files_;
};

}  // namespace vorlimb
