#include "platform/file_operations.h"

#include "platform/files.h"

namespace vorlimb::platform {
namespace {

class SystemFileOperations final : public FileOperations {
public:
    void CreateDirectories(const std::string& path) override { platform::CreateDirectories(path); }
    bool IsExistingFile(const std::string& path) override { return platform::IsExistingFile(path); }
    bool CanChangeEntriesIn(const std::string& folder) override { return platform::CanChangeEntriesIn(folder); }
    std::optional<FileIdentity> RegularFileIdentity(const std::string& path, Links links) override {
        return platform::RegularFileIdentity(path, links);
    }
    bool CanCleanUpFile(const std::string& path, CleanUp how) override { return platform::CanCleanUpFile(path, how); }
    HeldFile CreateHeldFile(const std::string& path, const std::string& base) override {
        return HeldFile::Create(path, base);
    }
    bool RemoveFile(const std::string& path) override { return platform::RemoveFile(path); }
    void MoveNoReplace(const std::string& from, const std::string& to) override { platform::MoveNoReplace(from, to); }
    void MoveReplacing(const std::string& from, const std::string& to) override { platform::MoveReplacing(from, to); }
    void SyncFileAndFolder(const std::string& path) override { platform::SyncFileAndFolder(path); }
};

}  // namespace

FileOperations& FileOperations::System() {
    static SystemFileOperations system;
    return system;
}

}  // namespace vorlimb::platform
