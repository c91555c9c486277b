#include "catalogue/discovery.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "platform/console.h"
#include "platform/directory.h"
#include "platform/files.h"

namespace vorlimb {
namespace {

constexpr std::string_view kSuffix = ".mp4";
constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);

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

std::string Joined(const std::string& prefix, std::string_view name) {
    std::string path;
    path.reserve(prefix.size() + name.size());
    path.append(prefix).append(name);
    return path;
}

std::vector<std::string> WalkFolder(const std::string& root) {
    std::vector<std::string> found;
    std::vector<OpenedFolder> opened;
    std::deque<PendingFolder> pending{{root, kNoParent}};
    std::string prefix;
    while (!pending.empty()) {
        PendingFolder folder = std::move(pending.front());
        pending.pop_front();
        platform::DirectoryReader reader(folder.path);
        if (!reader.IsOpen()) continue;  // removed while the walk was under way
        // Links that lead back into a folder the walk is inside would loop.
        if (IsOwnAncestor(opened, folder.parent, reader.Id())) continue;
        const std::size_t self = opened.size();
        opened.push_back({reader.Id(), folder.parent});

        prefix = std::move(folder.path);
        if (prefix.back() != '/') prefix += '/';
        while (auto entry = reader.Next()) {
            if (entry->isFolder) {
                pending.push_back({Joined(prefix, entry->name), self});
            } else if (entry->name.size() >= kSuffix.size() &&
                       entry->name.substr(entry->name.size() - kSuffix.size()) == kSuffix) {
                found.push_back(Joined(prefix, entry->name));
            }
        }
    }
    return found;
}

// The file name without its folder and without its last extension.
std::string_view Stem(std::string_view path) {
    const std::size_t slash = path.find_last_of(platform::kIsWindows ? "/\\" : "/");
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    const std::size_t dot = path.rfind('.');
    return dot == std::string_view::npos ? path : path.substr(0, dot);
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

// Puts one group's paths in order of their start times, equal times in the
// order they came.
void SortByStart(std::vector<std::string>& list, const std::vector<RecordingTime>& starts) {
    if (std::is_sorted(starts.begin(), starts.end())) return;
    std::vector<std::size_t> order(list.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return starts[a] != starts[b] ? starts[a] < starts[b] : a < b;
    });
    std::vector<std::string> sorted;
    sorted.reserve(list.size());
    for (std::size_t at : order) sorted.push_back(std::move(list[at]));
    list.swap(sorted);
}

}  // namespace

std::vector<std::string> ExpandInput(const std::string& input) {
    if (platform::IsDirectory(input)) return WalkFolder(input);
    if (platform::IsExistingFile(input)) return {input};
    return {};
}

std::vector<Recording> CollectRecordings(std::vector<std::string> paths) {
    std::vector<Recording> recordings;
    recordings.reserve(paths.size());
    for (std::string& path : paths) {
        if (auto start = ParseDateTimeFromFileName(Stem(path))) recordings.push_back({std::move(path), *start});
    }
    return recordings;
}

std::vector<RecordingGroup> GroupRecordings(std::vector<Recording> recordings, bool groupByMonth) {
    // Each group's lists are sized first and then filled in discovery order,
    // so that no second array of all recordings is needed.
    KeyCache keyOf(groupByMonth);
    std::unordered_map<GroupKey, std::size_t> slot;
    for (const Recording& recording : recordings) ++slot[keyOf(recording.start)];

    std::vector<RecordingGroup> groups;
    groups.reserve(slot.size());
    for (const auto& [key, size] : slot) groups.push_back({key, {}});
    std::sort(groups.begin(), groups.end(), [](const RecordingGroup& a, const RecordingGroup& b) { return a.key < b.key; });
    std::vector<std::vector<RecordingTime>> starts(groups.size());
    for (std::size_t at = 0; at < groups.size(); ++at) {
        std::size_t& entry = slot[groups[at].key];
        groups[at].list.reserve(entry);
        starts[at].reserve(entry);
        entry = at;
    }

    for (Recording& recording : recordings) {
        const std::size_t at = slot[keyOf(recording.start)];
        groups[at].list.push_back(std::move(recording.path));
        starts[at].push_back(recording.start);
    }
    recordings = {};
    for (std::size_t at = 0; at < groups.size(); ++at) {
        SortByStart(groups[at].list, starts[at]);
        starts[at] = {};
    }
    return groups;
}

}  // namespace vorlimb
