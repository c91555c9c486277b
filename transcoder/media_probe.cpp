/*
 * Finds media durations in two stages. ReadDurations takes what the container headers give and
 * passes only the remaining paths to ProbeDurations, which runs the transcoder on batches of
 * inputs and hands its error text to ParseProbedDurations. Results are matched to files by
 * position alone, so each stage returns one entry per path, empty where no duration was found.
 */
#include "transcoder/media_probe.h"

#include <algorithm>
#include <charconv>
#include <tuple>

#include "platform/files.h"
#include "platform/path.h"
#include "platform/process.h"
#include "transcoder/container_duration.h"

namespace vorlimb {

namespace {

// Every input holds a file open in the transcoder: stay far below the
// usual limit of open files.
constexpr size_t kInputsPerRun = 50;

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// On success the number is cut from the front of the view; on failure, which includes a value too
// large for long, the view is untouched. A minus sign is accepted, so a caller using the result as
// an index checks its range.
std::optional<long> ReadNumber(std::string_view& text) {
    long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return value;
}

bool Skip(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

// "HH:MM:SS.cc" followed by anything; none for "N/A" or anything else.
std::optional<double> ParseClock(std::string_view text) {
    std::optional<long> hours = ReadNumber(text);
    if (!hours || !Skip(text, ':')) return std::nullopt;
    std::optional<long> minutes = ReadNumber(text);
    if (!minutes || !Skip(text, ':')) return std::nullopt;
    std::optional<long> seconds = ReadNumber(text);
    if (!seconds) return std::nullopt;
    double fraction = 0;
    if (Skip(text, '.')) {
        // Each digit weighs a tenth of the one before: "00:01:02.50" gives 0 + 60 + 2 + 0.5 = 62.5
        // seconds.
        double scale = 0.1;
        while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
            fraction += (text.front() - '0') * scale;
            scale /= 10;
            text.remove_prefix(1);
        }
    }
    return static_cast<double>(*hours) * 3600 + static_cast<double>(*minutes) * 60 + static_cast<double>(*seconds) +
           fraction;
}

}  // namespace

std::vector<std::optional<double>> ParseProbedDurations(std::string_view text, size_t count) {
    std::vector<std::optional<double>> durations(count);
    std::optional<size_t> input;
    while (!text.empty()) {
        size_t end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (StartsWith(line, "Input #")) {
            std::string_view rest = line.substr(7);
            std::optional<long> index = ReadNumber(rest);
            // A header with an unusable index clears input, so that the Duration line after it is
            // not credited to the previous file. With count 2, "Input #1, mov" selects entry 1 and
            // "Input #2, mov" selects none.
            input = index && *index >= 0 && static_cast<size_t>(*index) < count && StartsWith(rest, ", ")
                        ? std::optional<size_t>(static_cast<size_t>(*index))
                        : std::nullopt;
        } else if (input && StartsWith(line, "  Duration: ")) {
            durations[*input] = ParseClock(line.substr(12));
            input.reset();  // only the first Duration line belongs to the input
        }
    }
    return durations;
}

std::vector<std::optional<double>> ProbeDurations(const std::string& program, const std::vector<std::string>& paths) {
    std::vector<std::optional<double>> durations;
    for (size_t first = 0; first < paths.size(); first += kInputsPerRun) {
        // 120 paths make runs of 50, 50 and 20. The transcoder counts inputs from 0 in each run,
        // so every run is parsed on its own and appended, which keeps the results in path order.
        size_t count = std::min(kInputsPerRun, paths.size() - first);
        std::vector<std::string> args{"-hide_banner", "-nostdin"};
        for (size_t i = first; i < first + count; ++i) {
            args.push_back("-i");
            args.push_back(platform::MakeAbsoluteNormalised(paths[i]));
        }
        platform::ChildProcess child = platform::ChildProcess::Start(program, args);
        // The output is drained before the wait: a child blocked on a full pipe would never exit.
        platform::ChildProcess::Output output = child.ReadOutputToEnd();
        std::ignore = child.Wait();  // always 1: there is no output to write
        std::vector<std::optional<double>> part = ParseProbedDurations(output.err, count);
        durations.insert(durations.end(), part.begin(), part.end());
    }
    return durations;
}

std::vector<std::optional<double>> ReadDurations(const std::string& program, const std::vector<std::string>& paths) {
    std::vector<std::optional<double>> durations;
    std::vector<size_t> unknown;
    for (size_t i = 0; i < paths.size(); ++i) {
        durations.push_back(ReadContainerDuration(paths[i]));
        if (!durations.back()) unknown.push_back(i);
    }
    if (unknown.empty()) return durations;
    std::vector<std::string> rest;
    for (size_t i : unknown) rest.push_back(paths[i]);
    std::vector<std::optional<double>> probed = ProbeDurations(program, rest);
    // probed[k] belongs to the path at unknown[k]: with unknown holding 1 and 4, probed[1] fills
    // durations[4].
    for (size_t k = 0; k < unknown.size(); ++k) durations[unknown[k]] = probed[k];
    return durations;
}

}  // namespace vorlimb
