/*
 * Moves a child's output from its pipes to the console. HandleStreamAsync reads blocks of bytes,
 * cuts them into lines and passes these to QueueLines, which records its findings in
 * CombineRunState before queueing the text. PrintMessagesAsync takes the lines out again until a
 * summary is shown or the queue is empty with no reader active. The reader count ties the two
 * sides together: it starts at 2, so both readers must run for the printer to see the end.
 */
#include "transcoder/output_pump.h"

#include <array>
#include <exception>
#include <vector>

#include "platform/console.h"
#include "platform/path.h"
#include "platform/spin_wait.h"
#include "progress/progress_line.h"
#include "transcoder/line_splitter.h"
#include "transcoder/transcoder_reports.h"

namespace vorlimb {

void PumpConsole::WriteLine(std::string_view line) { platform::Console::WriteLine(line); }

// The namespace qualifier matters: the bare name would find this member first and call itself
// without end.
int PumpConsole::TryPrintProgress(std::string_view line, bool progressLineShown) {
    return vorlimb::TryPrintProgress(line, progressLineShown);
}

void PumpConsole::WriteLineEnd() { platform::Console::Write(platform::kLineEnd); }

void CombineRunState::AddIncompleteJoinReason(IncompleteJoinReport report) {
    std::lock_guard<std::mutex> lock(reasonsLock_);
    for (const IncompleteJoinReport& known : reasons_) {
        if (known == report) return;
    }
    reasons_.push_back(std::move(report));
}

bool CombineRunState::IncompleteJoinSeen() const {
    std::lock_guard<std::mutex> lock(reasonsLock_);
    return !reasons_.empty();
}

std::vector<IncompleteJoinReport> CombineRunState::IncompleteJoinReasons() const {
    std::lock_guard<std::mutex> lock(reasonsLock_);
    return reasons_;
}

namespace {

void QueueLines(CombineRunState& state, std::vector<std::string>& lines) {
    for (std::string& line : lines) {
        if (line.empty()) continue;
        // These tests come before the push, which moves the line away. Relaxed order is enough
        // because the attempt reads the results only after joining the reader threads.
        if (IsCodecProblem(line)) state.CodecErrorSeen.store(true, std::memory_order_relaxed);
        if (std::optional<IncompleteJoinReport> reason = IncompleteJoinReason(line, state.ListFilePath)) {
            state.AddIncompleteJoinReason(std::move(*reason));
        }
        if (std::optional<std::int64_t> payload = SummaryPayloadBytes(line)) {
            state.SummaryPayloadBytes.store(*payload, std::memory_order_relaxed);
        }
        state.MessageQueue.Push(std::move(line));
    }
    lines.clear();
}

// Subtracts the reader from ActiveReaders however the reader ends.
class ReaderDone {
public:
    explicit ReaderDone(std::atomic<std::int32_t>& activeReaders) : activeReaders_(activeReaders) {}
    ~ReaderDone() { activeReaders_.fetch_sub(1, std::memory_order_release); }
    ReaderDone(const ReaderDone&) = delete;
    ReaderDone& operator=(const ReaderDone&) = delete;

private:
    std::atomic<std::int32_t>& activeReaders_;
};

}  // namespace

void HandleStreamAsync(CombineRunState& state, const StreamRead& read) {
    // Declared first and so destroyed last: the count drops only after the final QueueLines, or
    // while an exception unwinds. The printer can therefore end even when a read fails.
    ReaderDone done(state.ActiveReaders);
    LineSplitter splitter;
    std::vector<std::string> lines;
    std::array<char, 4096> buffer{};
    for (;;) {
        size_t n = read(buffer.data(), buffer.size());
        if (n == 0) break;
        splitter.Feed(std::string_view(buffer.data(), n), lines);
        QueueLines(state, lines);
    }
    splitter.Finish(lines);
    QueueLines(state, lines);
}

void HandleStreamAsync(CombineRunState& state, platform::ChildProcess& process, platform::ChildProcess::Stream stream) {
    try {
        HandleStreamAsync(state, [&](char* buffer, size_t size) { return process.Read(stream, buffer, size); });
    } catch (...) {
        process.CloseStream(stream);
        throw;
    }
}

void PrintMessagesAsync(const std::atomic<std::int32_t>& activeReaders, MessageQueue& queue, bool verbose,
                        PumpConsole& console) {
    bool progressLineShown = false;
    for (;;) {
        // Read before taking: a 0 seen here means every line is queued, so
        // an empty queue after it is really the end.
        bool readersEnded = activeReaders.load(std::memory_order_acquire) <= 0;
        std::optional<std::string> line = queue.TryPop();
        if (line) {
            // Verbose lines skip the summary test, so this mode ends only once the readers have
            // ended and the queue is drained.
            if (verbose) {
                console.WriteLine(*line);
                continue;
            }
            int result = console.TryPrintProgress(*line, progressLineShown);
            if (result == kProgressWritten) progressLineShown = true;
            // Lines queued behind the summary stay unprinted, but the readers go on, and what they
            // find in later lines still reaches the shared state.
            if (result == kSummaryWritten) break;
            continue;
        }
        if (readersEnded) break;
        platform::SpinBriefly();
    }
    if (progressLineShown) console.WriteLineEnd();
}

}  // namespace vorlimb
