#include "join/join_worker.h"

#include <exception>
#include <optional>
#include <string_view>
#include <system_error>
#include <tuple>

#include "join/combine_lines.h"
#include "join/join_run.h"
#include "join/run_lines.h"
#include "join/source_check.h"
#include "media/media_reader.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/path.h"
#include "transcoder/ffmpeg_command.h"
#include "transcoder/merge_invocation.h"
#include "transcoder/process_stop.h"

namespace vorlimb {

using platform::Console;
using platform::ConsoleText;
using platform::FileSystemError;

std::string JoinWorker::FfmpegCmd() const { return vorlimb::FfmpegCmd(IsWindows); }

bool JoinWorker::CheckFfmpegAsync() const { return vorlimb::CheckFfmpegAsync(FfmpegCmd()); }

CombineOutcome JoinWorker::CombineAsync(const std::vector<std::string>& sources, const std::string& output,
                                        bool allowAudioTranscode, const platform::HeldFolder* outputFolder,
                                        const std::optional<std::string>& record,
                                        const std::vector<media::MediaHeader>* headers) {
    auto attempt = [&] {
        if (combine_) return combine_(sources, output, allowAudioTranscode);
        MergeInvocation merge(FfmpegCmd(), FileType, Verbose, ForceAudioTranscode, Files(), outputFolder);
        return merge.CombineAsync(sources, output, allowAudioTranscode, record, headers);
    };
    auto stopWhereNoOutputMayBeMade = [](const CombineOutcome& outcome) {
        for (const CombineFinding& finding : outcome.findings) {
            if (finding.fault != CombineFault::OutputNotCreatable) continue;
            Console::WriteLine(Line(RunLine::PermissionDenied));
            throw ProcessStop(0);
        }
    };
    CombineOutcome outcome = attempt();
    stopWhereNoOutputMayBeMade(outcome);
    // Once in a run: from then on every first join re-encodes the audio.
    if (!outcome.joined && outcome.codecProblem && !ForceAudioTranscode) {
        WriteFindingLines(outcome);
        Console::WriteLine(Line(RunLine::CodecRetry));
        ForceAudioTranscode = true;
        outcome = attempt();
        stopWhereNoOutputMayBeMade(outcome);
    }
    return outcome;
}

std::vector<media::MediaHeader> JoinWorker::ReadHeaders(const std::vector<std::string>& paths) const {
    return readHeaders_ ? readHeaders_(paths) : media::ReadHeadersOrLibav(paths);
}

std::string JoinWorker::GetTargetPathName(GroupKey key) const {
    return vorlimb::GetTargetPathName(key, NameFormat, FileType);
}

PathList JoinWorker::ExpandInput(const std::string& input, std::vector<std::string>& setAside,
                                 const std::stop_token& stop) const {
    return vorlimb::ExpandInput(input, &setAside, stop);
}

RecordingList JoinWorker::CollectRecordings(PathList paths) const {
    return vorlimb::CollectRecordings(std::move(paths));
}

std::vector<RecordingGroup> JoinWorker::GroupRecordings(RecordingList recordings) const {
    return vorlimb::GroupRecordings(std::move(recordings), GroupByMonth);
}

InputsFound JoinWorker::SearchInputs(const std::stop_token& stop) const {
    InputsFound found;
    try {
        for (const std::string& input : Inputs) {
            InputsFound::Input one;
            one.paths = ExpandInput(input, one.setAside, stop);
            if (stop.stop_requested()) break;
            found.inputs.push_back(std::move(one));
        }
    } catch (...) {
        found.failure = std::current_exception();
    }
    return found;
}

void JoinWorker::JoinAsync() { JoinAsync(SearchInputs()); }

void JoinWorker::JoinAsync(InputsFound found) {
    if (NameFormat.empty()) {
        NameFormat = GroupByMonth ? "yyyy-MM" : std::string("yyyy-MM") + platform::kDirectorySeparator + "dd";
    }
    Console::WriteLine(Line(RunLine::Searching));
    PathList discovered;
    for (InputsFound::Input& input : found.inputs) {
        // A run stopped between setting a source aside and removing it. It
        // was joined as a rule, but in a moment of microseconds another file
        // could have stood there: neither joined again (it would be twice in
        // the day) nor removed, but named for a person to check.
        for (const std::string& path : input.setAside) {
            Console::WriteLine(Line(RunLine::AsideLeftover, {ConsoleText::Path(path)}));
        }
        if (discovered.empty()) {
            discovered = std::move(input.paths);
        } else {
            for (; !input.paths.empty(); input.paths.pop_front()) discovered.push_back(std::move(input.paths.front()));
        }
    }
    if (found.failure) std::rethrow_exception(found.failure);
    found = {};
    Console::WriteLine(Line(RunLine::Found, {std::to_string(discovered.size())}));
    RecordingList recordings = CollectRecordings(std::move(discovered));
    if (recordings.empty()) {
        Console::WriteLine(Line(RunLine::NoRecordings));
        return;
    }
    if (OutputDirectory.empty()) {
        OutputDirectory = platform::CurrentDirectory();
        Console::WriteLine(Line(RunLine::OutputFolderDefaulted));
    }
    Console::WriteLine(Line(RunLine::OutputFolder, {ConsoleText::Path(OutputDirectory)}));
    Console::WriteLine(Line(DeleteSources ? RunLine::WillDelete : RunLine::WillRename));
    Console::WriteLine(Line(RunLine::WillJoin, {std::to_string(recordings.size())}));

    std::vector<RecordingGroup> groups = GroupRecordings(std::move(recordings));
    const NewestRecordings newest = NewestOfEachFolder(groups);
    for (const RecordingGroup& group : groups) JoinGroup(*this, group, &newest);
}

namespace {

// A source is cleaned up only when the file under `moved` (where it was
// just renamed to) is still the one noted before the join: a camera writing
// on, or another recording renamed onto its name since the last check,
// would otherwise go with it. False, after one line, when it is not: it then
// goes back under its name.
bool StillTheJoinedFile(platform::FileOperations& files, const NotedSource& source, const std::string& moved) {
    std::optional<platform::FileIdentity> now = files.RegularFileIdentity(moved, platform::Links::Follow);
    if (now && now->SameContent(source.identity)) return true;
    files.MoveNoReplace(moved, source.path);
    Console::WriteLine(Line(RunLine::NotTheJoinedFile, {ConsoleText::Path(source.path)}));
    return false;
}

// Another name of a joined file goes with it only while it still names that
// file: reached by another way, the source's own name is gone by now.
bool StillAnotherName(platform::FileOperations& files, const NotedSource& source) {
    std::optional<platform::FileIdentity> now = files.RegularFileIdentity(source.path, platform::Links::DoNotFollow);
    return now && now->SameContent(source.identity);
}

bool IsGone(const FileSystemError& failure) { return failure.code() == std::errc::no_such_file_or_directory; }

}  // namespace

bool JoinWorker::DeleteFiles(const std::vector<NotedSource>& sources) const {
    Console::WriteLine(Line(RunLine::Deleting));
    bool allDeleted = true;
    try {
        for (const NotedSource& source : sources) {
            if (source.otherName && !StillAnotherName(Files(), source)) continue;
            Console::WriteLine(Line(RunLine::CleanUpEntry, {ConsoleText::Path(source.path)}));
            // Set aside under a name of the tool's first, so that what is
            // compared is what is removed.
            const std::string aside = source.path + std::string(kDeletingSuffix);
            try {
                Files().MoveNoReplace(source.path, aside);
            } catch (const FileSystemError& failure) {
                if (IsGone(failure)) continue;  // already gone is no failure
                throw;
            }
            if (!StillTheJoinedFile(Files(), source, aside)) {
                allDeleted = false;
                continue;
            }
            try {
                std::ignore = Files().RemoveFile(aside);  // false: taken away meanwhile
            } catch (const FileSystemError& failure) {
                // What may not be deleted stays under its own name, and the
                // report names it there.
                bool putBack = true;
                try {
                    Files().MoveNoReplace(aside, source.path);
                } catch (const FileSystemError&) {
                    putBack = false;
                }
                if (!putBack) throw;  // the report names where it is
                throw FileSystemError(failure.code().value(), platform::FileSystemOperation::Delete, {source.path});
            }
        }
        Console::WriteLine(Line(RunLine::Deleted));
        return allDeleted;
    } catch (const FileSystemError& failure) {
        Console::WriteLine(Line(RunLine::DeleteFailed, {failure.FullReportText()}));
        return false;
    }
}

bool JoinWorker::RenameFiles(const std::vector<NotedSource>& sources) const {
    Console::WriteLine(Line(RunLine::Renaming));
    bool allRenamed = true;
    try {
        for (const NotedSource& source : sources) {
            if (source.otherName && !StillAnotherName(Files(), source)) continue;
            Console::WriteLine(Line(RunLine::CleanUpEntry, {ConsoleText::Path(source.path)}));
            const std::string old = source.path + std::string(kKeptSuffix);
            Files().MoveNoReplace(source.path, old);
            if (!StillTheJoinedFile(Files(), source, old)) allRenamed = false;
        }
        Console::WriteLine(Line(RunLine::Renamed));
        return allRenamed;
    } catch (const FileSystemError& failure) {
        Console::WriteLine(Line(RunLine::RenameFailed, {failure.FullReportText()}));
        return false;
    }
}

}  // namespace vorlimb
