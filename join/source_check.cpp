/*
 * Checks a group's files before the join and again before their clean-up. FirstOfEachFile works on
 * bare paths and NoteSources then pairs each with its file identity; the remaining functions work
 * on those pairs, asking the file system again or comparing times. A Find function that returns an
 * optional stops at the first hit in the group's order, and returns nothing when there is none. No
 * state is kept between calls, so an answer holds only for the moment it was taken.
 */
#include "join/source_check.h"

#include <cstdint>
#include <map>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "platform/list_threads.h"
#include "platform/path.h"
#include "platform/path_compare.h"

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

std::optional<std::string> FindSourceAmongOutputs(const std::vector<NotedSource>& sources,
                                                  const std::vector<std::string>& outputs,
                                                  platform::FileOperations& files) {
    const std::vector<std::string> outputPaths = platform::MakeAbsoluteNormalised(outputs);
    std::vector<platform::FileIdentity> outputFiles;
    for (const std::string& output : outputs) {
        if (auto identity = files.RegularFileIdentity(output, Links::Follow)) outputFiles.push_back(*identity);
    }
    // Both tests below are needed: an output not yet on disk has no identity and can match only by
    // path, while one reached through a link may match only by file. sourcePaths must stay index
    // for index with sources.
    const std::vector<std::string> sourcePaths = platform::MakeAbsoluteNormalised(PathsOf(sources));
    for (std::size_t i = 0; i < sources.size(); ++i) {
        for (const platform::FileIdentity& file : outputFiles) {
            if (file.SameFile(sources[i].identity)) return sources[i].path;
        }
        for (const std::string& path : outputPaths) {
            if (platform::SamePath(path, sourcePaths[i])) return sources[i].path;
        }
    }
    return std::nullopt;
}

std::optional<std::string> FindTakenOldName(const std::vector<NotedSource>& sources, std::string_view suffix) {
    // Names never asked after cost the file system a search of the folder
    // each: a day's are asked by a few threads at once.
    std::vector<char> taken(sources.size(), 0);
    // Each call writes a char of its own; in a vector<bool> neighbouring flags share a word, and
    // the writes would race.
    platform::ForEachInThreads(sources.size(), [&](std::size_t at) {
        taken[at] = platform::PathExists(sources[at].path + std::string(suffix)) ? 1 : 0;
    });
    // Scanned in order once the calls are done, so the answer does not depend on which thread
    // finished first.
    for (std::size_t at = 0; at < sources.size(); ++at) {
        if (taken[at] != 0) return sources[at].path + std::string(suffix);
    }
    return std::nullopt;
}

std::optional<std::string> FindFolderWithoutCleanUp(const std::vector<NotedSource>& sources,
                                                    platform::FileOperations& files) {
    std::unordered_set<std::string> checked;
    for (const NotedSource& source : sources) {
        std::string folder = platform::ParentFolder(source.path);
        // Folders are told apart by their text, so many files in one folder cost a single check.
        if (!checked.insert(folder).second) continue;
        if (!files.CanChangeEntriesIn(folder)) return folder;
    }
    return std::nullopt;
}

std::optional<std::string> FindFileWithoutCleanUp(const std::vector<NotedSource>& sources, platform::CleanUp how,
                                                  platform::FileOperations& files) {
    // Five calls a file: a day's are asked by a few threads at once.
    std::vector<char> blocked(sources.size(), 0);
    // CanCleanUpFile is called from several threads at once, so the FileOperations passed in must
    // allow that.
    platform::ForEachInThreads(
        sources.size(), [&](std::size_t at) { blocked[at] = files.CanCleanUpFile(sources[at].path, how) ? 0 : 1; });
    for (std::size_t at = 0; at < sources.size(); ++at) {
        if (blocked[at] != 0) return sources[at].path;
    }
    return std::nullopt;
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

std::vector<LeftForLater> TakeStillWritten(NotedSources& noted, std::chrono::system_clock::time_point now) {
    const auto ns = [](std::chrono::system_clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    };
    const std::int64_t settledBefore = ns(now - kSettleTime);
    const std::int64_t present = ns(now);
    std::vector<LeftForLater> left;
    // Only noted.sources shrinks here, so cleanUp has to be filled after this call or it would
    // still name the sources taken out.
    std::erase_if(noted.sources, [&](const NotedSource& source) {
        // With now at 1000 s, a source modified at 940 s stays, one at 941 s is left for later,
        // and one at 1001 s is left with ahead set.
        if (source.identity.modifiedNs <= settledBefore) return false;
        left.push_back({source.path, source.identity.modifiedNs > present});
        return true;
    });
    return left;
}

std::vector<std::string> PathsOf(const std::vector<NotedSource>& sources) {
    std::vector<std::string> paths;
    paths.reserve(sources.size());
    for (const NotedSource& source : sources) paths.push_back(source.path);
    return paths;
}

}  // namespace vorlimb
