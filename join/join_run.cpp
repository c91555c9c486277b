#include "join/join_run.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>

#include "join/combine_lines.h"
#include "join/join_worker.h"
#include "join/recording_entries.h"
#include "join/run_lines.h"
#include "join/source_check.h"
#include "join/source_rebuild.h"
#include "join/source_verdicts.h"
#include "media/segment_rebuild.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/folder_lock.h"
#include "platform/held_folder.h"
#include "platform/path.h"

namespace vorlimb {
namespace {

using platform::Console;
using platform::ConsoleText;
using platform::FileIdentity;
using platform::FileOperations;
using platform::FileSystemError;
using platform::HeldFolder;
using platform::Links;

ConsoleText Path(const std::string& path) { return ConsoleText::Path(path); }

// One working file of a group's join, after ccache's AtomicFile: every step
// says what becomes of it (it takes the target's name, is removed, or stays
// on purpose), and a step that says nothing, a forgotten branch, has it
// removed. Only a failure the run does not handle passes with it kept: that
// ends the run, and the next run's probe empties it. It lies in the
// target's folder as the run holds it.
class WorkingFile {
public:
    WorkingFile(FileOperations& files, const HeldFolder& folder, std::string path)
        : files_(files), folder_(folder), path_(std::move(path)), name_(platform::FileName(path_)),
          failuresBefore_(std::uncaught_exceptions()) {}
    WorkingFile(const WorkingFile&) = delete;
    WorkingFile& operator=(const WorkingFile&) = delete;
    ~WorkingFile() {
        if (settled_ || std::uncaught_exceptions() > failuresBefore_) return;
        try {
            std::ignore = files_.RemoveFile(folder_, name_);  // false: nothing was left
        } catch (const FileSystemError&) {
            // Nothing is left to tell it to; the next run's probe empties it.
        }
    }

