#include "join/join_worker.h"

#include "progress/progress_line.h"
#include "transcoder/ffmpeg_command.h"
#include "transcoder/merge_invocation.h"

namespace vorlimb {

std::string JoinWorker::FfmpegCmd() const { return vorlimb::FfmpegCmd(IsWindows); }

bool JoinWorker::CheckFfmpegAsync() const { return vorlimb::CheckFfmpegAsync(FfmpegCmd()); }

bool JoinWorker::CombineAsync(const std::vector<std::string>& sources, const std::string& output,
                              bool allowAudioTranscode) {
    MergeInvocation merge(FfmpegCmd(), FileType, Verbose, ForceAudioTranscode);
    return merge.CombineAsync(sources, output, allowAudioTranscode);
}

bool JoinWorker::TestPermission(const std::string& path) const { return MergeInvocation::TestPermission(path); }

int JoinWorker::TryPrintProgress(std::string_view line, bool progressLineShown) const {
    return vorlimb::TryPrintProgress(line, progressLineShown);
}

std::optional<RecordingTime> JoinWorker::ParseDateTimeFromFileName(std::string_view name) const {
    return vorlimb::ParseDateTimeFromFileName(name);
}

GroupKey JoinWorker::ToGroupKey(RecordingTime time) const { return vorlimb::ToGroupKey(time, GroupByMonth); }

std::string JoinWorker::GetTargetPathName(GroupKey key) const {
    return vorlimb::GetTargetPathName(key, NameFormat, FileType);
}

PathList JoinWorker::ExpandInput(const std::string& input) const { return vorlimb::ExpandInput(input); }

RecordingList JoinWorker::CollectRecordings(PathList paths) const {
    return vorlimb::CollectRecordings(std::move(paths));
}

std::vector<RecordingGroup> JoinWorker::GroupRecordings(RecordingList recordings) const {
    return vorlimb::GroupRecordings(std::move(recordings), GroupByMonth);
}

}  // namespace vorlimb
