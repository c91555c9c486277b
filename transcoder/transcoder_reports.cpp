#include "transcoder/transcoder_reports.h"

namespace vorlimb {

namespace {

struct Report {
    std::string_view text;
    CombineFault fault;
};

constexpr Report kIncompleteReports[] = {
    {"No space left on device", CombineFault::DiskFull},
    {"Error writing trailer", CombineFault::TrailerNotWritten},
    {"Error closing file", CombineFault::OutputNotClosed},
    {"[q] command received", CombineFault::StoppedByKey},
};

constexpr std::string_view kCannotOpen = "Impossible to open '";
// A packet the demuxer flagged and passed on (a lost MPEG-TS packet): the
// transcoder goes on reading.
constexpr std::string_view kCorruptPacket = "corrupt input packet";

}  // namespace

bool IsCodecProblem(std::string_view line) { return line.find(kCodecProblemText) != std::string_view::npos; }

std::optional<IncompleteJoinReport> IncompleteJoinReason(std::string_view line, std::string_view listFilePath) {
    // A listed source is missing, unreadable or damaged. The path stands
    // between quotes that are not escaped: it ends at the last one.
    if (size_t at = line.find(kCannotOpen); at != std::string_view::npos) {
        std::string_view path = line.substr(at + kCannotOpen.size());
        size_t end = path.rfind('\'');
        return IncompleteJoinReport{
            CombineFault::SourceNotOpened, std::string(end == std::string_view::npos ? path : path.substr(0, end)), {}};
    }
    for (const Report& report : kIncompleteReports) {
        if (line.find(report.text) != std::string_view::npos) return IncompleteJoinReport{report.fault, {}, {}};
    }
    // The transcoder names the failing input, the list, before the error
    // that made it stop reading ("<list>: Invalid data found ...").
    if (!listFilePath.empty() && line.size() >= listFilePath.size() + 2 &&
        line.substr(0, listFilePath.size()) == listFilePath && line.substr(listFilePath.size(), 2) == ": ") {
        std::string_view words = line.substr(listFilePath.size() + 2);
        if (words.substr(0, kCorruptPacket.size()) == kCorruptPacket) return std::nullopt;
        return IncompleteJoinReport{CombineFault::SourceReadError, {}, std::string(words)};
    }
    return std::nullopt;
}

std::optional<std::int64_t> SummaryPayloadBytes(std::string_view line) {
    if (line.find("muxing overhead:") == std::string_view::npos) return std::nullopt;
    std::int64_t total = 0;
    // All four sizes must be present, or there is no total. Sizes of 99, 35, 0 and 0 kB give 134 *
    // 1024 = 137216 bytes.
    for (std::string_view key : {"video:", "audio:", "subtitle:", "other streams:"}) {
        size_t at = line.find(key);
        if (at == std::string_view::npos) return std::nullopt;
        std::string_view value = line.substr(at + key.size());
        std::int64_t kib = 0;
        size_t digits = 0;
        // Fifteen digits keep the sum of four sizes times 1024 near 4.1e18, within 64 bits. A
        // sixteenth digit then stands where "kB" must, so the line gives none.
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
