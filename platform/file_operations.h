#pragma once
// The file-system calls a join run makes on its outputs and sources, behind
// one narrow interface: the run asks through it for every folder it makes,
// every move, removal and flush, whether it may clean up a source, and
// which file stands under a name. What it does with its working files and
// the target goes by the target's folder, held open (held_folder.h).
// A run uses the system's calls (files.h); a test hands in one whose chosen
// calls fail with chosen errors, to show what each failure leaves on disk.
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/held_folder.h"

namespace vorlimb::platform {

class FileOperations {
public:
    virtual ~FileOperations() = default;

    /// The platform's own calls; failures raise FileSystemError.
    static FileOperations& System();

    /// Creates the folder and any missing folders above it.
    virtual void CreateDirectories(const std::string& path) = 0;
    /// True when the path names something that exists and is not a folder.
    [[nodiscard]] virtual bool IsExistingFile(const std::string& path) = 0;
    /// True when this process may delete and rename entries in the folder.
    [[nodiscard]] virtual bool CanChangeEntriesIn(const std::string& folder) = 0;
    /// The identity of the regular file at the path; none when nothing or
    /// something else is there (RegularFileIdentity in files.h).
    [[nodiscard]] virtual std::optional<FileIdentity> RegularFileIdentity(const std::string& path, Links links) = 0;
    /// True when the file itself lets this process clean it up as `how` says;
    /// asked of a group's sources by several threads at once.
    [[nodiscard]] virtual bool CanCleanUpFile(const std::string& path, CleanUp how) = 0;
    /// True when a process holds the file open for writing (IsOpenForWriting
    /// in files.h).
    [[nodiscard]] virtual bool IsOpenForWriting(const std::string& path) = 0;
    /// True when a file can be moved within the folder as the clean-up
    /// moves a source (CanMoveWithin in files.h).
    [[nodiscard]] virtual bool CanMoveWithin(const std::string& folder) = 0;
    /// Deletes a file; false when there was nothing to delete.
    [[nodiscard]] virtual bool RemoveFile(const std::string& path) = 0;
    /// Moves `from` to `to`, failing when `to` exists.
    virtual void MoveNoReplace(const std::string& from, const std::string& to) = 0;

    // In the target's folder, by the folder held open (HeldFolder). Failures
    // and reports name the entries' paths in it.
    /// The folder opened from `base` down (HeldFolder::Open).
    [[nodiscard]] virtual HeldFolder HoldFolder(const std::string& folder, const std::string& base) = 0;
    /// The output `name` made new in the folder and held open for the
    /// transcoder to write into: the probe of whether it may be made.
    [[nodiscard]] virtual HeldFile CreateHeldFile(const HeldFolder& folder, const std::string& name) = 0;
    /// The identity of the regular file `name` there, a link not followed.
    [[nodiscard]] virtual std::optional<FileIdentity> RegularFileIdentity(const HeldFolder& folder,
                                                                          const std::string& name) = 0;
    /// Deletes `name` there; false when there was nothing to delete.
    [[nodiscard]] virtual bool RemoveFile(const HeldFolder& folder, const std::string& name) = 0;
    /// Moves `from` to `to` within the folder, failing when `to` exists.
    virtual void MoveNoReplace(const HeldFolder& folder, const std::string& from, const std::string& to) = 0;
    /// Puts `from` in place of `to` within the folder in one atomic step;
    /// true when the replaced file stands at `from` now (HeldFolder).
    [[nodiscard]] virtual bool MoveReplacing(const HeldFolder& folder, const std::string& from,
                                             const std::string& to) = 0;
    /// Flushes the file `name` in the folder to stable storage.
    virtual void SyncFile(const HeldFolder& folder, const std::string& name) = 0;
    /// Flushes the folder's own entries to stable storage.
    virtual void SyncFolder(const HeldFolder& folder) = 0;

    /// The file, then the folder. A folder with nothing to flush
    /// (FolderHasNothingToFlush) counts as flushed; the file's own flush
    /// still decides.
    void SyncFileAndFolder(const HeldFolder& folder, const std::string& name);
};

}  // namespace vorlimb::platform
