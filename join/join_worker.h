#pragma once
// The one object of a run: its settings, and the operations of the run,
// which hand each piece of work to the subsystem that does it. It declares
// what a run calls and nothing else: the entry point asks for the
// transcoder's check, the search of the inputs beside it, and JoinAsync;
// JoinAsync and the join of each group (join_run.h) call the rest. All
// its members are defined in join_worker.cpp.
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "catalogue/discovery.h"
#include "catalogue/recording_time.h"
#include "join/source_check.h"
#include "media/media_header.h"
#include "platform/file_operations.h"
#include "platform/path.h"
#include "transcoder/combine_outcome.h"

namespace vorlimb {

/// Joins `sources` in order into `output`; when it did not, no output is
/// left and the outcome says why.
using CombineFunction = std::function<CombineOutcome(const std::vector<std::string>& sources, const std::string& output,
                                                     bool allowAudioTranscode)>;

/// What the media readers state of each of `paths`, in their order.
using HeaderFunction = std::function<std::vector<media::MediaHeader>(const std::vector<std::string>& paths)>;

/// What the search of a run's inputs found, input by input up to one whose
/// search failed, held until the run shows it.
struct InputsFound {
    struct Input {
        PathList paths;
        std::vector<std::string> setAside;  ///< names a stopped deletion left
    };
    std::vector<Input> inputs;
    std::exception_ptr failure;  ///< raised by the run, after the inputs before it
};

class JoinWorker {
public:
    /// The run's seams: `files` makes its file-system calls (the system's, or
    /// a test's that fail where it chooses); `combine`, when given, joins in
    /// place of the transcoder, and `readHeaders` reads the sources' headers
    /// in place of the media readers (a test's stand-ins).
    explicit JoinWorker(platform::FileOperations& files = platform::FileOperations::System(),
                        CombineFunction combine = nullptr, HeaderFunction readHeaders = nullptr)
        : files_(&files), combine_(std::move(combine)), readHeaders_(std::move(readHeaders)) {}

    // Settings, in the order the help text introduces them.
    std::string NameFormat;           ///< -f; output name template without extension
    std::string OutputDirectory;      ///< -o; folder receiving the joined files
    std::string FileType = "mkv";     ///< -t; "mkv" or "mp4"
    std::vector<std::string> Inputs;  ///< bare arguments, in order
    bool IsWindows = platform::kIsWindows;
    bool GroupByMonth = false;         ///< -gm
    bool DeleteSources = false;        ///< -d
    bool ForceAudioTranscode = false;  ///< set by the first codec-problem retry
    bool Verbose = false;              ///< -v

    // Transcoder.
    /// The transcoder's program name on this platform.
    std::string FfmpegCmd() const;
    /// True when the transcoder can be started and answers.
    [[nodiscard]] bool CheckFfmpegAsync() const;
    /// Joins `sources` in order into `output` (with the transcoder, or the
    /// stand-in the worker was given); when it did not, no output is left
    /// and the outcome says why, for the caller to write its lines. After a
    /// codec problem, the first in the run, it writes the failed attempt's
    /// lines and the warning and joins once more with the audio re-encoded.
    /// The output is made in `outputFolder` when given: its folder as the
    /// run holds it. `record`, when given, is the output's record of what it
    /// holds (media/day_record.h); `headers`, when given, are the sources'
    /// headers as read already, in their order. An output that may not be
    /// made ends the process (ProcessStop) after its line.
    [[nodiscard]] CombineOutcome CombineAsync(const std::vector<std::string>& sources, const std::string& output,
                                              bool allowAudioTranscode,
                                              const platform::HeldFolder* outputFolder = nullptr,
                                              const std::optional<std::string>& record = std::nullopt,
                                              const std::vector<media::MediaHeader>* headers = nullptr);

    // Catalogue.
    std::string GetTargetPathName(GroupKey key) const;
    /// One input's files; the ".mp4" names a stopped deletion left aside
    /// are added to `setAside`. An unfinished list once `stop` is requested.
    PathList ExpandInput(const std::string& input, std::vector<std::string>& setAside,
                         const std::stop_token& stop = {}) const;
    RecordingList CollectRecordings(PathList paths) const;
    std::vector<RecordingGroup> GroupRecordings(RecordingList recordings) const;

    // Join run.
    /// Expands every input in order. It shows nothing, changes nothing and
    /// raises nothing (a failure is kept for the run), so that it can run
    /// while the transcoder's check answers; once `stop` is requested it
    /// ends at the next folder with what it has.
    [[nodiscard]] InputsFound SearchInputs(const std::stop_token& stop = {}) const;
    /// The whole run after start-up on what SearchInputs found: every group
    /// joined, one after another.
    void JoinAsync(InputsFound found);
    /// The same, with a search of its own.
    void JoinAsync();
    /// Deletes the sources in order; false, after its failure line, at the
    /// first that cannot be deleted. A file that is no longer the one noted
    /// keeps its name, with a line; the result is then false too.
    [[nodiscard]] bool DeleteFiles(const std::vector<NotedSource>& sources) const;
    /// Gives each source the suffix ".old"; false, after its failure line,
    /// at the first that cannot be renamed. A file that is no longer the one
    /// noted keeps its name, as with DeleteFiles.
    [[nodiscard]] bool RenameFiles(const std::vector<NotedSource>& sources) const;

    platform::FileOperations& Files() const { return *files_; }
    /// The headers of `paths`, in their order, as the media readers (or the
    /// stand-in the worker was given) state them.
    std::vector<media::MediaHeader> ReadHeaders(const std::vector<std::string>& paths) const;

private:
    platform::FileOperations* files_;
    CombineFunction combine_;
    HeaderFunction readHeaders_;
};

}  // namespace vorlimb
