#include "join/source_check.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "catalogue/recording_time.h"
#include "media/libav_reader.h"
#include "platform/list_threads.h"
#include "platform/path.h"
#include "platform/path_compare.h"
#include "textfmt/date_time_extension.h"
#include "verify/day_streams.h"

namespace vorlimb {

using platform::Links;

std::vector<std::string> FirstOfEachFile(const std::vector<std::string>& paths, platform::FileOperations& files) {
    std::vector<std::string> first;
    first.reserve(paths.size());
    // Where each file was kept, and whether by a link's name. The key is the
    // whole file id: on ReFS two files may share the id's lower half.
    std::map<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>, std::pair<std::size_t, bool>> kept;
    for (const std::string& path : paths) {
        // A regular file under its own name answers for itself; only what
        // is not one needs asking again where a link leads.
        std::optional<platform::FileIdentity> identity = files.RegularFileIdentity(path, Links::DoNotFollow);
        // A missing file is flagged as a link too, but the lookup that follows links fails as
        // well: the path is kept without an entry in the map, so a missing path given twice stays
        // twice.
        const bool link = !identity;
        if (link) identity = files.RegularFileIdentity(path, Links::Follow);
        if (!identity) {
            first.push_back(path);
            continue;
        }
        // first.size() is the index the path gets if pushed just below; for a file already in the
        // map try_emplace changes nothing. Given link L to A, then A, then a hard link B of A: L
        // is kept at 0, A replaces it there and clears the flag, and B is dropped.
        auto [at, isNew] =
            kept.try_emplace({identity->device, identity->inode, identity->inodeHigh}, first.size(), link);
        if (isNew) {
            first.push_back(path);
        } else if (at->second.second && !link) {
            // The clean-up renames the name it is given: a link's would leave
            // the file itself to be found and appended again.
            first[at->second.first] = path;
            at->second.second = false;
        }
    }
    return first;
}

NotedSources NoteSources(const std::vector<std::string>& paths, platform::FileOperations& files) {
    NotedSources noted;
    noted.sources.reserve(paths.size());
    for (const std::string& path : paths) {
        if (std::optional<platform::FileIdentity> identity = files.RegularFileIdentity(path, Links::Follow)) {
            noted.sources.push_back({path, *identity});
        } else {
            noted.leftOut.push_back(path);
        }
    }
    return noted;
}

std::vector<NotedSource> FindOtherNames(const std::vector<NotedSource>& sources, const std::vector<std::string>& paths,
                                        platform::FileOperations& files) {
    std::unordered_set<std::string> named;
    // Matches found below join this set too, so a path listed twice is returned once.
    for (const NotedSource& source : sources) named.insert(source.path);
    std::vector<NotedSource> others;
    for (const std::string& path : paths) {
        if (named.contains(path)) continue;
        std::optional<platform::FileIdentity> identity = files.RegularFileIdentity(path, Links::DoNotFollow);
        if (!identity) continue;
        for (const NotedSource& source : sources) {
            if (!identity->SameContent(source.identity)) continue;
            // Carries the identity noted for the source, not the one just read, so that the
            // clean-up holds both names to the same state.
            others.push_back({path, source.identity, true});
            named.insert(path);
            break;
        }
    }
    return others;
}

std::vector<Finding> FindSourcesAmongOutputs(const std::vector<NotedSource>& sources,
                                             const std::vector<std::string>& outputs, platform::FileOperations& files) {
    const std::vector<std::string> outputPaths = platform::MakeAbsoluteNormalised(outputs);
    std::vector<platform::FileIdentity> outputFiles;
    for (const std::string& output : outputs) {
        if (auto identity = files.RegularFileIdentity(output, Links::Follow)) outputFiles.push_back(*identity);
    }
    const std::vector<std::string> sourcePaths = platform::MakeAbsoluteNormalised(PathsOf(sources));
    std::vector<Finding> found;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const bool sameFile = std::any_of(outputFiles.begin(), outputFiles.end(), [&](const platform::FileIdentity& f) {
            return f.SameFile(sources[i].identity);
        });
        const bool samePath = std::any_of(outputPaths.begin(), outputPaths.end(), [&](const std::string& path) {
            return platform::SamePath(path, sourcePaths[i]);
        });
        if (sameFile || samePath) found.push_back({sources[i].path, SourceFault::SourceIsOutput, {}});
    }
    return found;
}

