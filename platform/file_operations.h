#pragma once
// The file-system calls a join run makes on its outputs and sources, behind
// one narrow interface: the run asks through it for every folder it makes,
// every move, removal and flush, whether it may clean up a source, and
// which file stands under a name.
// A run uses the system's calls (files.h); a test hands in one whose chosen
// calls fail with chosen errors, to show what each failure leaves on disk.
#include <optional>
#include <string>

#include "platform/files.h"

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
    /// True when the file itself lets this process clean it up as `how` says.
    [[nodiscard]] virtual bool CanCleanUpFile(const std::string& path, CleanUp how) = 0;
    /// The output made new and held open for the transcoder to write into
    /// (HeldFile::Create in files.h, its folders opened from `base`): the
    /// probe of whether it may be made.
    [[nodiscard]] virtual HeldFile CreateHeldFile(const std::string& path, const std::string& base = "") = 0;
    /// Deletes a file; false when there was nothing to delete.
    [[nodiscard]] virtual bool RemoveFile(const std::string& path) = 0;
    /// Moves `from` to `to`, failing when `to` exists.
    virtual void MoveNoReplace(const std::string& from, const std::string& to) = 0;
    /// Puts `from` in place of `to` in one atomic step.
    virtual void MoveReplacing(const std::string& from, const std::string& to) = 0;
    /// Flushes the file and the folder that holds it to stable storage.
    virtual void SyncFileAndFolder(const std::string& path) = 0;
};

}  // namespace vorlimb::platform
