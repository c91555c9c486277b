#include "transcoder/merge_invocation.h"

#include <exception>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "media/day_record.h"
#include "media/media_header.h"
#include "media/record_writer.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/write_back.h"
#include "transcoder/concat_list.h"
#include "transcoder/line_splitter.h"
#include "transcoder/output_pump.h"
#include "verify/join_check.h"

namespace vorlimb {

using platform::ChildProcess;

namespace {

// The transcoder names a source by its listed path, and its lines reach us
// decoded as UTF-8: the source it means, as the caller gave it, so that a
// name in another charset is known by its bytes; the name as read when no
// source lists as it.
std::string NamedSource(const std::string& named, const std::vector<std::string>& sources) {
    for (const std::string& source : sources) {
        if (DecodeUtf8Lossy(platform::MakeAbsoluteNormalised(source)) == named) return source;
    }
    return named;
}

// The four jobs of one attempt, each on its own thread: the readers of
// standard output and standard error, the waiter and the printer. Returns
// the child's exit status once all four have ended; a job's failure is
// raised after that.
int RunJobs(CombineRunState& state, ChildProcess& child, bool verbose, PumpConsole& console) {
    std::exception_ptr failures[4];
    int status = -1;
    auto job = [&failures](int index, auto work) {
        return [&failures, index, work] {
            try {
                work();
            } catch (...) {
                failures[index] = std::current_exception();
            }
        };
    };
    std::thread threads[4];
    int started = 0;
    try {
        threads[0] = std::thread(job(0, [&] { HandleStreamAsync(state, child, ChildProcess::Stream::Output); }));
        ++started;
        threads[1] = std::thread(job(1, [&] { HandleStreamAsync(state, child, ChildProcess::Stream::Error); }));
        ++started;
        threads[2] = std::thread(job(2, [&] { status = child.Wait(); }));
        ++started;
        threads[3] =
            std::thread(job(3, [&] { PrintMessagesAsync(state.ActiveReaders, state.MessageQueue, verbose, console); }));
        ++started;
    } catch (...) {
        // Without its waiter the child may still be stopped safely; the
        // readers then see their streams end.
        if (started < 3) child.Kill();
        for (int i = 0; i < started; ++i) threads[i].join();
        throw;
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
    return status;
}

// The output made new and held for the transcoder; none when it may not be
// made there.
std::optional<platform::HeldFile> CreateOutput(platform::FileOperations& files, const platform::HeldFolder& folder,
                                               const std::string& name) {
    try {
        return files.CreateHeldFile(folder, name);
    } catch (const platform::FileSystemError&) {
        return std::nullopt;
    }
}

// The output's folder, held; none where it cannot be held, as no output may
// be made there.
std::optional<platform::HeldFolder> HoldOutputFolder(platform::FileOperations& files, const std::string& folder) {
    try {
        return files.HoldFolder(folder, "");
    } catch (const platform::FileSystemError&) {
        return std::nullopt;
    }
}

CombineOutcome Failed(CombineFault fault, std::string input = {}, platform::ConsoleText detail = {}) {
    return CombineOutcome{false, false, {CombineFinding{fault, std::move(input), std::move(detail)}}};
}

// Gives the finished output its record; false when a write failed. An
// output whose layout leaves no place for one stays without.
bool WriteRecord(const platform::HeldFile& file, const std::string& record) {
    try {
        // Read from the held file itself: its name may lead elsewhere now.
        const platform::ReadableFile written = file.Reader();
        const media::FileSource source(written);
        // No length stated, no record: one could not be checked later.
        std::optional<double> seconds = media::MediaHeaderOf(source).seconds;
        if (!seconds) return true;
        std::optional<std::vector<media::ByteEdit>> edits =
            media::RecordEdits(source, media::StampedRecord(record, *seconds));
        for (const media::ByteEdit& edit : edits.value_or(std::vector<media::ByteEdit>{}))
            file.WriteAt(static_cast<std::int64_t>(edit.offset), edit.bytes);
        return true;
    } catch (const platform::FileSystemError&) {
        return false;
    }
}

}  // namespace

CombineOutcome MergeInvocation::CombineAsync(const std::vector<std::string>& sources, const std::string& output,
                                             bool allowAudioTranscode, const std::optional<std::string>& record,
                                             const std::vector<media::MediaHeader>* headers) {
    // A line break would end a list line early and could add a directive.
    if (std::optional<std::string> path = FindUnlistablePath(sources)) {
        return Failed(CombineFault::PathWithLineBreak, *path);
    }

    // Inputs that a copy would write under another's stream parameters lose
    // frames or samples: refused before anything is written.
    verify::JoinCheck check = headers != nullptr && headers->size() == sources.size()
                                  ? verify::JoinCheck(sources, *headers)
                                  : verify::JoinCheck(sources);
    if (std::optional<platform::ConsoleText> refusal = check.Refusal()) {
        return Failed(CombineFault::StreamsRefused, {}, *refusal);
    }
    return Attempt(sources, output, allowAudioTranscode, record, check);
}

CombineOutcome MergeInvocation::Attempt(const std::vector<std::string>& sources, const std::string& output,
                                        bool allowAudioTranscode, const std::optional<std::string>& record,
                                        const verify::JoinCheck& check) {
    platform::RemovedOnInterrupt list(
        [&sources] { return platform::CreateTempFile("vorlimb-concat-", ConcatListText(sources)); });
    const std::string& listPath = list.Path();
    CombineRunState state(listPath);

    // The transcoder writes into this very file, made in the folder as it
    // was checked: a link or file put under the name later, or a folder put
    // in its place, is never written through.
    std::optional<platform::HeldFolder> ownFolder;
    if (outputFolder_ == nullptr) {
        ownFolder = HoldOutputFolder(*files_, platform::ParentFolder(output));
        if (!ownFolder) return Failed(CombineFault::OutputNotCreatable, output);
    }
    const platform::HeldFolder& folder = outputFolder_ != nullptr ? *outputFolder_ : *ownFolder;
    const std::string name(platform::FileName(output));
    std::optional<platform::HeldFile> file = CreateOutput(*files_, folder, name);
    if (!file) return Failed(CombineFault::OutputNotCreatable, output);
    // Where nobody else can add a name to the folder, the transcoder makes
    // the output by its name, as any program in its place can (a wrapper
    // that starts the real one passes on no descriptors); the probe's file
    // goes first, so that it is never asked to overwrite one. Elsewhere it
    // writes into the held file, which no name put there later can reach.
    const bool byName = !folder.OthersCanAddEntries();
    if (byName) {
        file.reset();
        std::ignore = files_->RemoveFile(folder, name);  // false: gone already
    }

    std::string audioCodec = allowAudioTranscode && forceAudioTranscode_ ? "aac" : "copy";
    std::string container = fileType_ == "mkv" ? "matroska" : fileType_;
    std::vector<std::string> args{"-safe", "0",    "-f",   "concat",   "-i", listPath,
                                  "-c:v",  "copy", "-c:a", audioCodec, "-f", container};
    if (byName) {
        args.push_back(output);
    } else {
        // The held file exists already: the transcoder must not ask to overwrite it.
        args.insert(args.end(), {"-y", file->ChildPath()});
    }

    std::optional<std::string> program = platform::FindProgram(ffmpegCmd_);
    if (!program) throw std::runtime_error("找不到转码程序 " + ffmpegCmd_);
    // A join opens and closes every source in turn: without a kept heap the
    // transcoder gives memory back and faults it in again for each one, and
    // its peak over a long list is left to chance.
    ChildProcess child =
        ChildProcess::Start(*program, args, platform::ChildHeap::KeepForReuse, byName ? -1 : file->Handle());
    PumpConsole console;
    int status = 0;
    {
        // A day's file may be gigabytes: written out while the transcoder
        // writes it, the flush before the clean-up has little left to do.
        std::optional<platform::GrowingFileWriteBack> writeBack;
        if (byName) {
            writeBack.emplace(folder, name);
        } else {
            writeBack.emplace(*file);
        }
        status = RunJobs(state, child, verbose_, console);
    }
    std::ignore = files_->RemoveFile(listPath);  // false: already gone
    bool recorded = true;
    if (status == 0 && record) {
        if (byName) {
            try {
                recorded = WriteRecord(folder.OpenFile(name), *record);
            } catch (const platform::FileSystemError&) {
                recorded = false;
            }
        } else {
            recorded = WriteRecord(*file, *record);
        }
    }

    // What the transcoder wrote must be what the name leads to now.
    CombineOutcome outcome;
    std::optional<platform::FileIdentity> named = files_->RegularFileIdentity(folder, name);
    std::optional<platform::FileIdentity> written = byName ? named : file->Identity();
    // By name there is nothing else the name could lead to; an output
    // missing there is only short.
    const bool replaced = !byName && (!written || !named || *written != *named);
    if (replaced && status == 0) outcome.findings.push_back({CombineFault::WorkReplaced, output, {}});
    const std::int64_t size = written ? written->size : 0;
    const std::vector<IncompleteJoinReport> reports = state.IncompleteJoinReasons();
    if (!recorded) outcome.findings.push_back({CombineFault::TrailerNotWritten, {}, {}});
    outcome.joined = status == 0 && !replaced && size > 0 && reports.empty() && recorded;
    if (outcome.joined) {
        // The transcoder's reports may be worded otherwise in other
        // versions: the output must also hold what it says it wrote, and be
        // as long as its sources.
        std::int64_t payload = state.SummaryPayloadBytes.load();
        if (std::optional<std::string> shortfall =
                check.Shortfall(output, size, payload >= 0 ? std::optional<std::int64_t>(payload) : std::nullopt)) {
            outcome.findings.push_back({CombineFault::Shortfall, {}, *shortfall});
            outcome.joined = false;
        }
    }
    if (outcome.joined) return outcome;

    // A read error names only the list: the source it stopped in is told
    // by where the output ends and which file is cut short.
    std::optional<size_t> stoppedIn;
    for (const IncompleteJoinReport& report : reports) {
        if (report.fault == CombineFault::SourceReadError && !stoppedIn && !replaced && size > 0)
            stoppedIn = check.InputStoppedIn(verify::JoinCheck::OutputSeconds(output));
    }
    for (const IncompleteJoinReport& report : reports) {
        std::string input;
        if (!report.source.empty()) input = NamedSource(report.source, sources);
        if (report.fault == CombineFault::SourceReadError && stoppedIn) input = sources[*stoppedIn];
        outcome.findings.push_back({report.fault, std::move(input), report.detail});
    }
    // Windows lets nobody remove the file while it is held.
    file.reset();
    std::ignore = files_->RemoveFile(folder, name);  // false: the transcoder left none
    outcome.codecProblem = state.CodecErrorSeen.load();
    return outcome;
}

}  // namespace vorlimb
