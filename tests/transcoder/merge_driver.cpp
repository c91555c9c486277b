// Drives the worker's CombineAsync (MergeInvocation with the codec retry)
// from the command line as the join run would, writing the lines of a
// failed join as the run does, so that the tests can run joins end to end
// as a user's process:
//   merge_driver [-v] [-t TYPE] [--force] JOIN [+ JOIN]...
//   JOIN: [--copy] OUTPUT SOURCE...   (--copy: AllowAudioTranscode false)
// After each join it prints "result=<0|1> force=<0|1>".
#include <exception>
#include <string>
#include <vector>

#include "join/combine_lines.h"
#include "join/join_worker.h"
#include "platform/console.h"
#include "transcoder/process_stop.h"

using namespace vorlimb;

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool verbose = false;
    bool force = false;
    std::string fileType = "mkv";
    size_t i = 0;
    for (; i < args.size(); ++i) {
        if (args[i] == "-v") {
            verbose = true;
        } else if (args[i] == "--force") {
            force = true;
        } else if (args[i] == "-t" && i + 1 < args.size()) {
            fileType = args[++i];
        } else {
            break;
        }
    }
    try {
        JoinWorker worker;
        worker.IsWindows = false;
        worker.FileType = fileType;
        worker.Verbose = verbose;
        worker.ForceAudioTranscode = force;
        while (i < args.size()) {
            bool allowAudioTranscode = true;
            if (args[i] == "--copy") {
                allowAudioTranscode = false;
                ++i;
            }
            std::string output = args.at(i++);
            std::vector<std::string> sources;
            while (i < args.size() && args[i] != "+") sources.push_back(args[i++]);
            if (i < args.size()) ++i;
            CombineOutcome outcome = worker.CombineAsync(sources, output, allowAudioTranscode);
            WriteFindingLines(outcome);
            platform::Console::WriteLine("result=" + std::to_string(outcome.joined) +
                                         " force=" + std::to_string(worker.ForceAudioTranscode));
        }
        return 0;
    } catch (const ProcessStop& stop) {
        return stop.Status();
    } catch (const std::exception& failure) {
        platform::Console::WriteErrorLine(std::string("错误：") + failure.what());
        return 1;
    }
}
