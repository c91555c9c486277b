#pragma once
// The output pump of one transcoder attempt: two readers that cut the
// child's standard output and standard error into lines and queue them, and
// one printer that shows them, raw (verbose) or as the live progress line.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "transcoder/message_queue.h"
#include "transcoder/transcoder_reports.h"

namespace vorlimb {

/// Where the printer's text goes: the console in the tool, a recorder in
/// the tests.
class PumpConsole {
public:
    virtual ~PumpConsole() = default;
    /// A raw line followed by a line end (verbose mode).
    virtual void WriteLine(std::string_view line);
    /// The progress line renderer: 0 not a status line, 1 progress written,
    /// 2 summary written.
    virtual int TryPrintProgress(std::string_view line, bool progressLineShown);
    /// One line end, closing a progress line.
    virtual void WriteLineEnd();
};

/// What the jobs of one attempt share. Made new for every attempt.
struct CombineRunState {
    explicit CombineRunState(std::string listFilePath = "") : ListFilePath(std::move(listFilePath)) {}

    vorlimb::MessageQueue MessageQueue;
    /// Readers still reading; each reader subtracts 1 once, after its last
    /// line is queued (release), and the printer reads it (acquire).
    std::atomic<std::int32_t> ActiveReaders{2};
    /// A reader saw the codec problem text.
    std::atomic<bool> CodecErrorSeen{false};
    /// A reader saw a report that the output does not hold every source.
    bool IncompleteJoinSeen() const;
    /// Those reports, each once, in the order seen.
    void AddIncompleteJoinReason(IncompleteJoinReport report);
    std::vector<IncompleteJoinReport> IncompleteJoinReasons() const;
    /// Media bytes the closing summary says were written; -1 until seen.
    std::atomic<std::int64_t> SummaryPayloadBytes{-1};
    /// The attempt's concat list: the transcoder's input errors begin with it.
    const std::string ListFilePath;

private:
    mutable std::mutex reasonsLock_;
    std::vector<IncompleteJoinReport> reasons_;
};

/// Reads the next bytes of a stream into the buffer; 0 at its end. May throw.
using StreamRead = std::function<size_t(char* buffer, size_t size)>;

/// Reads one stream to its end: every non-empty line is tested for the codec
/// problem, the incomplete-join reports and the closing summary, and queued. Subtracts 1 from
/// ActiveReaders at the end, also when a read fails (the failure is then
/// raised).
void HandleStreamAsync(CombineRunState& state, const StreamRead& read);

/// The same for one of the child's streams. After a read failure the stream
/// is closed, so that the child cannot hang on a pipe nobody reads.
void HandleStreamAsync(CombineRunState& state, platform::ChildProcess& process, platform::ChildProcess::Stream stream);

/// Shows the queued lines in order until the readers have ended and the
/// queue is empty, or at once after a summary. Spins briefly, never sleeps,
/// when the queue is empty.
void PrintMessagesAsync(const std::atomic<std::int32_t>& activeReaders, MessageQueue& queue, bool verbose,
                        PumpConsole& console);

}  // namespace vorlimb
