#include "transcoder/transcoder_reports.h"

#include <array>

namespace vorlimb {

namespace {

constexpr std::array<std::string_view, 5> kIncompleteReports = {
    "Impossible to open '",         // a listed source is missing or unreadable
    "No space left on device",      // the output's folder is full
    "Error writing trailer",        // the output's end could not be written
    "Error closing file",           // nor could its last bytes be flushed
    "[q] command received",         // a q on the shared standard input
};

}  // namespace

bool IsCodecProblem(std::string_view line) { return line.find(kCodecProblemText) != std::string_view::npos; }

bool IsIncompleteJoinReport(std::string_view line, std::string_view listFilePath) {
    for (std::string_view report : kIncompleteReports) {
        if (line.find(report) != std::string_view::npos) return true;
    }
    // The transcoder names the failing input, the list, before the error
    // that made it stop reading ("<list>: Invalid data found ...").
    return !listFilePath.empty() && line.size() > listFilePath.size() + 1 && line.substr(0, listFilePath.size()) == listFilePath &&
           line.substr(listFilePath.size(), 2) == ": ";
}

std::optional<std::int64_t> SummaryPayloadBytes(std::string_view line) {
    if (line.find("muxing overhead:") == std::string_view::npos) return std::nullopt;
    std::int64_t total = 0;
    for (std::string_view key : {"video:", "audio:", "subtitle:", "other streams:"}) {
        size_t at = line.find(key);
        if (at == std::string_view::npos) return std::nullopt;
        std::string_view value = line.substr(at + key.size());
        std::int64_t kib = 0;
        size_t digits = 0;
        while (digits < value.size() && digits < 15 && value[digits] >= '0' && value[digits] <= '9') {
            kib = kib * 10 + (value[digits] - '0');
            ++digits;
        }
        if (digits == 0 || value.substr(digits, 2) != "kB") return std::nullopt;
        total += kib * 1024;
    }
    return total;
}

}  // namespace vorlimb
