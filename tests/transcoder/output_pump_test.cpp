// The readers and the printer of one attempt, in-process and on real
// threads (also run under ThreadSanitizer).
#include "transcoder/output_pump.h"

#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace vorlimb {
namespace {

// Hands out the given pieces one read at a time, then the end.
StreamRead Reads(std::vector<std::string> pieces) {
    // Position and pieces sit behind shared pointers, so copies of the returned function go on
    // from the same place instead of starting again.
    auto next = std::make_shared<size_t>(0);
    auto all = std::make_shared<std::vector<std::string>>(std::move(pieces));
    return [next, all](char* buffer, size_t size) -> size_t {
        // A return of 0 means the end of the stream, so an empty piece in the list would end it
        // early.
        if (*next == all->size()) return 0;
        std::string& piece = (*all)[(*next)++];
        // A piece is handed out whole and never split, so it has to fit into the reader's buffer.
        EXPECT_LE(piece.size(), size);
        std::copy(piece.begin(), piece.end(), buffer);
        return piece.size();
    };
}

// Takes lines until the queue is empty at that moment. It gives the full set only after the
// readers have returned; while one still runs, an empty queue need not be the end.
std::vector<std::string> Drain(MessageQueue& queue) {
    std::vector<std::string> lines;
    while (std::optional<std::string> line = queue.TryPop()) lines.push_back(*line);
    return lines;
}

// What the printer did, in order: "line:<text>", "progress:<text>:<shown>",
// "end".
class RecordingConsole : public PumpConsole {
public:
    // Lines starting with "P" count as status lines, "S" as the summary.
    void WriteLine(std::string_view line) override { events.push_back("line:" + std::string(line)); }
    // The return value steers the printer: 1 for a status line that now stands open, 2 for the
    // summary, 0 for a line that was not shown. The flag passed in is recorded so that tests can
    // see whether the printer believed a progress line was open.
    int TryPrintProgress(std::string_view line, bool progressLineShown) override {
        events.push_back("progress:" + std::string(line) + ":" + (progressLineShown ? "1" : "0"));
        if (!line.empty() && line[0] == 'P') return 1;
        if (!line.empty() && line[0] == 'S') return 2;
        return 0;
    }
    void WriteLineEnd() override { events.push_back("end"); }

