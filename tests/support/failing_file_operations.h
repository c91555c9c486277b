#pragma once
// The system's file operations, with chosen calls failing: a call of the
// chosen operation whose first path is the chosen one raises the platform's
// FileSystemError with the chosen error before anything is done, as the
// system's call would; CanChangeEntriesIn and CanCleanUpFile answer false
// instead. Every other call goes to the system, so a test sees what a
// failure leaves on a real disk without root's tricks. A file can also be
// made to look replaced: from a chosen question on, its identity is
// answered as another file's, or another program can be made to act just
// before a chosen call. A move failing with EBUSY raises FileInUseError for
// the chosen file, as a file held by another program does on Windows.
#include <cerrno>
#include <functional>
#include <map>
#include <optional>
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
        CanMoveWithin,
        HoldFolder,
        CreateHeldFile,
        RemoveFile,
        MoveNoReplace,
        MoveReplacing,
        SyncFile,
        SyncFolder  // chosen by the folder's path
    };

    void Fail(Call call, std::string path, int error) { failures_.push_back({call, std::move(path), error}); }
    /// The identity of `path` reads as another file's from the question
    /// after the first `answered` ones on, as if a file had taken its name.
    void Replace(std::string path, int answered) { replaced_[std::move(path)] = answered; }
    /// `act` runs once, just before the chosen call whose first path is
    /// `path`, as another program acting in that moment would.
    void Before(Call call, std::string path, std::function<void()> act) {
        before_.push_back({call, std::move(path), std::move(act)});
    }

    /// What the system's report of a failed call names.
    static platform::FileSystemOperation OperationOf(Call call) {
        using Operation = platform::FileSystemOperation;
        switch (call) {
            case Call::CreateDirectories: return Operation::MakeFolder;
            case Call::CanChangeEntriesIn: return Operation::LookUp;  // never raised: it answers false
            case Call::CanCleanUpFile: return Operation::LookUp;      // the same
            case Call::CanMoveWithin: return Operation::LookUp;       // the same
            case Call::HoldFolder: return Operation::MakeFile;
            case Call::CreateHeldFile: return Operation::MakeFile;
            case Call::RemoveFile: return Operation::Delete;
            case Call::MoveNoReplace: return Operation::Rename;
            case Call::MoveReplacing: return Operation::Replace;
            case Call::SyncFile: return Operation::Sync;
            case Call::SyncFolder: return Operation::Sync;
        }
        return Operation::LookUp;
    }

    void CreateDirectories(const std::string& path) override {
        Check(Call::CreateDirectories, {path});
        System().CreateDirectories(path);
    }
    bool IsExistingFile(const std::string& path) override { return System().IsExistingFile(path); }
    std::optional<platform::FileIdentity> RegularFileIdentity(const std::string& path, platform::Links links) override {
        return AsReplaced(path, System().RegularFileIdentity(path, links));
    }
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
    bool IsOpenForWriting(const std::string& path) override { return System().IsOpenForWriting(path); }
    bool CanMoveWithin(const std::string& folder) override {
        for (const Failure& f : failures_) {
            if (f.call == Call::CanMoveWithin && f.path == folder) return false;
        }
        return System().CanMoveWithin(folder);
    }
    bool RemoveFile(const std::string& path) override {
        Check(Call::RemoveFile, {path});
        return System().RemoveFile(path);
    }
    void MoveNoReplace(const std::string& from, const std::string& to) override {
        Check(Call::MoveNoReplace, {from, to});
        System().MoveNoReplace(from, to);
    }

    // In a held folder: chosen by the entry's path, as the reports name it.
    platform::HeldFolder HoldFolder(const std::string& folder, const std::string& base) override {
        Check(Call::HoldFolder, {folder});
        return System().HoldFolder(folder, base);
    }
    platform::HeldFile CreateHeldFile(const platform::HeldFolder& folder, const std::string& name) override {
        Check(Call::CreateHeldFile, {folder.PathOf(name)});
        return System().CreateHeldFile(folder, name);
    }
    std::optional<platform::FileIdentity> RegularFileIdentity(const platform::HeldFolder& folder,
                                                              const std::string& name) override {
        return AsReplaced(folder.PathOf(name), System().RegularFileIdentity(folder, name));
    }
    bool RemoveFile(const platform::HeldFolder& folder, const std::string& name) override {
        Check(Call::RemoveFile, {folder.PathOf(name)});
        return System().RemoveFile(folder, name);
    }
    void MoveNoReplace(const platform::HeldFolder& folder, const std::string& from, const std::string& to) override {
        Check(Call::MoveNoReplace, {folder.PathOf(from), folder.PathOf(to)});
        System().MoveNoReplace(folder, from, to);
    }
    bool MoveReplacing(const platform::HeldFolder& folder, const std::string& from, const std::string& to) override {
        Check(Call::MoveReplacing, {folder.PathOf(from), folder.PathOf(to)});
        return System().MoveReplacing(folder, from, to);
    }
    void SyncFile(const platform::HeldFolder& folder, const std::string& name) override {
        Check(Call::SyncFile, {folder.PathOf(name)});
        System().SyncFile(folder, name);
    }
    void SyncFolder(const platform::HeldFolder& folder) override {
        Check(Call::SyncFolder, {folder.Path()});
        System().SyncFolder(folder);
    }

private:
    struct Failure {
        Call call;
        std::string path;
        int error;
    };

    std::optional<platform::FileIdentity> AsReplaced(const std::string& path,
                                                     std::optional<platform::FileIdentity> identity) {
        auto replaced = replaced_.find(path);
        if (identity && replaced != replaced_.end() && replaced->second-- <= 0) identity->inode += 1;
        return identity;
    }

    void Check(Call call, std::vector<std::string> paths) {
        for (Act& a : before_) {
            if (a.call == call && a.path == paths.front() && a.act) std::exchange(a.act, nullptr)();
        }
        for (const Failure& f : failures_) {
            if (f.call == call && f.path == paths.front()) {
                if (f.error == EBUSY && (call == Call::MoveNoReplace || call == Call::MoveReplacing))
                    throw platform::FileInUseError(OperationOf(call), paths, f.path);
                throw platform::FileSystemError(f.error, OperationOf(call), std::move(paths));
            }
        }
    }

    struct Act {
        Call call;
        std::string path;
        std::function<void()> act;
    };

    std::vector<Failure> failures_;
    std::vector<Act> before_;
    std::map<std::string, int> replaced_;  // path, questions still answered as they stand
};

}  // namespace vorlimb::testing
