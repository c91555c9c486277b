// One join through MergeInvocation, as the join run makes it, for the
// timing script bench/pump_cost:
//   merge_bench_driver [--force] [-v] OUTPUT SOURCE...    one join
//   merge_bench_driver --check [--output JOINED] SOURCE...
//                                   the input checks alone, and with --output
//                                   those of the joined file after them,
//                                   printing their seconds
#include <chrono>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "transcoder/ffmpeg_command.h"
#include "transcoder/merge_invocation.h"
#include "verify/join_check.h"

using namespace vorlimb;

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool force = false;
    bool verbose = false;
    bool checkOnly = false;
    std::string joined;
    while (!args.empty() && args[0].rfind("-", 0) == 0) {
        if (args[0] == "--force") force = true;
        if (args[0] == "-v") verbose = true;
        if (args[0] == "--check") checkOnly = true;
        if (args[0] == "--output" && args.size() > 1) {
            args.erase(args.begin());
            joined = args[0];
        }
        args.erase(args.begin());
    }
    if (checkOnly) {
        auto start = std::chrono::steady_clock::now();
        verify::JoinCheck check(args);
        bool failed = check.Refusal().has_value();
        if (!joined.empty()) {
            std::optional<std::int64_t> size = platform::FileSize(joined);
            failed = failed || !size || check.Shortfall(joined, *size, std::nullopt).has_value();
        }
        std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        std::cout << spent.count() << "\n";
        return failed ? 1 : 0;
    }
    if (args.size() < 2) {
        std::cerr << "usage: merge_bench_driver [--force] [-v] OUTPUT SOURCE... | --check SOURCE...\n";
        return 2;
    }
    std::vector<std::string> sources(args.begin() + 1, args.end());
    MergeInvocation merge(FfmpegCmd(false), "mkv", verbose, force);
    return merge.CombineAsync(sources, args[0], true) ? 0 : 1;
}
