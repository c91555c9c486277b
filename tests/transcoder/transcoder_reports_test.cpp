// What the readers find in the transcoder's lines.
#include "transcoder/transcoder_reports.h"

#include <gtest/gtest.h>

namespace vorlimb {
namespace {

TEST(SummaryPayloadBytes, AddsTheMediaSizesOfTheClosingSummary) {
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

}  // namespace
}  // namespace vorlimb
