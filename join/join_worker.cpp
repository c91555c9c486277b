#include "join/join_worker.h"

#include <tuple>

#include "join/join_run.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/path.h"
#include "transcoder/ffmpeg_command.h"
#include "transcoder/merge_invocation.h"

namespace vorlimb {

using platform::Console;
using platform::ConsoleText;
using platform::FileSystemError;

std::string JoinWorker::FfmpegCmd() const { return vorlimb::FfmpegCmd(IsWindows); }

bool JoinWorker::CheckFfmpegAsync() const { return vorlimb::CheckFfmpegAsync(FfmpegCmd()); }

bool JoinWorker::CombineAsync(const std::vector<std::string>& sources, const std::string& output,
                              bool allowAudioTranscode) {
    MergeInvocation merge(FfmpegCmd(), FileType, Verbose, ForceAudioTranscode);
    return merge.CombineAsync(sources, output, allowAudioTranscode);
}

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

void JoinWorker::JoinAsync() {
    if (NameFormat.empty()) {
        NameFormat = GroupByMonth ? "yyyy-MM" : std::string("yyyy-MM") + platform::kDirectorySeparator + "dd";
    }
    Console::WriteLine("正在搜索文件和目录...");
    PathList discovered;
    for (const std::string& input : Inputs) {
        PathList found = ExpandInput(input);
        if (discovered.empty()) {
            discovered = std::move(found);
        } else {
            for (; !found.empty(); found.pop_front()) discovered.push_back(std::move(found.front()));
        }
    }
    Console::WriteLine("搜索到了 " + std::to_string(discovered.size()) + " 个文件，正在预处理 ...");
    RecordingList recordings = CollectRecordings(std::move(discovered));
    if (recordings.empty()) {
        Console::WriteLine("请通过参数指定要合并的文件或文件夹！");
        return;
    }
    if (OutputDirectory.empty()) {
        OutputDirectory = platform::CurrentDirectory();
        Console::WriteLine("未指定输出目录，自动设定为当前目录");
    }
    Console::WriteLine("合并后的文件位置在：" + ConsoleText::Path(OutputDirectory));
    Console::WriteLine(DeleteSources ? "合并后将会删除源文件" : "合并后将会重命名源文件");
    Console::WriteLine("将要合并 " + std::to_string(recordings.size()) + " 个视频");

    std::vector<RecordingGroup> groups = GroupRecordings(std::move(recordings));
    CombineFunction combine = [this](const std::vector<std::string>& sources, const std::string& output,
                                     bool allowAudioTranscode) {
        return CombineAsync(sources, output, allowAudioTranscode);
    };
    for (const RecordingGroup& group : groups) JoinGroup(*this, group, combine);
}

bool JoinWorker::DeleteFiles(const std::vector<std::string>& paths) const {
    Console::WriteLine("- 正在删除源文件");
    try {
        for (const std::string& path : paths) {
            Console::WriteLine("  - " + ConsoleText::Path(path));
            std::ignore = Files().RemoveFile(path);  // already gone is no failure
        }
        Console::WriteLine("- 删除源文件完成！");
        return true;
    } catch (const FileSystemError& failure) {
        Console::WriteLine("  - 删除失败：" + failure.FullReportText());
        return false;
    }
}

bool JoinWorker::RenameFiles(const std::vector<std::string>& paths) const {
    Console::WriteLine("- 正在重命名源文件");
    try {
        for (const std::string& path : paths) {
            Console::WriteLine("  - " + ConsoleText::Path(path));
            Files().MoveNoReplace(path, path + ".old");
        }
        Console::WriteLine("- 重命名源文件完成！");
        return true;
    } catch (const FileSystemError& failure) {
        Console::WriteLine("  - 重命名失败：" + failure.FullReportText());
        return false;
    }
}

}  // namespace vorlimb
