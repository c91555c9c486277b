#pragma once
// The sources a power cut left without their index, rebuilt before the join
// into working files of the target's folder, with a healthy source of the
// same folder in the group as the reference. The damaged file is only read;
// the copy is joined in its place, and removed with the group's other
// working files.
#include <string>
#include <vector>

#include "join/source_check.h"
#include "join/source_verdicts.h"
#include "media/media_header.h"
#include "platform/file_operations.h"
#include "platform/held_folder.h"

namespace vorlimb {

/// The working files of a group's rebuilt sources, removed when the group
/// is done however it ends.
class RebuiltCopies {
public:
    RebuiltCopies(platform::FileOperations& files, const platform::HeldFolder& folder)
        : files_(files), folder_(folder) {}
    RebuiltCopies(const RebuiltCopies&) = delete;
    RebuiltCopies& operator=(const RebuiltCopies&) = delete;
    ~RebuiltCopies();

    /// A new working file's name in the folder, held for it.
    void Add(std::string name) { names_.push_back(std::move(name)); }
    /// Removes them now; one that cannot be removed is left (a copy, which
    /// the next rebuild under its name replaces).
    void RemoveAll() noexcept;

private:
    platform::FileOperations& files_;
    const platform::HeldFolder& folder_;
    std::vector<std::string> names_;
};

/// Of `sources` (to be joined, in the group's order, with their headers),
/// each one whose index was lost and that a reference rebuilds: a finding
/// with the pictures and seconds it holds now, its copy in
/// `noted.rebuiltAs`. Only a source whose header states no streams is
/// looked at again. One that cannot be rebuilt gets no finding and is
/// judged as before. Working files are named after `target`.
[[nodiscard]] std::vector<Finding> RebuildDamagedSources(const std::vector<NotedSource>& sources,
                                                         const std::vector<media::MediaHeader>& headers,
                                                         const std::string& target, platform::FileOperations& files,
                                                         const platform::HeldFolder& folder, RebuiltCopies& copies,
                                                         NotedSources& noted);

/// The paths to join: each source's own, or its rebuilt copy's.
std::vector<std::string> JoinedPaths(const NotedSources& noted);

}  // namespace vorlimb
