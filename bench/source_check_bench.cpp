// The guards a group's join runs under, alone, for bench/join_day.sh:
//   source_check_bench TARGET SOURCE...
// takes the lock on TARGET's folder and makes every check of the sources
// that the join run makes (each file once, noted, not an output, no taken
// .old name, none still written, folder and file cleanable, unchanged),
// and prints the seconds they took.
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "join/source_check.h"
#include "platform/folder_lock.h"
#include "platform/path.h"

using namespace vorlimb;

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 2) {
        std::cerr << "usage: source_check_bench TARGET SOURCE...\n";
        return 2;
    }
    const std::string target = args[0];
    const std::vector<std::string> paths(args.begin() + 1, args.end());
    auto start = std::chrono::steady_clock::now();
    platform::FolderLock lock = platform::FolderLock::TryTake(platform::ParentFolder(target));
    NotedSources noted =
        NoteSources(FirstOfEachFile(paths, platform::FileOperations::System()), platform::FileOperations::System());
    const bool stillWritten = !TakeStillWritten(noted, std::chrono::system_clock::now()).empty();
    bool refused = stillWritten ||
                   FindSourceAmongOutputs(noted.sources, {target, target + ".tmp", target + ".tmp.swp"},
                                          platform::FileOperations::System())
                       .has_value() ||
                   FindTakenOldName(noted.sources).has_value() ||
                   FindFolderWithoutCleanUp(noted.sources, platform::FileOperations::System()).has_value() ||
                   FindFileWithoutCleanUp(noted.sources, platform::CleanUp::Rename, platform::FileOperations::System())
                       .has_value() ||
                   FindChangedSource(noted.sources, platform::FileOperations::System()).has_value() ||
                   lock.GetState() != platform::FolderLock::State::Held;
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    std::cout << spent.count() << "\n";
    return refused || !noted.leftOut.empty() ? 1 : 0;
}
