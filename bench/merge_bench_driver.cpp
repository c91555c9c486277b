// One join through MergeInvocation, as the join run makes it, for the
// timing script bench/pump_cost:
//   merge_bench_driver [--force] [-v] OUTPUT SOURCE...    one join
//   merge_bench_driver --probe OUTPUT SOURCE...           the duration probe alone
#include <iostream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "transcoder/ffmpeg_command.h"
#include "transcoder/media_probe.h"
#include "transcoder/merge_invocation.h"

using namespace vorlimb;

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool force = false;
    bool verbose = false;
    bool probeOnly = false;
    while (!args.empty() && args[0].rfind("-", 0) == 0) {
        if (args[0] == "--force") force = true;
        if (args[0] == "-v") verbose = true;
        if (args[0] == "--probe") probeOnly = true;
        args.erase(args.begin());
    }
    if (args.size() < 2) {
        std::cerr << "usage: merge_bench_driver [--force] [-v] [--probe] OUTPUT SOURCE...\n";
        return 2;
    }
    std::vector<std::string> sources(args.begin() + 1, args.end());
    if (probeOnly) {
        std::optional<std::string> program = platform::FindProgram(FfmpegCmd(false));
        std::vector<std::optional<double>> durations = ReadDurations(program.value(), args);
        return durations.size() == args.size() ? 0 : 1;
    }
    MergeInvocation merge(FfmpegCmd(false), "mkv", verbose, force);
    return merge.CombineAsync(sources, args[0], true) ? 0 : 1;
}