    // Has no lock: one printer thread fills it, and tests read it after that thread was joined or
    // on the same thread.
    std::vector<std::string> events;
};

// The CR that ends the first piece and the CR LF that opens the second yield no blank line, and
// `last` is queued at the end of the stream without a line end.
TEST(HandleStreamAsync, QueuesNonEmptyLinesAndCountsItselfOut) {
    CombineRunState state;
    HandleStreamAsync(state, Reads({"Input #0\r\n\r\nframe=1\r", "\r\nframe=2\r\r", "last"}));
    EXPECT_EQ(Drain(state.MessageQueue), (std::vector<std::string>{"Input #0", "frame=1", "frame=2", "last"}));
    // The counter starts at 2, one for each stream of the child, so one finished reader leaves 1.
    EXPECT_EQ(state.ActiveReaders.load(), 1);
    EXPECT_FALSE(state.CodecErrorSeen.load());
    EXPECT_FALSE(state.IncompleteJoinSeen());
}

TEST(HandleStreamAsync, AStreamWithoutTextOnlyCountsItselfOut) {
    CombineRunState state;
    HandleStreamAsync(state, Reads({}));
    EXPECT_TRUE(Drain(state.MessageQueue).empty());
    EXPECT_EQ(state.ActiveReaders.load(), 1);
}

// The full phrase in its exact case is needed; a shortened one does not count. The line is queued
// in any case, so spotting it takes nothing away from the printer.
TEST(HandleStreamAsync, SpotsTheCodecProblemCaseSensitively) {
    const std::pair<std::string, bool> cases[] = {
        {"[mp4 @ 0x55] Could not find tag for codec pcm_alaw in stream #1, codec not currently supported in container",
         true},
        {"codec not currently supported in container", true},
        {"CODEC NOT CURRENTLY SUPPORTED IN CONTAINER", false},
        {"codec not currently supported", false},
    };
    for (const auto& [line, seen] : cases) {
        CombineRunState state;
        HandleStreamAsync(state, Reads({"before\n" + line + "\nafter\n"}));
        EXPECT_EQ(state.CodecErrorSeen.load(), seen) << line;
        EXPECT_EQ(Drain(state.MessageQueue), (std::vector<std::string>{"before", line, "after"}));
    }
}

// A report on the list file counts only if the line starts with the list path followed directly by
// a colon. The path inside the Input line, or a longer name that merely begins like it, is no
// report.
TEST(HandleStreamAsync, SpotsTheReportsOfAnIncompleteJoin) {
    const std::string list = "/tmp/vorlimb-concat-Ab12Cd";
    const std::pair<std::string, bool> cases[] = {
        {"[concat @ 0x5647c2d03900] Impossible to open '/data/00M10S_1700000000.mp4'", true},
        {list + ": Invalid data found when processing input", true},
        {list + ": No such file or directory", true},
        {"Error writing trailer of /out/05.mkv.tmp: No space left on device", true},
        {"Error closing file /out/05.mkv.tmp: No space left on device", true},
        {"[q] command received. Exiting.", true},
        {"Input #0, concat, from '" + list + "':", false},
        {list + "x: no", false},
        {"frame=  100 fps=0.0 q=-1.0 Lsize=     136kB time=00:00:10.17 bitrate= 109.6kbits/s speed= 908x", false},
        {"Press [q] to stop, [?] for help", false},
        {"[matroska @ 0x5603] Non-monotonous DTS in output stream 0:1; previous: 6048, current: 6000; changing to 6048. "
         "This may result in incorrect timestamps in the output file.",
         false},
    };
    for (const auto& [line, seen] : cases) {
        // Each case gets a fresh state, so that a report found in one cannot show up in the next.
        CombineRunState state(list);
        HandleStreamAsync(state, Reads({line + "\r\n"}));
        EXPECT_EQ(state.IncompleteJoinSeen(), seen) << line;
        EXPECT_EQ(Drain(state.MessageQueue), std::vector<std::string>{line});
    }
}

// Without the count going down on this path, the printer would wait for a reader that has already
// gone.
TEST(HandleStreamAsync, AReadFailureStillCountsTheReaderOut) {
    CombineRunState state;
    int calls = 0;
    StreamRead failing = [&calls](char* buffer, size_t) -> size_t {
        if (++calls == 1) {
            // The six bytes hold one complete line and the start of another. `one` is queued
            // before the failure, while the unfinished `tw` is dropped.
            std::copy_n("one\ntw", 6, buffer);
            return 6;
        }
        throw std::runtime_error("read failed");
    };
    EXPECT_THROW(HandleStreamAsync(state, failing), std::runtime_error);
    EXPECT_EQ(state.ActiveReaders.load(), 1);
    EXPECT_EQ(Drain(state.MessageQueue), std::vector<std::string>{"one"});
}

// The order between the two streams is left open, as it depends on the threads; within a stream it
// must hold.
TEST(PrintMessagesAsync, VerboseShowsEveryLineOfBothReadersOnceAndInStreamOrder) {
    // Two readers and the printer run at the same time, as in an attempt.
    constexpr int kLines = 3000;
    std::vector<std::string> out, err;
    for (int i = 0; i < kLines; ++i) {
        // Every third line ends with a bare CR and the others with LF, while the other stream uses
        // CR LF, so all three endings pass through at once.
        out.push_back("out " + std::to_string(i) + (i % 3 == 0 ? "\r" : "\n"));
        err.push_back("err " + std::to_string(i) + "\r\n");
    }
    CombineRunState state;
    RecordingConsole console;
    std::thread outReader([&] { HandleStreamAsync(state, Reads(out)); });
    std::thread errReader([&] { HandleStreamAsync(state, Reads(err)); });
    std::thread printer([&] { PrintMessagesAsync(state.ActiveReaders, state.MessageQueue, true, console); });
    // All three threads are joined before the checks, because `console.events` is not guarded
    // against a printer that is still writing.
    outReader.join();
    errReader.join();
    printer.join();

    EXPECT_EQ(state.ActiveReaders.load(), 0);
    // Exactly one event per line. Together with the running numbers below, this rules out lost,
    // repeated and invented lines.
    ASSERT_EQ(console.events.size(), 2u * kLines);
    int nextOut = 0, nextErr = 0;
    for (const std::string& event : console.events) {
        if (event.rfind("line:out ", 0) == 0) {
            // The number rises with each event of the stream, so the first gap, repeat or swap
            // shows up as a mismatch. Events that are not from stdout are all held against the
            // next stderr line.
            EXPECT_EQ(event, "line:out " + std::to_string(nextOut++));
        } else {
            EXPECT_EQ(event, "line:err " + std::to_string(nextErr++));
        }
    }
    EXPECT_EQ(nextOut, kLines);
    EXPECT_EQ(nextErr, kLines);
}

// Both readers finish on this thread first, so the counter is already 0 when the printer starts.
// It must empty the queue before it stops and not go by the counter alone.
TEST(PrintMessagesAsync, ShowsEverythingWhenTheReadersEndedBeforeItTookALine) {
    CombineRunState state;
    HandleStreamAsync(state, Reads({"e1\ne2\n", "e3"}));
    HandleStreamAsync(state, Reads({"o1\r\n"}));
    RecordingConsole console;
    PrintMessagesAsync(state.ActiveReaders, state.MessageQueue, true, console);
    EXPECT_EQ(console.events, (std::vector<std::string>{"line:e1", "line:e2", "line:e3", "line:o1"}));
}

TEST(PrintMessagesAsync, ProgressModeClosesAProgressLineAndStopsAtTheSummary) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::string> events;
    };
    // In the second case x returns 0 and leaves the flag at 0, P1 returns 1 and sets it for P2,
    // and S returns 2, which closes the open line and ends the printer with two lines still
    // queued. In the last case y does not clear the flag, so the end of the readers closes the
    // line.
    const Case cases[] = {
        {"plain lines only: no line end",
         {"Input #0", "Stream mapping:"},
         {"progress:Input #0:0", "progress:Stream mapping::0"}},
        {"progress then summary: one line end, nothing after the summary",
         {"x", "P1", "P2", "S video:1kB", "after summary", "P3"},
         {"progress:x:0", "progress:P1:0", "progress:P2:1", "progress:S video:1kB:1", "end"}},
        {"summary without progress: no line end", {"S video:1kB", "P1"}, {"progress:S video:1kB:0"}},
        {"progress and the readers end: one line end", {"P1", "y"}, {"progress:P1:0", "progress:y:1", "end"}},
    };
    for (const Case& c : cases) {
        CombineRunState state;
        std::string text;
        for (const std::string& line : c.lines) text += line + "\r";
        HandleStreamAsync(state, Reads({text}));
        // The empty second stream brings the counter to 0; with one reader still counted, the
        // printer would go on waiting for lines.
        HandleStreamAsync(state, Reads({}));
        RecordingConsole console;
        PrintMessagesAsync(state.ActiveReaders, state.MessageQueue, false, console);
        EXPECT_EQ(console.events, c.events) << c.name;
    }
}

// The summary does not stop the printer in this mode: `after` is still shown, and no line end is
// added.
TEST(PrintMessagesAsync, VerboseNeverCallsTheProgressRenderer) {
    CombineRunState state;
    HandleStreamAsync(state, Reads({"P1\nS video:1kB\nafter\n"}));
    HandleStreamAsync(state, Reads({}));
    RecordingConsole console;
    PrintMessagesAsync(state.ActiveReaders, state.MessageQueue, true, console);
    EXPECT_EQ(console.events, (std::vector<std::string>{"line:P1", "line:S video:1kB", "line:after"}));
}

}  // namespace
}  // namespace vorlimb
