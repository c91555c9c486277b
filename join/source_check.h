#pragma once
// What a group's sources must hold to be joined and cleaned up: each file
// once, each a regular file, none also one of the group's outputs, no
// ".old" name taken, each one that this process can delete or rename where
// it lies, and none changing between the start of the join and its
// clean-up. Each finder reports every source at fault (source_verdicts.h
// says what becomes of it). A source is noted once, under the output
// folder's lock, and compared with itself later.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalogue/discovery.h"
#include "join/source_verdicts.h"
#include "media/day_record.h"
#include "media/media_header.h"
#include "platform/file_operations.h"
#include "platform/files.h"

namespace vorlimb {

/// A source as it stood when noted.
struct NotedSource {
    std::string path;
    platform::FileIdentity identity;
    /// Another name of a source's file (a hard link), cleaned up with it
    /// only while it still names that file.
    bool otherName = false;
};

struct NotedSources {
    std::vector<NotedSource> sources;  ///< regular files, in the group's order
    std::vector<std::string> leftOut;  ///< gone, or not a regular file
    /// Sources the target holds already: cleaned up with the group, never
    /// joined again.
    std::vector<NotedSource> inTarget;
    /// The target's record as it was found; empty without one.
    std::vector<media::RecordEntry> targetRecord;
    /// Each source's entry in a record, by its path (join/recording_entries.h);
    /// none for one whose entry cannot be read.
    std::map<std::string, media::RecordEntry, std::less<>> entries;
    /// The sources and their files' other names in the group, as the
    /// clean-up sets them aside.
    std::vector<NotedSource> cleanUp;
    /// The headers of `sources` once judged, in their order, for the join's
    /// own check.
    std::vector<media::MediaHeader> headers;
    /// The sources whose index was lost, by path: the rebuilt copy joined in
    /// each one's place.
    std::map<std::string, std::string, std::less<>> rebuiltAs;
};

/// The paths with each file kept once, at its first entry: a file reached
/// through two arguments or through a link would be joined twice. The entry
/// takes the file's own name when a later path gives it and the first is a
/// link's. Paths that name no regular file now all stay, for NoteSources to
/// leave out.
[[nodiscard]] std::vector<std::string> FirstOfEachFile(const std::vector<std::string>& paths,
                                                       platform::FileOperations& files);

/// Notes each path's identity (links followed); paths that name no regular
/// file now are left out.
[[nodiscard]] NotedSources NoteSources(const std::vector<std::string>& paths, platform::FileOperations& files);

/// The entries of `paths` that name a noted source's file by another name
/// of its own (a hard link, not a symbolic one), with that source's
/// identity: left in place, a later run would join the file again. An entry
/// that reaches a source's own name by another way is among them, and found
/// gone once the source is set aside.
[[nodiscard]] std::vector<NotedSource> FindOtherNames(const std::vector<NotedSource>& sources,
                                                      const std::vector<std::string>& paths,
                                                      platform::FileOperations& files);

/// The entries of `cleanUp` (sources and their files' other names) that
/// stand for one of `joining`.
[[nodiscard]] std::vector<NotedSource> CleanUpFor(const std::vector<NotedSource>& joining,
                                                  const std::vector<NotedSource>& cleanUp);

/// Each source that is also one of `outputs`, by the same file or the same
/// normalised path.
[[nodiscard]] std::vector<Finding> FindSourcesAmongOutputs(const std::vector<NotedSource>& sources,
                                                           const std::vector<std::string>& outputs,
                                                           platform::FileOperations& files);

/// What the clean-up adds to a source's name to keep it; kDeletingSuffix
/// (catalogue/discovery.h, whose walk notices a file left under it) sets
/// it aside just before it is deleted.
inline constexpr std::string_view kKeptSuffix = ".old";

/// Each of `sources` whose entry in `cleanUp` (its own name, or another
/// name of its file) + `suffix` is taken, so that it could not be renamed
/// to it.
[[nodiscard]] std::vector<Finding> FindTakenCleanUpNames(const std::vector<NotedSource>& sources,
                                                         const std::vector<NotedSource>& cleanUp,
                                                         std::string_view suffix = kKeptSuffix);

/// Each folder of an entry of `cleanUp` in which this process could not
/// delete or rename it afterwards.
[[nodiscard]] std::vector<Finding> FindFoldersWithoutCleanUp(const std::vector<NotedSource>& cleanUp,
                                                             platform::FileOperations& files);

/// Each of `sources` with an entry in `cleanUp` that this process could not
/// clean up as `how` says, asked of the file itself.
[[nodiscard]] std::vector<Finding> FindFilesWithoutCleanUp(const std::vector<NotedSource>& sources,
                                                           const std::vector<NotedSource>& cleanUp,
                                                           platform::CleanUp how, platform::FileOperations& files);

/// Each source whose footage cannot join, judged from its header
/// (`headers`, in the order of `sources`): it holds no bytes, no reader
/// states its streams, it is cut short after its index, or its streams
/// cannot join the day's. The day's streams are `dayFile`'s when given (the
/// day file's), otherwise those most of the readable sources share.
/// `dayFileTimeBases`: the day file's container keeps the time bases of
/// what is joined into it (MP4), rather than setting its own (Matroska).
[[nodiscard]] std::vector<Finding> FindUnjoinableFootage(const std::vector<NotedSource>& sources,
                                                         const std::vector<media::MediaHeader>& headers,
                                                         const std::optional<media::StreamLayouts>& dayFile,
                                                         bool dayFileTimeBases);

/// The first source that is no longer the file it was when noted, or whose
/// size or modification time moved since.
[[nodiscard]] std::optional<std::string> FindChangedSource(const std::vector<NotedSource>& sources,
                                                           platform::FileOperations& files);

/// How long the newest recording of a folder must have gone unmodified to
/// count as finished: a camera still writing it, or a share that shows its
/// writes late, would otherwise have it joined and cleaned up with footage
/// still to come.
inline constexpr std::chrono::seconds kSettleTime{60};
/// How long after the time its name states the newest recording of a folder
/// may still be written, however long ago it was modified: a camera may
/// pause with its file open.
inline constexpr std::chrono::hours kRecordingSpan{1};

/// Of each folder, when its newest recording began by its name: the
/// instant's seconds where the name states one, else its local time's.
using NewestRecordings = std::unordered_map<std::string, std::int64_t>;

/// The newest recording of each folder of the groups' sources. A camera
/// writes one segment at a time: only that one may be unfinished.
[[nodiscard]] NewestRecordings NewestOfEachFolder(const std::vector<RecordingGroup>& groups);

/// Each source a camera may still be writing. The newest recording of its
/// folder (by `newest`; a source whose name states no time, or whose
/// folder `newest` lacks, counts as one) is left while it was modified less
/// than kSettleTime before `now` or after it (ClockAhead: the clock of
/// whatever wrote it is ahead of this machine's), or while its name's time
/// lies less than kRecordingSpan before `now` or after it. Any source that
/// a process holds open for writing is left too. Every other source joins,
/// however recently it was modified (a card copied a moment ago).
[[nodiscard]] std::vector<Finding> FindStillWritten(const std::vector<NotedSource>& sources,
                                                    const NewestRecordings& newest,
                                                    std::chrono::system_clock::time_point now,
                                                    platform::FileOperations& files);

/// Each entry of `paths` (a group's list) that FirstOfEachFile left out as
/// another way to a file already in `first`: the file is joined once.
[[nodiscard]] std::vector<Finding> FindRepeatedFiles(const std::vector<std::string>& paths,
                                                     const std::vector<std::string>& first);

/// The paths of the noted sources, in order.
std::vector<std::string> PathsOf(const std::vector<NotedSource>& sources);

}  // namespace vorlimb
