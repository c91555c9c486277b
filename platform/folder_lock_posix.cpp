#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/files.h"
#include "platform/held_folder.h"
#include "platform/path.h"
#include "platform/posix_support.h"

namespace vorlimb::platform {
namespace {

// The errors of a file system that keeps no flock on a folder (some network
// shares lock only files opened for writing).
bool IsFlockUnsupported(int error) {
    return error == EBADF || error == ENOLCK || error == EOPNOTSUPP || error == EINVAL;
}

// An open file description lock on the folder's lock file, which such shares
// do honour. The file is opened without following a link and must be a
// regular file; it is left in place, as removing it could let two runs
// hold locks on two different files.
FolderLock::State LockFile(int folder, bool wait, posix::OwnedDescriptor& held) {
    posix::OwnedDescriptor fd(
        ::openat(folder, kFolderLockFileName, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd.Valid()) return FolderLock::State::Unsupported;
    struct stat st {};
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    if (::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode)) {
        for (;;) {
            if (::fcntl(fd.Get(), wait ? F_OFD_SETLKW : F_OFD_SETLK, &range) == 0) {
                held = std::move(fd);
                return FolderLock::State::Held;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EACCES) return FolderLock::State::Busy;
            break;
        }
    }
    return FolderLock::State::Unsupported;
}

// The lock on the opened folder `fd` (`folder` names it in reports): the
// descriptor that holds it (-1 for none) and its state.
std::pair<int, FolderLock::State> LockOpened(posix::OwnedDescriptor fd, const std::string& folder, bool wait) {
    for (;;) {
        if (::flock(fd.Get(), LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return {fd.Release(), FolderLock::State::Held};
        int error = errno;
        if (error == EINTR) continue;
        if (error == EWOULDBLOCK) return {-1, FolderLock::State::Busy};
        if (IsFlockUnsupported(error)) {
            posix::OwnedDescriptor lockFile;
            FolderLock::State state = LockFile(fd.Get(), wait, lockFile);
            return {state == FolderLock::State::Held ? lockFile.Release() : -1, state};
        }
        throw FileSystemError(error, FileSystemOperation::LockFolder, {folder});
    }
}

}  // namespace

FolderLock FolderLock::Acquire(const std::string& folder, bool wait) {
    posix::OwnedDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that may be written but not read cannot be locked by this
    // process, while another may hold its lock: nothing is written there.
    if (!fd.Valid() && errno == EACCES) return FolderLock(kNone, State::Unsupported);
    if (!fd.Valid()) throw FileSystemError(errno, FileSystemOperation::LockFolder, {folder});
    auto [native, state] = LockOpened(std::move(fd), folder, wait);
    return FolderLock(native, state);
}

FolderLock FolderLock::Acquire(const HeldFolder& folder, bool wait) {
    // A description of its own, so that the lock lasts as long as this
    // FolderLock, not as long as the held folder.
    posix::OwnedDescriptor fd(::openat(static_cast<int>(folder.Handle()), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid() && errno == EACCES) return FolderLock(kNone, State::Unsupported);
    if (!fd.Valid()) throw FileSystemError(errno, FileSystemOperation::LockFolder, {folder.Path()});
    auto [native, state] = LockOpened(std::move(fd), folder.Path(), wait);
    return FolderLock(native, state);
}

void FolderLock::Release() {
    // Closing the last descriptor drops the lock, of either kind.
    if (native_ != kNone) ::close(static_cast<int>(native_));
    native_ = kNone;
}

}  // namespace vorlimb::platform
