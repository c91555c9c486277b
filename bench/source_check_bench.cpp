// The guards a group's join runs under, alone, for bench/join_day.sh:
//   source_check_bench [--each] TARGET SOURCE...
// takes the lock on TARGET's folder and makes every check of the sources
// that the join run makes (each file once, noted, not an output, no taken
// .old name, none still written, folder and file cleanable, the footage
// judged from the headers, unchanged),
// and prints the seconds they took; with --each, the seconds of each check
// on a line of its own first.
#include <chrono>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "join/source_check.h"
#include "media/media_reader.h"
#include "platform/folder_lock.h"
#include "platform/path.h"

using namespace vorlimb;

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool each = !args.empty() && args[0] == "--each";
    if (each) args.erase(args.begin());
    if (args.size() < 2) {
        std::cerr << "usage: source_check_bench [--each] TARGET SOURCE...\n";
        return 2;
    }
    const std::string target = args[0];
    const std::vector<std::string> paths(args.begin() + 1, args.end());
    platform::FileOperations& files = platform::FileOperations::System();
    bool refused = false;
    NotedSources noted;
    std::vector<std::string> first;
    const auto start = std::chrono::steady_clock::now();
    auto step = [&, last = start](const char* what, const std::function<bool()>& check) mutable {
        refused = check() || refused;
        const auto now = std::chrono::steady_clock::now();
        if (each) std::cout << "  " << what << ": " << std::chrono::duration<double>(now - last).count() << " s\n";
        last = now;
    };
    platform::FolderLock lock = platform::FolderLock::TryTake(platform::ParentFolder(target));
    step("lock", [&] { return lock.GetState() != platform::FolderLock::State::Held; });
    step("each file once", [&] { return (first = FirstOfEachFile(paths, files)).empty(); });
    step("noted", [&] { return !(noted = NoteSources(first, files)).leftOut.empty(); });
    step("still written", [&] {
        const NewestRecordings newest = NewestOfEachFolder({RecordingGroup{0, first}});
        return !FindStillWritten(noted.sources, newest, std::chrono::system_clock::now(), files).empty();
    });
    step("not an output", [&] {
        return !FindSourcesAmongOutputs(noted.sources, {target, target + ".tmp", target + ".tmp.swp"}, files).empty();
    });
    step("no taken .old name", [&] { return !FindTakenCleanUpNames(noted.sources, noted.sources).empty(); });
    step("folder cleanable", [&] { return !FindFoldersWithoutCleanUp(noted.sources, files).empty(); });
    step("file cleanable", [&] {
        return !FindFilesWithoutCleanUp(noted.sources, noted.sources, platform::CleanUp::Rename, files).empty();
    });
    step("footage judged", [&] {
        return !FindUnjoinableFootage(noted.sources, media::ReadHeadersOrLibav(PathsOf(noted.sources)), std::nullopt,
                                      false)
                    .empty();
    });
    step("unchanged", [&] { return FindChangedSource(noted.sources, files).has_value(); });
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    std::cout << spent.count() << "\n";
    return refused ? 1 : 0;
}