    const std::string& Path() const { return path_; }
    /// Its name in the target's folder.
    const std::string& Name() const { return name_; }
    /// Removes it now; a failure to do so is raised.
    void Discard() {
        settled_ = true;
        std::ignore = files_.RemoveFile(folder_, name_);  // false: nothing was left
    }
    /// It has taken the target's name.
    void Commit() { settled_ = true; }
    /// It stays on purpose; the caller says why.
    void Keep() { settled_ = true; }

private:
    FileOperations& files_;
    const HeldFolder& folder_;
    std::string path_;
    std::string name_;
    int failuresBefore_;
    bool settled_ = false;
};

// A working file the target no longer needs: one that cannot be removed is
// named, and the next run's probe empties it.
void DiscardOrSay(WorkingFile& work) {
    try {
        work.Discard();
    } catch (const FileSystemError& failure) {
        Console::WriteLine(Line(RunLine::WorkNotRemoved, {failure.FullReportText()}));
    }
}

// The sources may go only once the output they went into survives a power
// cut; false (after saying why) when the flush failed.
bool FlushToDisk(FileOperations& files, const HeldFolder& folder, const std::string& name) {
    try {
        files.SyncFileAndFolder(folder, name);
        return true;
    } catch (const FileSystemError& failure) {
        Console::WriteLine(Line(RunLine::NotFlushed, {failure.FullReportText()}));
        return false;
    }
}

// The file under the path's name in the held folder, when the path still
// leads to that very file; none when not (another file under the name, or
// another folder put in the held one's place).
std::optional<FileIdentity> IdentityThere(FileOperations& files, const HeldFolder& folder, const std::string& path) {
    std::optional<FileIdentity> there = files.RegularFileIdentity(folder, std::string(platform::FileName(path)));
    std::optional<FileIdentity> named = files.RegularFileIdentity(path, Links::DoNotFollow);
    if (!there || !named || *there != *named) return std::nullopt;
    return there;
}

// Before a joined file takes the target's name: the sources must still be
// as they were when the join began (a camera still writing one, or one
// replaced, would be cleaned up with footage the output lacks), and the
// working file must be the one that was judged complete. False, after one
// line, when not; a changed source takes the working file with it.
bool StillAsJoined(FileOperations& files, const HeldFolder& folder, const std::vector<NotedSource>& sources,
                   WorkingFile& work, const std::optional<FileIdentity>& joined) {
    if (std::optional<std::string> changed = FindChangedSource(sources, files)) {
        Console::WriteLine(Line(RunLine::SourceChanged, {Path(*changed)}));
        work.Discard();
        return false;
    }
    std::optional<FileIdentity> now = IdentityThere(files, folder, work.Path());
    if (!joined || !now || *now != *joined) {
        Console::WriteLine(Line(RunLine::WorkReplaced, {Path(work.Path())}));
        work.Keep();  // another's file under the name now: not the run's to remove
        return false;
    }
    return true;
}

// After the move: where others may write the folder, another file could
// have taken the working name between the check and the move, or another
// folder the target folder's name, so that the target's path no longer
// leads to what was joined. The sources then stay.
bool ArrivedAsJoined(FileOperations& files, const HeldFolder& folder, const std::string& target,
                     const std::optional<FileIdentity>& joined) {
    std::optional<FileIdentity> now = IdentityThere(files, folder, target);
    if (joined && now && now->SameContent(*joined)) return true;
    Console::WriteLine(Line(RunLine::WorkReplaced, {Path(target)}));
    return false;
}

// The group as the run shows it before it does anything.
void ShowListing(const std::string& target, const std::vector<std::string>& list) {
    Console::WriteLine(Line(RunLine::FirstJoinTarget, {Path(target)}));
    Console::WriteLine(Line(RunLine::Contains, {std::to_string(list.size())}));
    for (size_t i = 0; i < list.size(); ++i) {
        Console::WriteLine(Line(RunLine::ListEntry, {FormatListPosition(i + 1), Path(list[i])}));
    }
}

// The target's folder as the run holds it, and its lock.
struct OutputFolder {
    HeldFolder folder;
    platform::FolderLock lock;
};

// Who may write the folder, for a line: its owner and the others.
std::string WritersText(const platform::FolderWriters& writers) {
    std::string text = writers.owner;
    for (const std::string& other : writers.others) text += "、" + other;
    return text;
}

// A day is written only into a folder whose entries no other user may
// remove or replace (another's folder, or one that others may write and
// that is not sticky): after the clean-up that user could delete the only
// copy. Nor into one this user may not write, which fails that day alone.
std::optional<Finding> FindUntrustedFolder(const HeldFolder& folder) {
    const platform::FolderWriters writers = folder.Writers();
    if (!writers.ownerTrusted || (!writers.others.empty() && !writers.sticky)) {
        return Finding{folder.Path(), SourceFault::OutputFolderShared, WritersText(writers)};
    }
    if (!writers.thisUser) return Finding{folder.Path(), SourceFault::OutputFolderNotWritable, WritersText(writers)};
    return std::nullopt;
}

// The target's folder, made where missing, held and locked for this run;
// none, after one line, when it cannot be had.
std::optional<OutputFolder> TakeOutputFolder(const JoinWorker& worker, GroupKey key, const std::string& folder) {
    try {
        worker.Files().CreateDirectories(folder);
    } catch (const FileSystemError& failure) {
        Console::WriteLine(Line(RunLine::FolderNotCreated, {std::to_string(key), failure.Message()}));
        return std::nullopt;
    }

    // A link on the way down that another user put there would have this
    // run write, and clean up after, wherever that user chose.
    if (std::optional<std::string> link = platform::FindLinkOthersCouldPlant(worker.OutputDirectory, folder)) {
        Console::WriteLine(Line(RunLine::FolderLinkOthersCouldPlant, {Path(*link)}));
        return std::nullopt;
    }

    // From here on the run acts in the folder it checked, whatever is put
    // under its name meanwhile, and the lock is that folder's.
    std::optional<HeldFolder> held;
    try {
        held.emplace(worker.Files().HoldFolder(folder, worker.OutputDirectory));
    } catch (const FileSystemError& failure) {
        // A folder that may be written but not read: another user's run
        // may hold its lock, which this user cannot take.
        if (failure.code() != std::errc::permission_denied) throw;
        Console::WriteLine(Line(RunLine::CannotLockFolder, {Path(folder)}));
        return std::nullopt;
    }

    if (std::optional<Finding> untrusted = FindUntrustedFolder(*held)) {
        Console::WriteLine(LineOf(*untrusted));
        return std::nullopt;
    }

    // From the probe of the working file to the last source cleaned up, no
    // other run may write here: it would empty or take this run's working
    // file, or join the same sources a second time.
    platform::FolderLock lock = platform::FolderLock::TryTake(*held);
    if (lock.GetState() == platform::FolderLock::State::Busy) {
        Console::WriteLine(Line(RunLine::WaitingForOtherRun, {Path(folder)}));
        lock = platform::FolderLock::Take(*held, platform::kLockWaitLimit);
    }
    switch (lock.GetState()) {
        case platform::FolderLock::State::Held: break;
        case platform::FolderLock::State::Busy:
            static_assert(platform::kLockWaitLimit == std::chrono::minutes(10), "the line names the limit");
            Console::WriteLine(LineOf(
                {folder, SourceFault::LockHeldTooLong, lock.Holder().empty() ? std::string("未知") : lock.Holder()}));
            return std::nullopt;
        case platform::FolderLock::State::NotOwn:
            Console::WriteLine(
                LineOf({held->PathOf(platform::kFolderLockFileName), SourceFault::LockNotOwn, lock.Holder()}));
            return std::nullopt;
        case platform::FolderLock::State::Unsupported:
            Console::WriteLine(Line(RunLine::CannotLockFolder, {Path(folder)}));
            return std::nullopt;
    }
    return OutputFolder{std::move(*held), std::move(lock)};
}

// The sources the clean-up acts on: those joined now and those the target
// holds already; both must stay as noted until it does.
std::vector<NotedSource> Settled(const NotedSources& noted) {
    std::vector<NotedSource> settled = noted.sources;
    settled.insert(settled.end(), noted.inTarget.begin(), noted.inTarget.end());
    return settled;
}

// The names the run writes in the target's folder. The target must be free
// or a regular file, which the second join reads; the working names must
// not be folders, which the probe cannot clear (a link, FIFO or device
// there is removed by it, never followed). In a folder others may add to,
// each must be free or this user's own. The finding names the entry, what
// it is and its owner.
std::optional<Finding> FindTakenName(const HeldFolder& folder, const std::string& target,
                                     const std::vector<std::string>& working) {
    const bool othersAdd = !folder.Writers().others.empty();
    std::vector<std::string> names{target};
    names.insert(names.end(), working.begin(), working.end());
    for (const std::string& name : names) {
        using Kind = platform::FolderEntry::Kind;
        const platform::FolderEntry entry = folder.EntryAt(name);
        const bool fits = entry.kind == Kind::None ||
                          ((name == target ? entry.kind == Kind::RegularFile : entry.kind != Kind::Folder) &&
                           (!othersAdd || entry.ownedByThisUser));
        if (!fits)
            return Finding{folder.PathOf(name), SourceFault::OutputNameTaken,
                           entry.KindText() + "，所有者：" + entry.owner};
    }
    return std::nullopt;
}

// Each source's header, read once for the file as it was noted: the
// judgement before the day's folder is made and the one under its lock
// share them.
class SourceHeaders {
public:
    explicit SourceHeaders(const JoinWorker& worker) : worker_(worker) {}

