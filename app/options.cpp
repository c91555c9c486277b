/*
 * Fills the caller's worker from the argument list in one left-to-right pass that ends at the
 * first error.
 */
#include "app/options.h"

#include "join/run_lines.h"

namespace vorlimb {

std::optional<std::string> ApplyArguments(const std::vector<std::string>& args, JoinWorker& worker) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-o" || arg == "-f" || arg == "-t") {
            if (i + 1 >= args.size()) return Line(RunLine::MissingOptionValue, {arg}).Concatenated();
            // Stepping the index here keeps the value from being read again as an argument. It is
            // taken whatever it looks like: "-o -d" sets the directory to "-d".
            const std::string& value = args[++i];
            if (arg == "-o") {
                worker.OutputDirectory = value;
            } else if (arg == "-f") {
                worker.NameFormat = value;
            } else if (value == "mkv" || value == "mp4") {
                worker.FileType = value;
            } else {
                return Line(RunLine::BadFileType).Concatenated();
            }
        } else if (arg == "-d") {
            worker.DeleteSources = true;
        } else if (arg == "-gm") {
            worker.GroupByMonth = true;
        } else if (arg == "-v") {
            worker.Verbose = true;
        } else {
            // Inputs add up in the order given, while a repeated -o, -f or -t keeps its last
            // value.
            worker.Inputs.push_back(arg);
        }
    }
    return std::nullopt;
}

}  // namespace vorlimb
