#pragma once
// The system's file operations, with chosen calls failing: a call of the
// chosen operation whose first path is the chosen one raises the platform's
// FileSystemError with the chosen error before anything is done, as the
// system's call would; CanChangeEntriesIn and CanCleanUpFile answer false
// instead. Every other call goes to the system, so a test sees what a
// failure leaves on a real disk without root's tricks.
#include <string>
#include <utility>
#include <vector>

#include "platform/file_operations.h"
#include "platform/files.h"

namespace vorlimb::testing {

class FailingFileOperations final : public platform::FileOperations {
public:
    enum class Call {
        CreateDirectories,
        CanChangeEntriesIn,
        CanCleanUpFile,
        RemoveFile,
        MoveNoReplace,
        MoveReplacing,
        SyncFileAndFolder
    };

    void Fail(Call call, std::string path, int error) { failures_.push_back({call, std::move(path), error}); }

    /// What the system's report of a failed call names.
    static platform::FileSystemOperation OperationOf(Call call) {
        using Operation = platform::FileSystemOperation;
        switch (call) {
            case Call::CreateDirectories: return Operation::MakeFolder;
            case Call::CanChangeEntriesIn: return Operation::LookUp;  // never raised: it answers false
            case Call::CanCleanUpFile: return Operation::LookUp;      // the same
            case Call::RemoveFile: return Operation::Delete;
            case Call::MoveNoReplace: return Operation::Rename;
            case Call::MoveReplacing: return Operation::Replace;
            case Call::SyncFileAndFolder: return Operation::Sync;
        }
        return Operation::LookUp;
    }

    void CreateDirectories(const std::string& path) override {
        Check(Call::CreateDirectories, {path});
        System().CreateDirectories(path);
    }
    bool IsExistingFile(const std::string& path) override { return System().IsExistingFile(path); }
    bool CanChangeEntriesIn(const std::string& folder) override {
        for (const Failure& f : failures_) {
            if (f.call == Call::CanChangeEntriesIn && f.path == folder) return false;
        }
        return System().CanChangeEntriesIn(folder);
    }
    bool CanCleanUpFile(const std::string& path, platform::CleanUp how) override {
        for (const Failure& f : failures_) {
            if (f.call == Call::CanCleanUpFile && f.path == path) return false;
        }
        return System().CanCleanUpFile(path, how);
    }
    bool RemoveFile(const std::string& path) override {
        Check(Call::RemoveFile, {path});
        return System().RemoveFile(path);
    }
    void MoveNoReplace(const std::string& from, const std::string& to) override {
        Check(Call::MoveNoReplace, {from, to});
        System().MoveNoReplace(from, to);
    }
    void MoveReplacing(const std::string& from, const std::string& to) override {
        Check(Call::MoveReplacing, {from, to});
        System().MoveReplacing(from, to);
    }
    void SyncFileAndFolder(const std::string& path) override {
        Check(Call::SyncFileAndFolder, {path});
        System().SyncFileAndFolder(path);
    }

private:
    struct Failure {
        Call call;
        std::string path;
        int error;
    };

    void Check(Call call, std::vector<std::string> paths) const {
        for (const Failure& f : failures_) {
            if (f.call == call && f.path == paths.front()) {
                throw platform::FileSystemError(f.error, OperationOf(call), std::move(paths));
            }
        }
    }

    std::vector<Failure> failures_;
};

}  // namespace vorlimb::testing
