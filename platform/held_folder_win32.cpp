#include "platform/held_folder.h"

#include <cerrno>

#include "platform/path.h"
#include "platform/win32_support.h"
// <windows.h> names CreateFileA so; HeldFolder's member is meant here.
#undef CreateFile

namespace vorlimb::platform {

// Windows has no calls relative to an open folder that the tool could use
// here: it acts by name, after the refusal of links on the way that the
// Linux side makes while it opens the folders. Held without sharing its
// deletion, the folder can be neither renamed nor removed meanwhile, so
// that its name leads to the folder that was checked; the tool's own moves
// and removals in it share reading and writing with it.
HeldFolder HeldFolder::Open(const std::string& folder, const std::string& base) {
    if (FindLinkOthersCouldPlant(base.empty() ? folder : base, folder)) {
        throw FileSystemError(ELOOP, FileSystemOperation::MakeFile, {folder});
    }
    win32::OwnedHandle handle(::CreateFileW(win32::LongPath(folder).c_str(), FILE_LIST_DIRECTORY | READ_CONTROL,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle.Valid() || ::GetFileInformationByHandle(handle.Get(), &info) == 0) {
        throw FileSystemError(win32::ErrnoOf(::GetLastError()), FileSystemOperation::MakeFile, {folder});
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        throw FileSystemError(ENOTDIR, FileSystemOperation::MakeFile, {folder});
    }
    return HeldFolder(reinterpret_cast<std::intptr_t>(handle.Release()), folder);
}

void HeldFolder::Close() noexcept {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

std::string HeldFolder::PathOf(const std::string& name) const { return AppendPath(path_, name); }

HeldFile HeldFolder::CreateFile(const std::string& name) const { return HeldFile::Create(PathOf(name)); }

HeldFile HeldFolder::OpenFile(const std::string& name) const {
    // Held as the made file is: read, shared for reading and writing, not
    // for deletion; its writes go through a handle of their own.
    win32::OwnedHandle handle(::CreateFileW(win32::LongPath(PathOf(name)).c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.Valid()) throw FileSystemError(EACCES, FileSystemOperation::Write, {PathOf(name)});
    return HeldFile(reinterpret_cast<std::intptr_t>(handle.Release()), PathOf(name));
}

std::optional<FileIdentity> HeldFolder::Identity(const std::string& name) const {
    return RegularFileIdentity(PathOf(name), Links::DoNotFollow);
}

bool HeldFolder::Remove(const std::string& name) const { return RemoveFile(PathOf(name)); }

void HeldFolder::MoveNoReplace(const std::string& from, const std::string& to) const {
    platform::MoveNoReplace(PathOf(from), PathOf(to));
}

bool HeldFolder::MoveReplacing(const std::string& from, const std::string& to) const {
    platform::MoveReplacing(PathOf(from), PathOf(to));
    return false;
}

FolderWriters HeldFolder::Writers() const { return {}; }

FolderEntry HeldFolder::EntryAt(const std::string& name) const {
    const DWORD attributes = ::GetFileAttributesW(win32::LongPath(PathOf(name)).c_str());
    FolderEntry entry;
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return entry;
        throw FileSystemError(win32::ErrnoOf(error), FileSystemOperation::LookUp, {PathOf(name)});
    }
    entry.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? FolderEntry::Kind::Link
                 : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? FolderEntry::Kind::Folder
                                                                  : FolderEntry::Kind::RegularFile;
    return entry;
}

void HeldFolder::SyncFile(const std::string& name) const { SyncFileAndFolder(PathOf(name)); }

void HeldFolder::SyncSelf() const {
    // Windows cannot flush a folder: the file's flush after its move is
    // what the clean-up waits for.
}

}  // namespace vorlimb::platform