namespace {

// The source an entry of the clean-up stands for: itself, or the source
// whose file it is another name of.
const std::string& SourceOf(const NotedSource& entry, const std::vector<NotedSource>& sources) {
    if (!entry.otherName) return entry.path;
    for (const NotedSource& source : sources) {
        if (source.identity.SameContent(entry.identity)) return source.path;
    }
    return entry.path;
}

// Findings of `fault` for the sources of the entries marked in `atFault`,
// each source once, in the clean-up's order.
std::vector<Finding> FindingsFor(const std::vector<char>& atFault, const std::vector<NotedSource>& cleanUp,
                                 const std::vector<NotedSource>& sources, SourceFault fault) {
    std::vector<Finding> found;
    std::unordered_set<std::string> named;
    for (std::size_t at = 0; at < cleanUp.size(); ++at) {
        if (atFault[at] == 0) continue;
        const std::string& source = SourceOf(cleanUp[at], sources);
        if (named.insert(source).second) found.push_back({source, fault, {}});
    }
    return found;
}

}  // namespace

std::vector<NotedSource> CleanUpFor(const std::vector<NotedSource>& joining, const std::vector<NotedSource>& cleanUp) {
    std::unordered_set<std::string> joined;
    for (const NotedSource& source : joining) joined.insert(source.path);
    std::vector<NotedSource> kept;
    kept.reserve(cleanUp.size());
    for (const NotedSource& entry : cleanUp) {
        if (joined.contains(SourceOf(entry, joining))) kept.push_back(entry);
    }
    return kept;
}

std::vector<Finding> FindTakenCleanUpNames(const std::vector<NotedSource>& sources,
                                           const std::vector<NotedSource>& cleanUp, std::string_view suffix) {
    // Names never asked after cost the file system a search of the folder
    // each: a day's are asked by a few threads at once.
    std::vector<char> taken(cleanUp.size(), 0);
    platform::ForEachInThreads(cleanUp.size(), [&](std::size_t at) {
        taken[at] = platform::PathExists(cleanUp[at].path + std::string(suffix)) ? 1 : 0;
    });
    return FindingsFor(taken, cleanUp, sources, SourceFault::CleanUpNameTaken);
}

std::vector<Finding> FindFoldersWithoutCleanUp(const std::vector<NotedSource>& cleanUp,
                                               platform::FileOperations& files) {
    std::unordered_set<std::string> checked;
    std::vector<Finding> found;
    for (const NotedSource& entry : cleanUp) {
        std::string folder = platform::ParentFolder(entry.path);
        if (!checked.insert(folder).second) continue;
        // The rights first; a share may grant them and still not move a
        // file, which only trying shows.
        if (!files.CanChangeEntriesIn(folder) || !files.CanMoveWithin(folder)) {
            found.push_back({folder, SourceFault::FolderWithoutCleanUp, {}});
        }
    }
    return found;
}

std::vector<Finding> FindFilesWithoutCleanUp(const std::vector<NotedSource>& sources,
                                             const std::vector<NotedSource>& cleanUp, platform::CleanUp how,
                                             platform::FileOperations& files) {
    // Five calls a file: a day's are asked by a few threads at once.
    std::vector<char> blocked(cleanUp.size(), 0);
    platform::ForEachInThreads(
        cleanUp.size(), [&](std::size_t at) { blocked[at] = files.CanCleanUpFile(cleanUp[at].path, how) ? 0 : 1; });
    return FindingsFor(blocked, cleanUp, sources, SourceFault::CannotCleanUp);
}

std::vector<Finding> FindUnjoinableFootage(const std::vector<NotedSource>& sources,
                                           const std::vector<media::MediaHeader>& headers,
                                           const std::optional<media::StreamLayouts>& dayFile, bool dayFileTimeBases) {
    std::vector<Finding> found;
    // The sources whose streams are known, in order; the others stay null.
    std::vector<const media::StreamLayouts*> readable(sources.size(), nullptr);
    // An MPEG stream in a build without libavformat states no streams, and
    // is left to the checks after the join; in first place its streams,
    // unknown, would be those of the join.
    bool firstUnread = false;
    bool firstSeen = false;
    for (std::size_t i = 0; i < sources.size() && i < headers.size(); ++i) {
        const media::MediaHeader& header = headers[i];
        if (sources[i].identity.size == 0) {
            found.push_back({sources[i].path, SourceFault::Empty, {}});
        } else if (header.cutShort) {
            found.push_back({sources[i].path, SourceFault::Incomplete, *header.cutShort});
        } else if (!header.streams && header.mpegStream && !media::HasFallbackReader()) {
            firstUnread = firstUnread || !firstSeen;
            firstSeen = true;
        } else if (!header.streams) {
            found.push_back({sources[i].path, SourceFault::StreamsUnreadable, {}});
        } else {
            readable[i] = &*header.streams;
            firstSeen = true;
        }
    }
    if (firstUnread) return found;
    const media::StreamLayouts* day = dayFile ? &*dayFile : nullptr;
    if (day == nullptr) {
        std::optional<std::size_t> most = verify::MostSharedStreams(readable);
        if (!most) return found;
        day = readable[*most];
    }
    for (const verify::Misfit& misfit : verify::FindMisfits(
             *day, readable, {.timeBases = dayFile && !dayFileTimeBases, .soundCodec = dayFile.has_value()})) {
        found.push_back({sources[misfit.input].path, SourceFault::StreamsDiffer, misfit.detail});
    }
    return found;
}