    std::vector<media::MediaHeader> Of(const std::vector<NotedSource>& sources) {
        std::vector<std::string> unread;
        std::vector<const NotedSource*> of;
        for (const NotedSource& source : sources) {
            auto at = read_.find(source.path);
            if (at != read_.end() && at->second.first == source.identity) continue;
            unread.push_back(source.path);
            of.push_back(&source);
        }
        std::vector<media::MediaHeader> fresh = worker_.ReadHeaders(unread);
        for (std::size_t i = 0; i < unread.size(); ++i)
            read_.insert_or_assign(unread[i], std::make_pair(of[i]->identity, std::move(fresh[i])));
        std::vector<media::MediaHeader> headers;
        headers.reserve(sources.size());
        for (const NotedSource& source : sources) headers.push_back(read_.at(source.path).second);
        return headers;
    }

private:
    const JoinWorker& worker_;
    std::map<std::string, std::pair<FileIdentity, media::MediaHeader>> read_;
};

// What the checks make of a group: the lines that say what becomes of each
// source left out, and the sources to join; none when the group is refused
// or nothing is left to join (the lines then say so).
struct Judgement {
    std::vector<ConsoleText> lines;
    std::optional<NotedSources> noted;
    /// Every source as it was noted, and those gone, before any verdict.
    std::vector<NotedSource> seen;
    std::vector<std::string> gone;
    /// A source whose streams no reader states may be rebuilt under the
    /// folder's lock, which this judgement did not try.
    bool mayRebuild = false;
};

// `forJoin` false: judged only to learn whether anything is left to join,
// before the day's folder (and so its file) exists.
Judgement CheckSources(const JoinWorker& worker, const RecordingGroup& group, const std::vector<std::string>& list,
                       const std::string& target, const std::vector<std::string>& outputs,
                       const NewestRecordings& newest, SourceHeaders& headers, bool forJoin,
                       const HeldFolder* folder = nullptr, RebuiltCopies* copies = nullptr) {
    FileOperations& files = worker.Files();
    NotedSources noted = NoteSources(list, files);
    GroupVerdicts verdicts(list);
    verdicts.Add(FindRepeatedFiles(group.list, list));
    for (const std::string& path : noted.leftOut) verdicts.Add({path, SourceFault::Gone, {}});
    verdicts.Add(FindSourcesAmongOutputs(noted.sources, outputs, files));
    verdicts.Add(FindStillWritten(noted.sources, newest, std::chrono::system_clock::now(), files));
    // A file joined is set aside under each of its names in the group.
    std::vector<NotedSource> cleanUp = noted.sources;
    for (NotedSource& other : FindOtherNames(noted.sources, group.list, files)) cleanUp.push_back(std::move(other));
    const std::string_view suffix = worker.DeleteSources ? kDeletingSuffix : kKeptSuffix;
    verdicts.Add(FindTakenCleanUpNames(noted.sources, cleanUp, suffix));
    // Sources that cannot be cleaned up (a folder mounted for reading) are
    // still joined once, into a new target; the next run finds the target
    // and sets them aside.
    const bool targetExists = files.IsExistingFile(target);
    if (targetExists) {
        verdicts.Add(FindFoldersWithoutCleanUp(cleanUp, files));
        const platform::CleanUp how = worker.DeleteSources ? platform::CleanUp::Delete : platform::CleanUp::Rename;
        verdicts.Add(FindFilesWithoutCleanUp(noted.sources, cleanUp, how, files));
    }
    // The target's record names what it holds, whatever stopped the
    // clean-up of an earlier run; without a record it is appended to as
    // before. Without a folder there is no record, but a recording reached
    // twice in the group is still joined once.
    if (!verdicts.Refused()) {
        noted.entries = EntriesOf(noted.sources);
        if (targetExists && forJoin) noted.targetRecord = ReadRecordOf(target);
        verdicts.Add(FindRecordedSources(noted, verdicts));
    }
    // Of the sources still to be joined, under the folder's lock: a copy is
    // rebuilt only of a file that would be joined, and stands in its place
    // for the checks of the footage.
    if (!verdicts.Refused() && folder != nullptr && copies != nullptr) {
        const std::vector<NotedSource> joining = verdicts.Joining(noted.sources);
        verdicts.Add(RebuildDamagedSources(joining, headers.Of(joining), target, files, *folder, *copies, noted));
    }
    // The footage last, of the sources still to be joined: they alone decide
    // the day's streams where the day has no file yet.
    const std::vector<NotedSource> judged = verdicts.Joining(noted.sources);
    std::optional<media::StreamLayouts> dayFile;
    if (targetExists) dayFile = std::move(worker.ReadHeaders({target}).front().streams);
    // Matroska sets time bases of its own; MP4 keeps those of the first
    // file joined into it.
    std::vector<Finding> footage = FindUnjoinableFootage(judged, headers.Of(judged), dayFile, worker.FileType != "mkv");
    // Only a file of media data whose index a cut took can be rebuilt.
    const bool unreadable = std::any_of(footage.begin(), footage.end(), [](const Finding& finding) {
        return finding.fault == SourceFault::StreamsUnreadable && media::LacksIndex(finding.path);
    });
    verdicts.Add(std::move(footage));

    Judgement judgement{verdicts.Lines(), std::nullopt, noted.sources, noted.leftOut,
                        copies == nullptr && !verdicts.Refused() && media::CanRebuild() && unreadable};
    if (verdicts.Refused()) return judgement;
    noted.inTarget = verdicts.InDayFile(noted.sources);
    noted.sources = verdicts.Joining(noted.sources);
    noted.cleanUp = CleanUpFor(Settled(noted), cleanUp);
    if (noted.sources.empty() && noted.inTarget.empty()) {
        judgement.lines.emplace_back(Line(RunLine::NothingToJoin));
        return judgement;
    }
    noted.headers = headers.Of(noted.sources);
    // A rebuilt source is joined, and checked, as its copy.
    for (size_t i = 0; i < noted.sources.size(); ++i) {
        if (auto copy = noted.rebuiltAs.find(noted.sources[i].path); copy != noted.rebuiltAs.end())
            noted.headers[i] = worker.ReadHeaders({copy->second}).front();
    }
    judgement.noted = std::move(noted);
    return judgement;
}

// Under the lock, the judgement made before the day's folder existed stands
// while every source is the file it was and the day still has no file:
// another run that joined or cleaned up any of them in between would have
// changed that.
bool StillAsJudged(FileOperations& files, const Judgement& early, const std::vector<std::string>& list,
                   const std::string& target) {
    if (files.IsExistingFile(target)) return false;
    NotedSources now = NoteSources(list, files);
    if (now.leftOut != early.gone || now.sources.size() != early.seen.size()) return false;
    for (std::size_t i = 0; i < now.sources.size(); ++i) {
        if (now.sources[i].path != early.seen[i].path || now.sources[i].identity != early.seen[i].identity)
            return false;
    }
    return true;
}

void Show(const std::vector<ConsoleText>& lines) {
    for (const ConsoleText& line : lines) Console::WriteLine(line);
}

// A failed join's one source at fault, when it is one of the noted sources:
// taken out of them (and out of the clean-up, with its file's other names),
// after the line that sets it aside. False when the outcome names none.
bool SetAsideSourceAtFault(const CombineOutcome& outcome, NotedSources& noted) {
    std::optional<std::string> culprit = outcome.SourceAtFault();
    if (!culprit) return false;
    // A rebuilt copy at fault sets its source aside.
    for (const auto& [source, copy] : noted.rebuiltAs) {
        if (copy == *culprit) culprit = source;
    }
    auto at = std::find_if(noted.sources.begin(), noted.sources.end(),
                           [&](const NotedSource& source) { return source.path == *culprit; });
    if (at == noted.sources.end()) return false;
    if (noted.headers.size() == noted.sources.size())
        noted.headers.erase(noted.headers.begin() + (at - noted.sources.begin()));
    const CombineFinding& found = outcome.findings.front();
    Console::WriteLine(
        LineOf(found.fault == CombineFault::SourceNotOpened
                   ? Finding{*culprit, SourceFault::NotOpened, {}}
                   : Finding{*culprit, SourceFault::Incomplete, "转码程序读取时出错：" + found.detail.Concatenated()}));
    noted.sources.erase(at);
    noted.cleanUp = CleanUpFor(Settled(noted), noted.cleanUp);
    return true;
}

// No target yet: the first working file takes its name. True when the
// target holds the group. Each new file is flushed before it takes the
// target's name, so that the name never points at a short file; the
// target's folder is flushed after.
bool PlaceAsTarget(FileOperations& files, const HeldFolder& folder, const NotedSources& noted, WorkingFile& first,
                   const std::optional<FileIdentity>& joined, const std::string& target) {
    if (!FlushToDisk(files, folder, first.Name())) {
        first.Discard();
        return false;
    }
    if (!StillAsJoined(files, folder, Settled(noted), first, joined)) return false;
    try {
        files.MoveNoReplace(folder, first.Name(), std::string(platform::FileName(target)));
    } catch (const platform::FileInUseError& held) {
        Console::WriteLine(Line(RunLine::HeldByAnotherProgram, {Path(held.HeldPath())}));
        first.Keep();  // as after a failed second join
        return false;
    }
    first.Commit();
    return ArrivedAsJoined(files, folder, target, joined);
}

// A target exists: a second join appends the first working file to it, and
// the result takes its place. True when the target holds the group.
bool AppendToTarget(JoinWorker& worker, const HeldFolder& folder, const NotedSources& noted, WorkingFile& first,
                    const std::optional<FileIdentity>& firstJoined, const std::string& target,
                    const std::string& secondWork) {
    FileOperations& files = worker.Files();
    Console::WriteLine(Line(RunLine::SecondJoin));
    if (CombineOutcome outcome = worker.CombineAsync({target, first.Path()}, secondWork, false, &folder,
                                                     RecordAfter(noted.targetRecord, noted));
        !outcome) {
        WriteFindingLines(outcome);
        Console::WriteLine(Line(RunLine::SecondJoinFailed));
        first.Keep();  // the target is as it was; the next run's probe empties it
        return false;
    }
    Console::WriteLine(Line(RunLine::SecondJoined));
    WorkingFile second(files, folder, secondWork);
    const std::optional<FileIdentity> secondJoined = files.RegularFileIdentity(folder, second.Name());
    if (!FlushToDisk(files, folder, second.Name())) {
        second.Discard();
        first.Keep();  // as after a failed second join
        return false;
    }
    if (!StillAsJoined(files, folder, Settled(noted), first, firstJoined)) {
        second.Discard();
        return false;
    }
    if (!StillAsJoined(files, folder, {}, second, secondJoined)) {
        first.Keep();  // as after a failed second join
        return false;
    }
    // One rename, so that a file stands under the target name throughout.
    // Where the two swap places, the day file as it was waits under the
    // working name until the target is known to hold the joined file.
    const std::string targetName(platform::FileName(target));
    bool swapped = false;
    try {
        swapped = files.MoveReplacing(folder, second.Name(), targetName);
    } catch (const platform::FileInUseError& held) {
        // The day file stays as it was; the next run joins the sources again.
        Console::WriteLine(Line(RunLine::HeldByAnotherProgram, {Path(held.HeldPath())}));
        try {
            second.Discard();
        } catch (const FileSystemError&) {
            // Held itself: the next run's probe empties it.
        }
        first.Keep();  // as after a failed second join
        return false;
    }
    second.Commit();
    if (!ArrivedAsJoined(files, folder, target, secondJoined)) {
        // Another file had taken the working name: the day file goes back.
        if (swapped) std::ignore = files.MoveReplacing(folder, second.Name(), targetName);  // swaps back
        first.Keep();  // the name holds another's file now; nothing of the run's is removed
        return false;
    }
    // The target holds the group now; stopping here would leave the
    // sources to be appended again. A working file left behind is
    // emptied by the next run's probe.
    DiscardOrSay(first);
    if (swapped) {
        WorkingFile replaced(files, folder, secondWork);  // the day file as it was, now within the target
        DiscardOrSay(replaced);
    }
    return true;
}

// The target holds the sources: once it is on disk they go as the run says.
void CleanUpSources(const JoinWorker& worker, const HeldFolder& folder, const NotedSources& noted,
                    const std::string& target) {
    // Kept under their names, the next run would append them a second time,
    // so a failed flush sets them aside under their ".old" names, in either
    // mode.
    if (!FlushToDisk(worker.Files(), folder, std::string(platform::FileName(target)))) {
        std::ignore = worker.RenameFiles(Settled(noted));  // false: it has said which one stayed
        return;
    }
    // false: the clean-up has said where it stopped, and the group is done.
    if (worker.DeleteSources) {
        // A rebuilt source may hold more than its copy did: it keeps its
        // bytes under its ".old" name. A run after a stop knows it only by
        // its lost index, as the day file's record names it like any other.
        std::vector<NotedSource> deleted, kept;
        for (const NotedSource& source : noted.cleanUp) {
            const bool rebuilt = noted.rebuiltAs.contains(source.path) || media::MayLackIndex(source.path);
            (rebuilt ? kept : deleted).push_back(source);
        }
        std::ignore = worker.DeleteFiles(deleted);  // false: it has said which one stayed
        if (!kept.empty()) std::ignore = worker.RenameFiles(kept);
    } else {
        std::ignore = worker.RenameFiles(noted.cleanUp);
    }
}

// Every source left is in the target already, so nothing is joined and no
// join's probe empties what a stopped run left under the working names.
// Such a file holds nothing that is not in a source or in the target: after
// a swap, the day file as it was, which the target holds. The clean-up goes
// ahead once the sources are still the files found there.
void CleanUpWithoutJoin(const JoinWorker& worker, const HeldFolder& folder, const NotedSources& noted,
                        const std::string& target, const std::vector<std::string>& working) {
    for (const std::string& path : working) {
        WorkingFile left(worker.Files(), folder, path);
        DiscardOrSay(left);
    }
    if (std::optional<std::string> changed = FindChangedSource(noted.inTarget, worker.Files())) {
        Console::WriteLine(Line(RunLine::SourceChanged, {Path(*changed)}));
        return;
    }
    CleanUpSources(worker, folder, noted, target);
}

}  // namespace

std::string ResolveTargetPath(const std::string& outputDirectory, const std::string& name) {
    return platform::IsAbsolutePath(name) ? name : platform::AppendPath(outputDirectory, name);
}

std::string FormatListPosition(size_t position) {
    std::string digits = std::to_string(position);
    return digits.size() < 5 ? std::string(5 - digits.size(), '0') + digits : digits;
}

void JoinGroup(JoinWorker& worker, const RecordingGroup& group, const NewestRecordings* newest) {
    const std::string target = ResolveTargetPath(worker.OutputDirectory, worker.GetTargetPathName(group.key));
    const std::string firstWork = target + ".tmp";
    const std::string secondWork = firstWork + ".swp";
    FileOperations& files = worker.Files();

    const std::vector<std::string> list = FirstOfEachFile(group.list, files);
    const std::vector<std::string> outputs{target, firstWork, secondWork};
    ShowListing(target, list);
    SourceHeaders headers(worker);
    // A day none of whose sources can join gets no folder: judged before it
    // is made, and under its lock again unless nothing has changed, as
    // another run may have been at work in it by then.
    const NewestRecordings ofGroup = newest != nullptr ? NewestRecordings{} : NewestOfEachFolder({group});
    const NewestRecordings& newestOfFolders = newest != nullptr ? *newest : ofGroup;
    const std::string folderPath = platform::ParentFolder(target);
    std::optional<Judgement> early;
    if (!platform::PathExists(folderPath)) {
        early = CheckSources(worker, group, list, target, outputs, newestOfFolders, headers, false);
        if (!early->noted && !early->mayRebuild) {
            Show(early->lines);
            return;
        }
    }
    const std::optional<OutputFolder> output = TakeOutputFolder(worker, group.key, folderPath);
    if (!output) return;
    const HeldFolder& folder = output->folder;
    if (std::optional<Finding> taken =
            FindTakenName(folder, std::string(platform::FileName(target)),
                          {std::string(platform::FileName(firstWork)), std::string(platform::FileName(secondWork))})) {
        Console::WriteLine(LineOf(*taken));
        return;
    }
    RebuiltCopies copies(files, folder);
    Judgement judged;
    if (early && !early->mayRebuild && StillAsJudged(files, *early, list, target)) {
        judged = std::move(*early);  // its entries too: the sources are as they were
    } else {
        judged = CheckSources(worker, group, list, target, outputs, newestOfFolders, headers, true, &folder, &copies);
    }
    Show(judged.lines);
    if (!judged.noted) return;
    NotedSources& noted = *judged.noted;

    if (noted.sources.empty()) {
        CleanUpWithoutJoin(worker, folder, noted, target, {firstWork, secondWork});
        return;
    }
    WorkingFile first(files, folder, firstWork);
    CombineOutcome outcome =
        worker.CombineAsync(JoinedPaths(noted), firstWork, true, &folder, RecordAfter({}, noted), &noted.headers);
    // A source that only the transcoder found damaged is left out, with its
    // line, and the rest joined once more; its entry goes out of the
    // record with it.
    if (!outcome && SetAsideSourceAtFault(outcome, noted)) {
        if (noted.sources.empty()) {
            copies.RemoveAll();
            first.Discard();
            if (noted.inTarget.empty()) {
                Console::WriteLine(Line(RunLine::NothingToJoin));
                return;
            }
            CleanUpWithoutJoin(worker, folder, noted, target, {secondWork});
            return;
        }
        outcome =
            worker.CombineAsync(JoinedPaths(noted), firstWork, true, &folder, RecordAfter({}, noted), &noted.headers);
    }
    // The copies are in the first working file now, or of no more use: gone
    // before any source is cleaned up, so that a stop after that leaves none.
    copies.RemoveAll();
    if (!outcome) {
        WriteFindingLines(outcome);
        Console::WriteLine(Line(RunLine::JoinFailed));
        first.Discard();
        return;
    }
    Console::WriteLine(Line(RunLine::Joined));
    const std::optional<FileIdentity> firstJoined = files.RegularFileIdentity(folder, first.Name());
    const bool placed = files.IsExistingFile(target)
                            ? AppendToTarget(worker, folder, noted, first, firstJoined, target, secondWork)
                            : PlaceAsTarget(files, folder, noted, first, firstJoined, target);
    if (placed) CleanUpSources(worker, folder, noted, target);
}

}  // namespace vorlimb
