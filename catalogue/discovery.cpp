#include "catalogue/discovery.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "platform/directory.h"
#include "platform/local_time.h"
#include "platform/path.h"

namespace vorlimb {
namespace {

constexpr std::string_view kSuffix = ".mp4";
constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);
// The found list grows by this many empty entries at a time, so that its
// blocks lie side by side instead of between the paths' text: freed in
// turn by the later steps, they then leave room for those steps' arrays.
constexpr std::size_t kGrowth = 4096;

// A folder the walk has opened, linked to the folder it was found in.
struct OpenedFolder {
    platform::FolderId id;
    std::size_t parent;
};

struct PendingFolder {
    std::string path;
    std::size_t parent;  // index into the opened folders
};

bool IsOwnAncestor(const std::vector<OpenedFolder>& opened, std::size_t parent, platform::FolderId id) {
    for (std::size_t at = parent; at != kNoParent; at = opened[at].parent) {
        if (opened[at].id == id) return true;
    }
    return false;
}

std::string PrefixedPath(const std::string& prefix, std::string_view name) {
    std::string path;
    path.reserve(prefix.size() + name.size());
    path.append(prefix).append(name);
    return path;
}

bool EndsWith(std::string_view name, std::string_view suffix) {
    return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

PathList WalkFolder(const std::string& root, std::vector<std::string>* setAside, const std::stop_token& stop) {
    PathList found;
    std::size_t used = 0;
    std::vector<OpenedFolder> opened;
    std::deque<PendingFolder> pending{{root, kNoParent}};
    std::string prefix;
    while (!pending.empty() && !stop.stop_requested()) {
        PendingFolder folder = std::move(pending.front());
        pending.pop_front();
        platform::DirectoryReader reader(folder.path);
        if (!reader.IsOpen()) continue;  // removed while the walk was under way
        // Links that lead back into a folder the walk is inside would loop.
        if (IsOwnAncestor(opened, folder.parent, reader.Id())) continue;
        const std::size_t self = opened.size();
        opened.push_back({reader.Id(), folder.parent});

        prefix = platform::AppendPath(folder.path, "");
        while (auto entry = reader.Next()) {
            if (entry->isFolder) {
                pending.push_back({PrefixedPath(prefix, entry->name), self});
            } else if (!entry->isSpecial && EndsWith(entry->name, kSuffix)) {
                if (used == found.size()) found.resize(used + kGrowth);
                std::string& path = found[used++];
                path.reserve(prefix.size() + entry->name.size());
                path.append(prefix).append(entry->name);
            } else if (setAside != nullptr && !entry->isSpecial && EndsWith(entry->name, kDeletingSuffix) &&
                       EndsWith(entry->name.substr(0, entry->name.size() - kDeletingSuffix.size()), kSuffix)) {
                setAside->push_back(PrefixedPath(prefix, entry->name));
            }
        }
    }
    found.resize(used);
    return found;
}

// Keys come from the calendar day; neighbouring recordings mostly share one.
class KeyCache {
public:
    explicit KeyCache(bool groupByMonth) : groupByMonth_(groupByMonth) {}
    GroupKey operator()(RecordingTime time) {
        const auto day = std::chrono::floor<std::chrono::days>(time);
        if (day != day_ || !valid_) {
            key_ = ToGroupKey(time, groupByMonth_);
            day_ = day;
            valid_ = true;
        }
        return key_;
    }

private:
    bool groupByMonth_;
    bool valid_ = false;
    std::chrono::local_days day_{};
    GroupKey key_ = 0;
};

enum class StartScale { Instant, Local };
constexpr std::int64_t kNoInstant = std::numeric_limits<std::int64_t>::min();

// Where the clocks go back, an hour of local time comes twice: only the
// instant orders its recordings. The instant is read again from the name
// rather than kept beside each recording, which would take the catalogue
// of a million segments past its memory budget.
std::int64_t StartOrder(const Recording& recording, StartScale scale) {
    if (scale == StartScale::Local) return recording.start.time_since_epoch().count();
    std::optional<std::chrono::sys_seconds> instant = ParseInstantFromFileName(RecordingName(recording.path));
    return instant ? instant->time_since_epoch().count() : kNoInstant;
}

// Whether the zone's offset may change between the first and the last
// recording of a group in local order: where it stays, local time orders
// as the instant does, and no name need be read again. Looked at once a day
// from a day before to a day after (no zone changes its offset twice in a
// day); a change just outside the group costs only the second reading.
bool OffsetMayChangeBetween(const Recording& first, const Recording& last) {
    using namespace std::chrono;
    std::optional<sys_seconds> from = ParseInstantFromFileName(RecordingName(first.path));
    std::optional<sys_seconds> to = ParseInstantFromFileName(RecordingName(last.path));
    if (!from || !to) return false;  // a stamp: local time is all there is
    const sys_seconds end = std::max(*from, *to) + days{1};
    const seconds offset = platform::UtcOffsetAt(std::min(*from, *to) - days{1});
    for (sys_seconds at = std::min(*from, *to); at < end + days{1}; at += days{1}) {
        if (platform::UtcOffsetAt(std::min(at, end)) != offset) return true;
    }
    return false;
}

}  // namespace

std::string_view RecordingName(std::string_view path) {
    path = platform::FileName(path);
    const std::size_t dot = path.rfind('.');
    return dot == std::string_view::npos ? path : path.substr(0, dot);
}

PathList ExpandInput(const std::string& input, std::vector<std::string>* setAside, const std::stop_token& stop) {
    switch (platform::KindOfPath(input)) {
        case platform::PathKind::Folder: return WalkFolder(input, setAside, stop);
        case platform::PathKind::File: return {input};
        case platform::PathKind::Nothing:
        case platform::PathKind::Other: break;
    }
    return {};
}

RecordingList CollectRecordings(PathList paths) {
    RecordingList recordings;
    for (; !paths.empty(); paths.pop_front()) {
        std::string& path = paths.front();
        if (auto start = ParseDateTimeFromFileName(RecordingName(path)))
            recordings.push_back({std::move(path), *start});
    }
    return recordings;
}

std::vector<RecordingGroup> GroupRecordings(RecordingList recordings, bool groupByMonth) {
    if (recordings.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("too many recordings");
    const auto count = static_cast<std::uint32_t>(recordings.size());
    KeyCache keyOf(groupByMonth);
    std::unordered_map<GroupKey, std::uint32_t> slot;
    for (const Recording& recording : recordings) ++slot[keyOf(recording.start)];

    std::vector<RecordingGroup> groups;
    groups.reserve(slot.size());
    for (const auto& entry : slot) groups.push_back({entry.first, {}});
    std::sort(groups.begin(), groups.end(),
              [](const RecordingGroup& a, const RecordingGroup& b) { return a.key < b.key; });
    // The members of each group, in discovery order, one group after the
    // other: a counting sort by key over 32-bit indices, never a second
    // array of recordings or start times. That, with the lists freed as they
    // are consumed, keeps the catalogue's budget of 150 MB for a million
    // segments (bench/catalogue.sh; doc/measurements.md).
    std::vector<std::uint32_t> begin(groups.size() + 1, 0);
    for (std::size_t at = 0; at < groups.size(); ++at) {
        std::uint32_t& entry = slot[groups[at].key];
        begin[at + 1] = begin[at] + entry;
        entry = static_cast<std::uint32_t>(at);
    }
    std::vector<std::uint32_t> members(count);
    {
        std::vector<std::uint32_t> next(begin.begin(), begin.end() - 1);
        std::uint32_t index = 0;
        for (const Recording& recording : recordings) members[next[slot[keyOf(recording.start)]]++] = index++;
    }
    // Then each group by start; the index keeps equal starts in discovery
    // order.
    std::vector<std::pair<std::int64_t, std::uint32_t>> order;
    for (std::size_t at = 0; at < groups.size(); ++at) {
        order.clear();
        for (std::uint32_t m = begin[at]; m < begin[at + 1]; ++m) {
            order.emplace_back(StartOrder(recordings[members[m]], StartScale::Local), members[m]);
        }
        std::sort(order.begin(), order.end());
        if (order.size() > 1 &&
            OffsetMayChangeBetween(recordings[order.front().second], recordings[order.back().second])) {
            for (auto& [start, index] : order) start = StartOrder(recordings[index], StartScale::Instant);
            // A stamp states no instant: such a group goes by local time alone.
            if (std::any_of(order.begin(), order.end(), [](const auto& entry) { return entry.first == kNoInstant; })) {
                for (auto& [start, index] : order) start = StartOrder(recordings[index], StartScale::Local);
            }
            std::sort(order.begin(), order.end());
        }
        for (std::uint32_t m = begin[at]; m < begin[at + 1]; ++m) members[m] = order[m - begin[at]].second;
    }
    order = {};

    // The paths swapped into that order in place, so that the lists can be
    // filled from the front while it is freed. `where` follows a recording
    // through the swaps, `who` tells which stands at a place.
    {
        std::vector<std::uint32_t> where(count), who(count);
        std::iota(where.begin(), where.end(), 0u);
        std::iota(who.begin(), who.end(), 0u);
        for (std::uint32_t place = 0; place < count; ++place) {
            const std::uint32_t from = where[members[place]];
            if (from == place) continue;
            std::swap(recordings[place].path, recordings[from].path);
            where[who[place]] = from;
            who[from] = who[place];
        }
    }
    members = {};

    for (std::size_t at = 0; at < groups.size(); ++at) {
        std::vector<std::string>& list = groups[at].list;
        list.reserve(begin[at + 1] - begin[at]);
        for (std::uint32_t m = begin[at]; m < begin[at + 1]; ++m) {
            list.push_back(std::move(recordings.front().path));
            recordings.pop_front();
        }
    }
    return groups;
}

}  // namespace vorlimb
