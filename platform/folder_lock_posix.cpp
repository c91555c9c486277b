#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/posix_support.h"

namespace vorlimb::platform {

FolderLock FolderLock::Acquire(const std::string& folder, bool wait) {
    posix::OwnedDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that may be written but not read cannot be locked; the
    // flush of it that the join needs fails later and says so.
    if (!fd.Valid() && errno == EACCES) return FolderLock(kNone, State::Unsupported);
    if (!fd.Valid()) throw FileSystemError(errno, FileSystemOperation::LockFolder, {folder});
    for (;;) {
        if (::flock(fd.Get(), LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return FolderLock(fd.Release(), State::Held);
        int error = errno;
        if (error == EINTR) continue;
        if (error == EWOULDBLOCK) return FolderLock(kNone, State::Busy);
        // Some network file systems lock only files opened for writing,
        // which a folder cannot be; the run then goes on unlocked, as the
        // checks of sources and working files still hold.
        if (error == EBADF || error == ENOLCK || error == EOPNOTSUPP || error == EINVAL) {
            return FolderLock(kNone, State::Unsupported);
        }
        throw FileSystemError(error, FileSystemOperation::LockFolder, {folder});
    }
}

void FolderLock::Release() {
    // Closing the last descriptor drops the lock.
    if (native_ != kNone) ::close(static_cast<int>(native_));
    native_ = kNone;
}

}  // namespace vorlimb::platform
