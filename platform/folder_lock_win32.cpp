#include "platform/folder_lock.h"

#include <cstdio>

#include "platform/files.h"
#include "platform/held_folder.h"
#include "platform/win32_support.h"
// After <windows.h>, which it needs.
#include <sddl.h>

namespace vorlimb::platform {
namespace {

// A folder cannot be locked itself, so the lock is a named mutex that
// stands for the folder: its name comes from the folder's volume and file
// id, which every way of naming the folder shares. The system releases it
// (as abandoned) when the process ends.
std::wstring MutexName(HANDLE folder, const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(folder, &info) == 0) {
        throw FileSystemError(win32::ErrnoOf(::GetLastError()), FileSystemOperation::LockFolder, {path});
    }
    // The 64-bit index is not unique on ReFS; the 128-bit id is.
    const win32::FileId id = win32::FileIdOf(folder, info);
    wchar_t name[128];
    std::swprintf(name, sizeof name / sizeof name[0], L"Global\\vorlimb-folder-%016llx-%016llx%016llx",
                  static_cast<unsigned long long>(id.volume), static_cast<unsigned long long>(id.high),
                  static_cast<unsigned long long>(id.low));
    return name;
}

std::wstring MutexName(const std::string& folder) {
    win32::OwnedHandle handle(::CreateFileW(win32::LongPath(folder).c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.Valid()) {
        throw FileSystemError(win32::ErrnoOf(::GetLastError()), FileSystemOperation::LockFolder, {folder});
    }
    return MutexName(handle.Get(), folder);
}

// Every local account may wait for the lock and release it, and nothing
// more: a SYSTEM task and a user's run share one lock.
struct EveryAccountMaySynchronise {
    EveryAccountMaySynchronise() {
        attributes.nLength = sizeof attributes;
        attributes.bInheritHandle = FALSE;
        if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;0x00100001;;;WD)", SDDL_REVISION_1,
                                                                   &attributes.lpSecurityDescriptor, nullptr) == 0) {
            attributes.lpSecurityDescriptor = nullptr;
        }
    }
    ~EveryAccountMaySynchronise() { ::LocalFree(attributes.lpSecurityDescriptor); }
    SECURITY_ATTRIBUTES attributes{};
};

// The mutex taken, or none, and the lock's state.
struct TakenMutex {
    HANDLE mutex = nullptr;
    FolderLock::State state = FolderLock::State::Unsupported;
};

// Global, so that a scheduled run in another session is seen too. A mutex
// of that name that this account may not use (made by someone else without
// this access list) is reported by the caller, never replaced by a lock
// that only this session sees.
TakenMutex TakeMutex(const std::wstring& name, DWORD wait) {
    static const EveryAccountMaySynchronise security;
    if (security.attributes.lpSecurityDescriptor == nullptr) return {};
    SECURITY_ATTRIBUTES attributes = security.attributes;
    HANDLE mutex = ::CreateMutexExW(&attributes, name.c_str(), 0, SYNCHRONIZE | MUTEX_MODIFY_STATE);
    if (mutex == nullptr) return {};
    const DWORD result = ::WaitForSingleObject(mutex, wait);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) return {mutex, FolderLock::State::Held};
    ::CloseHandle(mutex);
    return {nullptr, result == WAIT_TIMEOUT ? FolderLock::State::Busy : FolderLock::State::Unsupported};
}

}  // namespace

FolderLock FolderLock::TryTake(const std::string& folder) {
    const TakenMutex taken = TakeMutex(MutexName(folder), 0);
    return FolderLock(taken.mutex != nullptr ? reinterpret_cast<std::intptr_t>(taken.mutex) : kNone, taken.state);
}

FolderLock FolderLock::TryTake(const HeldFolder& folder) { return Acquire(folder, false, {}); }

FolderLock FolderLock::Take(const HeldFolder& folder, std::chrono::milliseconds limit) {
    return Acquire(folder, true, limit);
}

// The held folder's own id names the mutex, so that the lock is that of the
// folder the run acts in.
FolderLock FolderLock::Acquire(const HeldFolder& folder, bool wait, std::chrono::milliseconds limit) {
    const DWORD timeout = wait ? static_cast<DWORD>(limit.count()) : 0;
    const TakenMutex taken = TakeMutex(MutexName(reinterpret_cast<HANDLE>(folder.Handle()), folder.Path()), timeout);
    return FolderLock(taken.mutex != nullptr ? reinterpret_cast<std::intptr_t>(taken.mutex) : kNone, taken.state);
}

void FolderLock::Release() {
    if (native_ != kNone) {
        HANDLE mutex = reinterpret_cast<HANDLE>(native_);
        ::ReleaseMutex(mutex);
        ::CloseHandle(mutex);
    }
    native_ = kNone;
}

}  // namespace vorlimb::platform