std::optional<std::string> FindChangedSource(const std::vector<NotedSource>& sources, platform::FileOperations& files) {
    for (const NotedSource& source : sources) {
        std::optional<platform::FileIdentity> now = files.RegularFileIdentity(source.path, Links::Follow);
        // Links are followed as in NoteSources, so that like is compared with like; a file that is
        // gone counts as changed.
        if (!now || *now != source.identity) return source.path;
    }
    return std::nullopt;
}

namespace {

// When a recording began by its name, on the scale of NewestRecordings.
std::optional<std::int64_t> NamedStart(std::string_view path) {
    const std::string_view name = RecordingName(path);
    if (std::optional<std::chrono::sys_seconds> instant = ParseInstantFromFileName(name)) {
        return instant->time_since_epoch().count();
    }
    if (std::optional<RecordingTime> local = ParseDateTimeFromFileName(name)) return local->time_since_epoch().count();
    return std::nullopt;
}

// Whether the name says the recording began less than kRecordingSpan ago,
// or later than now (a camera's clock ahead of this machine's).
bool NamedAsRecent(std::string_view path, std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const std::string_view name = RecordingName(path);
    const sys_seconds present = floor<seconds>(now);
    if (std::optional<sys_seconds> instant = ParseInstantFromFileName(name)) return *instant > present - kRecordingSpan;
    std::optional<RecordingTime> local = ParseDateTimeFromFileName(name);
    return local && *local > Pelnor::Extension::SkarvoDateTimeExtension::ToLocalTime(present) - kRecordingSpan;
}

}  // namespace

NewestRecordings NewestOfEachFolder(const std::vector<RecordingGroup>& groups) {
    NewestRecordings newest;
    for (const RecordingGroup& group : groups) {
        for (const std::string& path : group.list) {
            std::optional<std::int64_t> start = NamedStart(path);
            if (!start) continue;
            auto [at, added] = newest.try_emplace(platform::ParentFolder(path), *start);
            if (!added) at->second = std::max(at->second, *start);
        }
    }
    return newest;
}

std::vector<Finding> FindStillWritten(const std::vector<NotedSource>& sources, const NewestRecordings& newest,
                                      std::chrono::system_clock::time_point now, platform::FileOperations& files) {
    const auto ns = [](std::chrono::system_clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    };
    const std::int64_t settledBefore = ns(now - kSettleTime);
    const std::int64_t present = ns(now);
    std::vector<Finding> found;
    for (const NotedSource& source : sources) {
        std::optional<std::int64_t> start = NamedStart(source.path);
        auto folder = newest.find(platform::ParentFolder(source.path));
        const bool newestOfFolder = !start || folder == newest.end() || *start >= folder->second;
        if (newestOfFolder && source.identity.modifiedNs > present) {
            found.push_back({source.path, SourceFault::ClockAhead, {}});
        } else if ((newestOfFolder &&
                    (source.identity.modifiedNs > settledBefore || NamedAsRecent(source.path, now))) ||
                   // Another camera's recording in a shared folder, written
                   // a moment ago by a writer no local process stands for.
                   (source.identity.modifiedNs > settledBefore && NamedAsRecent(source.path, now)) ||
                   files.IsOpenForWriting(source.path)) {
            found.push_back({source.path, SourceFault::StillWritten, {}});
        }
    }
    return found;
}

std::vector<Finding> FindRepeatedFiles(const std::vector<std::string>& paths, const std::vector<std::string>& first) {
    std::unordered_map<std::string_view, std::size_t> kept;
    for (const std::string& path : first) ++kept[path];
    std::vector<Finding> found;
    for (const std::string& path : paths) {
        auto at = kept.find(path);
        if (at != kept.end() && at->second > 0) {
            --at->second;
        } else {
            found.push_back({path, SourceFault::Repeated, {}});
        }
    }
    return found;
}

std::vector<std::string> PathsOf(const std::vector<NotedSource>& sources) {
    std::vector<std::string> paths;
    paths.reserve(sources.size());
    for (const NotedSource& source : sources) paths.push_back(source.path);
    return paths;
}

}  // namespace vorlimb
