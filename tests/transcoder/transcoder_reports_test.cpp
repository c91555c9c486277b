// What the readers find in the transcoder's lines.
#include "transcoder/transcoder_reports.h"

#include <gtest/gtest.h>

namespace vorlimb {
namespace {

// The sum takes the video, audio, subtitle and other stream sizes in units of 1024 bytes: 99 + 35
// gives 137216. The muxing overhead adds nothing, whether it is a percentage or unknown.
TEST(SummaryPayloadBytes, AddsTheMediaSizesOfTheClosingSummary) {
    // A line that is no full summary must give nullopt rather than 0 or a partial sum: a progress
    // line despite its Lsize, an N/A size, or a line that ends after the audio.
    const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
        {"video:99kB audio:35kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: 1.845086%",
         (99 + 35) * 1024},
        {"[out#0/matroska @ 0x5603] video:3870kB audio:0kB subtitle:1kB other streams:2kB global headers:0kB "
         "muxing overhead: unknown",
         (3870 + 1 + 2) * 1024},
        {"frame=  100 fps=0.0 q=-1.0 Lsize=     136kB time=00:00:10.17 bitrate= 109.6kbits/s speed= 908x",
         std::nullopt},
        {"video:N/AkB audio:0kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: 0%", std::nullopt},
        {"video:99kB audio:35kB", std::nullopt},
    };
    for (const auto& [line, bytes] : cases) EXPECT_EQ(SummaryPayloadBytes(line), bytes) << line;
}

TEST(IncompleteJoinReason, NamesTheCauseAndTheSourceWhereTheReportNamesIt) {
    using Report = IncompleteJoinReport;
    // The list's path ties a message to this join's input: the same error text after /tmp/other
    // gives no report.
    const std::string list = "/tmp/vorlimb-concat-abc";
    // The apostrophe in it's.mp4 shows that the source's name runs to the last quote, not the next
    // one.
    const std::pair<std::string, std::optional<Report>> cases[] = {
        {"[concat @ 0x55] Impossible to open '/data/cam/it's.mp4'",
         Report{CombineFault::SourceNotOpened, "/data/cam/it's.mp4", ""}},
        {"[matroska @ 0x1] Error writing trailer of out.mkv: No space left on device",
         Report{CombineFault::DiskFull, "", ""}},
        {"[q] command received. Exiting.", Report{CombineFault::StoppedByKey, "", ""}},
        {list + ": Invalid data found when processing input",
         Report{CombineFault::SourceReadError, "", "Invalid data found when processing input"}},
        // Passed on by the demuxer, read on after: the output's checks judge it.
        {list + ": corrupt input packet in stream 1", std::nullopt},
        {"/tmp/other: Invalid data found when processing input", std::nullopt},
        {"frame=  100 fps=0.0 q=-1.0 size=     136kB time=00:00:10.17", std::nullopt},
    };
    // Where nullopt is expected, a report of any fault fails the row.
    for (const auto& [line, report] : cases) EXPECT_EQ(IncompleteJoinReason(line, list), report) << line;
}

}  // namespace
}  // namespace vorlimb
