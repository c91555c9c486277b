#include "platform/folder_lock.h"

#include <cstdio>

#include "platform/files.h"
#include "platform/win32_support.h"

namespace vorlimb::platform {
namespace {

// A folder cannot be locked itself, so the lock is a named mutex that
// stands for the folder: its name comes from the folder's volume and file
// index, which every way of naming the folder shares. The system releases
// it (as abandoned) when the process ends.
std::wstring MutexName(const std::string& folder, const wchar_t* space) {
    win32::OwnedHandle handle(::CreateFileW(win32::LongPath(folder).c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle.Valid() || ::GetFileInformationByHandle(handle.Get(), &info) == 0) {
        throw FileSystemError(win32::ErrnoOf(::GetLastError()), FileSystemOperation::LockFolder, {folder});
    }
    wchar_t name[96];
    std::swprintf(name, sizeof name / sizeof name[0], L"%ls\\vorlimb-folder-%08lx-%08lx%08lx", space,
                  static_cast<unsigned long>(info.dwVolumeSerialNumber),
                  static_cast<unsigned long>(info.nFileIndexHigh), static_cast<unsigned long>(info.nFileIndexLow));
    return name;
}

}  // namespace

FolderLock FolderLock::Acquire(const std::string& folder, bool wait) {
    // Global, so that a scheduled run in another session is seen too; a
    // process without the right to make global names falls back to its own
    // session.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, MutexName(folder, L"Global").c_str());
    if (mutex == nullptr && ::GetLastError() == ERROR_ACCESS_DENIED) {
        mutex = ::CreateMutexW(nullptr, FALSE, MutexName(folder, L"Local").c_str());
    }
    if (mutex == nullptr) return FolderLock(kNone, State::Unsupported);
    const DWORD result = ::WaitForSingleObject(mutex, wait ? INFINITE : 0);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
        return FolderLock(reinterpret_cast<std::intptr_t>(mutex), State::Held);
    }
    ::CloseHandle(mutex);
    return FolderLock(kNone, result == WAIT_TIMEOUT ? State::Busy : State::Unsupported);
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
