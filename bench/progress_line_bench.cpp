// The cost of turning one line of ffmpeg's output into the progress text:
// the renderer runs for every line ffmpeg writes.
#include <benchmark/benchmark.h>

#include <string>

#include "progress/progress_line.h"
#include "textfmt/date_time_extension.h"
#include "textfmt/value_extension.h"

namespace {

// Times RenderProgress on one fixed line. The string lives outside the loop, so the calls share
// one buffer instead of each iteration constructing its own.
void Render(benchmark::State& state, const char* line, bool shown) {
    std::string text;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vorlimb::RenderProgress(line, shown, text));
        // Handing over the buffer's address as well keeps the compiler from discarding the text as
        // unused.
        benchmark::DoNotOptimize(text.data());
    }
    // One line per iteration, so the reported items per second are lines per second.
    state.SetItemsProcessed(state.iterations());
}

// The second argument names the case in the report; those after it are passed to Render behind the
// state.
BENCHMARK_CAPTURE(Render, progress_5_1,
                  "frame=   46 fps= 10 q=-1.0 size=      55kB time=00:00:04.76 bitrate=  94.2kbits/s speed=1.05x    ",
                  true);
// Differs from the case above in its KiB unit, the padded speed and the extra elapsed field.
BENCHMARK_CAPTURE(
    Render, progress_later_style,
    "frame=  250 fps=0.0 q=-1.0 size=    3880KiB time=00:00:09.92 bitrate=3204.1kbits/s speed= 163x elapsed=0:00:01.02    ",
    true);
// Without video the line starts at size=, with no frame, fps or q fields.
BENCHMARK_CAPTURE(Render, progress_audio_only, "size=      18kB time=00:00:05.28 bitrate=  27.8kbits/s speed=1.05x    ",
                  true);
BENCHMARK_CAPTURE(Render, summary_5_1,
                  "video:59kB audio:21kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: 2.248204%",
                  true);
// The same kind of totals as above, but behind a bracketed prefix and in KiB.
BENCHMARK_CAPTURE(
    Render, summary_tagged,
    "[out#0/matroska @ 0x55d0c0a2e040] video:3870KiB audio:0KiB subtitle:0KiB other streams:0KiB global headers:0KiB muxing overhead: 0.262519%",
    true);
// Neither progress nor totals, and the one case that passes false for `shown`.
BENCHMARK_CAPTURE(
    Render, not_status,
    "  Stream #0:0(und): Video: h264 (Constrained Baseline) (avc1 / 0x31637661), yuv420p(progressive), 160x120 [SAR 1:1 DAR 4:3], q=2-31, 80 kb/s, 10 fps, 10 tbr, 1k tbn",
    false);

// This and the next benchmark time a formatting helper alone, on one fixed value, with no line to
// parse.
void SizeDescription(benchmark::State& state) {
    double size = 3280998;
    for (auto _ : state) benchmark::DoNotOptimize(Pelnor::Extension::SkarvoValueExtension::ToSizeDescription(size, 1));
}
BENCHMARK(SizeDescription);

void FriendlyDisplayShort(benchmark::State& state) {
    Pelnor::Extension::Ticks duration{907'824'500'000};
    for (auto _ : state) {
        benchmark::DoNotOptimize(Pelnor::Extension::SkarvoDateTimeExtension::ToFriendlyDisplayShort(duration));
    }
}
BENCHMARK(FriendlyDisplayShort);

}  // namespace
