// One join through MergeInvocation, as the join run makes it, for the
// timing script bench/pump_cost:
//   merge_bench_driver [--force] [-v] OUTPUT SOURCE...    one join
//   merge_bench_driver --check SOURCE...                  the input checks alone,
//                                                         printing their seconds
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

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
    while (!args.empty() && args[0].rfind("-", 0) == 0) {
        if (args[0] == "--force") force = true;
        if (args[0] == "-v") verbose = true;
        if (args[0] == "--check") checkOnly = true;
        args.erase(args.begin());
    }
    if (checkOnly) {
        auto start = std::chrono::steady_clock::now();
        bool refused = verify::JoinCheck(args).Refusal().has_value();
        std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        std::cout << spent.count() << "\n";
        return refused ? 1 : 0;
    }
    if (args.size() < 2) {
        std::cerr << "usage: merge_bench_driver [--force] [-v] OUTPUT SOURCE... | --check SOURCE...\n";
        return 2;
    }
    std::vector<std::string> sources(args.begin() + 1, args.end());
    MergeInvocation merge(FfmpegCmd(false), "mkv", verbose, force);
    return merge.CombineAsync(sources, args[0], true) ? 0 : 1;
}
