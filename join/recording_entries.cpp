#include "join/recording_entries.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>

#include "media/fingerprint.h"
#include "media/media_reader.h"
#include "platform/files.h"
#include "platform/list_threads.h"
#include "platform/path.h"

namespace vorlimb {

namespace {

std::string TwoDigits(long long value) {
    return std::string{static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

// Entries compare by all four fields; the set orders them by any.
struct EntryOrder {
    bool operator()(const media::RecordEntry& a, const media::RecordEntry& b) const {
        return std::tie(a.name, a.start, a.size, a.fingerprint) < std::tie(b.name, b.start, b.size, b.fingerprint);
    }
};

// Whether the two files hold the same bytes. Two recordings of a camera
// whose samples all have one size (raw pictures, PCM sound) can share
// name, start, size and fingerprint; only their bytes tell them apart.
bool SameBytes(const std::string& a, const std::string& b) {
    std::optional<platform::ReadableFile> first = platform::ReadableFile::Open(a);
    std::optional<platform::ReadableFile> second = platform::ReadableFile::Open(b);
    if (!first || !second || first->Size() != second->Size()) return false;
    try {
        std::vector<char> left(1 << 16), right(1 << 16);
        for (std::int64_t at = 0; at < first->Size();) {
            const size_t got = first->ReadAt(at, left.data(), left.size());
            if (got == 0 || second->ReadAt(at, right.data(), got) != got ||
                std::memcmp(left.data(), right.data(), got) != 0)
                return false;
            at += static_cast<std::int64_t>(got);
        }
        return true;
    } catch (const platform::FileSystemError&) {
        return false;
    }
}

}  // namespace

std::string RecordStart(RecordingTime start) {
    using namespace std::chrono;
    const local_days day = floor<days>(start);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{start - day};
    return std::to_string(static_cast<int>(date.year())) + "-" +
           TwoDigits(static_cast<long long>(static_cast<unsigned>(date.month()))) + "-" +
           TwoDigits(static_cast<long long>(static_cast<unsigned>(date.day()))) + " " +
           TwoDigits(time.hours().count()) + ":" + TwoDigits(time.minutes().count()) + ":" +
           TwoDigits(static_cast<long long>(time.seconds().count()));
}

std::map<std::string, media::RecordEntry, std::less<>> EntriesOf(const std::vector<NotedSource>& sources) {
    std::vector<std::optional<media::RecordEntry>> entries(sources.size());
    platform::ForEachInThreads(sources.size(), [&](std::size_t at) {
        const NotedSource& source = sources[at];
        const std::string_view name = platform::FileName(source.path);
        const std::string_view stem = name.substr(0, name.rfind('.'));
        std::optional<RecordingTime> start = ParseDateTimeFromFileName(stem);
        if (!start) return;
        std::optional<std::string> fingerprint = media::ReadFingerprint(source.path);
        if (!fingerprint) return;
        entries[at] = media::RecordEntry{media::RecordName(name), RecordStart(*start), source.identity.size,
                                         std::move(*fingerprint)};
    });
    std::map<std::string, media::RecordEntry, std::less<>> byPath;
    for (size_t at = 0; at < sources.size(); ++at) {
        if (entries[at]) byPath.emplace(sources[at].path, std::move(*entries[at]));
    }
    return byPath;
}

std::vector<media::RecordEntry> ReadRecordOf(const std::string& target) {
    const media::MediaHeader header = media::ReadHeaderOrLibav(target);
    // A record whose length is not the file's now is not trusted: the file
    // was cut or remuxed since, and may no longer hold what it names.
    std::optional<std::string_view> text =
        header.record ? media::RecordOfLength(*header.record, header.seconds) : std::nullopt;
    return text ? media::ParseRecord(*text) : std::vector<media::RecordEntry>{};
}

std::vector<Finding> FindRecordedSources(const NotedSources& noted, const GroupVerdicts& verdicts) {
    const std::set<media::RecordEntry, EntryOrder> recorded(noted.targetRecord.begin(), noted.targetRecord.end());
    // The group's sources that join, by entry: a later source of an equal
    // entry is a copy only when its bytes are the same.
    std::map<media::RecordEntry, std::vector<std::string>, EntryOrder> joining;
    std::vector<Finding> found;
    for (const NotedSource& source : noted.sources) {
        auto entry = noted.entries.find(source.path);
        if (entry == noted.entries.end()) continue;
        if (recorded.contains(entry->second)) {
            found.push_back({source.path, SourceFault::Recorded, {}});
            continue;
        }
        std::vector<std::string>& alike = joining[entry->second];
        if (std::any_of(alike.begin(), alike.end(),
                        [&](const std::string& earlier) { return SameBytes(earlier, source.path); })) {
            found.push_back({source.path, SourceFault::Recorded, {}});
        } else if (verdicts.Of(source.path) == Verdict::Join) {
            alike.push_back(source.path);
        }
    }
    return found;
}

std::string RecordAfter(const std::vector<media::RecordEntry>& record, const NotedSources& noted) {
    std::vector<media::RecordEntry> entries = record;
    for (const NotedSource& source : noted.sources) {
        if (auto entry = noted.entries.find(source.path); entry != noted.entries.end())
            entries.push_back(entry->second);
    }
    return media::RecordText(entries);
}

}  // namespace vorlimb
