// The catalogue on an archive: "make TREE HOURS" writes a synthetic tree of
// two cameras' hour folders of 60 empty segments each (one camera per
// naming scheme) plus three files per folder that must be dropped; "run
// INPUT [-gm]" expands, collects and groups it and prints the counts, the
// time of each step and the peak memory.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalogue/discovery.h"

namespace {

using Clock = std::chrono::steady_clock;

// Creates an empty file, or empties an existing one. A failure ends the program, since an
// incomplete tree would falsify the counts.
void Touch(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fclose(file);
}

void MakeDir(const std::string& path) {
    std::error_code error;
    // The call returns false both on failure and when the folder already exists; only the first
    // sets the error code, which tells the messages apart. It creates one level only, so TREE must
    // exist beforehand and must not yet hold cam1 or cam2.
    if (!std::filesystem::create_directory(path, error)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error ? error.message().c_str() : "exists");
        std::exit(1);
    }
}

// Fourteen digits in UTC, so the names are the same whatever the machine's time zone.
std::string Stamp(std::time_t t) {
    const std::tm* utc = std::gmtime(&t);  // one thread only
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", utc);
    return text;
}

int Make(const std::string& tree, long hours) {
    const std::time_t first = 1672531200;  // 2023-01-01 00:00:00 UTC
    MakeDir(tree + "/cam1");
    MakeDir(tree + "/cam2");
    for (long hour = 0; hour < hours; ++hour) {
        // Even hours go to cam1 and odd ones to cam2, and each pair shares a clock hour: hours 4
        // and 5 both start 2 * 3600 seconds after the first, in folders named 2023010102.
        const bool stampScheme = hour % 2 == 1;
        const std::time_t start = first + (hour / 2) * 3600;
        const std::string folder = tree + (stampScheme ? "/cam2/" : "/cam1/") + Stamp(start).substr(0, 10);
        MakeDir(folder);
        for (int minute = 0; minute < 60; ++minute) {
            const std::time_t t = start + minute * 60;
            std::string name;
            if (stampScheme) {
                // Start and end stamps one minute apart: minute 5 of hour 1 gives
                // 20230101000500_20230101000600.
                name = Stamp(t) + "_" + Stamp(t + 60);
            } else {
                char text[48];
                // Minute and epoch seconds: minute 5 of hour 0 gives 05M00S_1672531500.
                std::snprintf(text, sizeof text, "%02dM00S_%lld", minute, static_cast<long long>(t));
                name = text;
            }
            Touch(folder + "/" + name + ".mp4");
            // The walk drops the first two by their endings. The clip ends in .mp4, so it is found
            // and has to be dropped by CollectRecordings for its name: each folder adds 61 to
            // found and should add 60 to recordings.
            if (minute == 0) {
                Touch(folder + "/" + name + ".jpg");
                Touch(folder + "/" + name + ".mp4.old");
                Touch(folder + "/clip_" + std::to_string(hour) + ".mp4");
            }
        }
    }
    return 0;
}

// The process's peak resident size, as the kernel reports it (VmHWM, kB).
double PeakMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The number starts after the six characters of the label; strtod skips the blanks before
        // it and stops at the unit. 153600 kB gives 150.
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return 0.0;
}

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

int Run(const std::string& input, bool byMonth) {
    const auto t0 = Clock::now();
    vorlimb::PathList found = vorlimb::ExpandInput(input);
    // Counted now, because the list is moved into the next step, which consumes it.
    const std::size_t foundCount = found.size();
    const auto t1 = Clock::now();
    // The kernel's figure is a high-water mark that does not fall when memory is freed, so each
    // later reading includes the peaks of the steps before it.
    const double expandPeak = PeakMegabytes();
    vorlimb::RecordingList recordings = vorlimb::CollectRecordings(std::move(found));
    const std::size_t recordingCount = recordings.size();
    const auto t2 = Clock::now();
    const double collectPeak = PeakMegabytes();
    std::vector<vorlimb::RecordingGroup> groups = vorlimb::GroupRecordings(std::move(recordings), byMonth);
    const auto t3 = Clock::now();
    // Summed after the last clock reading, so this pass is not part of the printed times.
    std::size_t pathBytes = 0;
    for (const vorlimb::RecordingGroup& group : groups) {
        for (const std::string& path : group.list) pathBytes += path.size();
    }
    std::printf("found=%zu recordings=%zu groups=%zu mean_path=%.1fB\n", foundCount, recordingCount, groups.size(),
                recordingCount ? static_cast<double>(pathBytes) / static_cast<double>(recordingCount) : 0.0);
    std::printf("expand=%.3fs collect=%.3fs group=%.3fs total=%.3fs\n", Seconds(t0, t1), Seconds(t1, t2),
                Seconds(t2, t3), Seconds(t0, t3));
    std::printf("peak_rss_mb after expand=%.1f collect=%.1f group=%.1f\n", expandPeak, collectPeak, PeakMegabytes());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    // atol yields 0 for text that is no number, which makes the two camera folders and nothing in
    // them.
    if (mode == "make" && argc == 4) return Make(argv[2], std::atol(argv[3]));
    if (mode == "run" && (argc == 3 || argc == 4)) return Run(argv[2], argc == 4 && std::string(argv[3]) == "-gm");
    std::fprintf(stderr, "usage: %s make TREE HOURS | run INPUT [-gm]\n", argv[0]);
    return 2;
}
