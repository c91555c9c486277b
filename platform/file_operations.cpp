/*
 * Passes the calls of a join run on to the platform. A call that names a path goes to the free
 * function of the same name, while one that is given a held folder becomes a method of that
 * folder, so the name is resolved there. Failures come through as the exceptions those calls
 * raise. The flush of file and folder is built on top of the virtual calls, so an implementation
 * that makes one of them fail sees the same handling.
 */
#include "platform/file_operations.h"

#include "platform/files.h"

namespace vorlimb::platform {
namespace {

class SystemFileOperations final : public FileOperations {
public:
    // The platform:: prefix matters here and below: without it the name would find this member
    // first, and the call would recurse without end.
    void CreateDirectories(const std::string& path) override { platform::CreateDirectories(path); }
    bool IsExistingFile(const std::string& path) override { return platform::IsExistingFile(path); }
    bool CanChangeEntriesIn(const std::string& folder) override { return platform::CanChangeEntriesIn(folder); }
    std::optional<FileIdentity> RegularFileIdentity(const std::string& path, Links links) override {
        return platform::RegularFileIdentity(path, links);
    }
    bool CanCleanUpFile(const std::string& path, CleanUp how) override { return platform::CanCleanUpFile(path, how); }
    bool IsOpenForWriting(const std::string& path) override { return platform::IsOpenForWriting(path); }
    bool CanMoveWithin(const std::string& folder) override { return platform::CanMoveWithin(folder); }
    bool RemoveFile(const std::string& path) override { return platform::RemoveFile(path); }
    void MoveNoReplace(const std::string& from, const std::string& to) override { platform::MoveNoReplace(from, to); }

    HeldFolder HoldFolder(const std::string& folder, const std::string& base) override {
        return HeldFolder::Open(folder, base);
    }
    HeldFile CreateHeldFile(const HeldFolder& folder, const std::string& name) override {
        return folder.CreateFile(name);
    }
    std::optional<FileIdentity> RegularFileIdentity(const HeldFolder& folder, const std::string& name) override {
        return folder.Identity(name);
    }
    bool RemoveFile(const HeldFolder& folder, const std::string& name) override { return folder.Remove(name); }
    void MoveNoReplace(const HeldFolder& folder, const std::string& from, const std::string& to) override {
        folder.MoveNoReplace(from, to);
    }
    bool MoveReplacing(const HeldFolder& folder, const std::string& from, const std::string& to) override {
        return folder.MoveReplacing(from, to);
    }
    void SyncFile(const HeldFolder& folder, const std::string& name) override { folder.SyncFile(name); }
    void SyncFolder(const HeldFolder& folder) override { folder.SyncSelf(); }
};

}  // namespace

void FileOperations::SyncFileAndFolder(const HeldFolder& folder, const std::string& name) {
    // The file goes first: when its flush throws, the folder is not flushed and the caller gets
    // the file's failure.
    SyncFile(folder, name);
    try {
        SyncFolder(folder);
    } catch (const FileSystemError& failure) {
        // EINVAL from the folder ends here as success, whereas EIO goes on to the caller; the bare
        // throw keeps the exception's own type.
        if (!FolderHasNothingToFlush(failure)) throw;
    }
}

FileOperations& FileOperations::System() {
    // Made at the first call and shared by every caller; it has no fields, so sharing it between
    // threads adds no state to guard.
    static SystemFileOperations system;
    return system;
}

}  // namespace vorlimb::platform
