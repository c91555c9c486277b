#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/files.h"

namespace vorlimb::platform {

FolderLock FolderLock::Acquire(const std::string& folder, bool wait) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that may be written but not read cannot be locked; the
    // flush of it that the join needs fails later and says so.
    if (fd < 0 && errno == EACCES) return FolderLock(-1, State::Unsupported);
    if (fd < 0) throw FileSystemError(errno, "锁定文件夹", {folder});
    for (;;) {
        if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return FolderLock(fd, State::Held);
        int error = errno;
        if (error == EINTR) continue;
        if (error == EWOULDBLOCK) {
            ::close(fd);
            return FolderLock(-1, State::Busy);
        }
        ::close(fd);
        // Some network file systems lock only files opened for writing,
        // which a folder cannot be; the run then goes on unlocked, as the
        // checks of sources and working files still hold.
        if (error == EBADF || error == ENOLCK || error == EOPNOTSUPP || error == EINVAL) {
            return FolderLock(-1, State::Unsupported);
        }
        throw FileSystemError(error, "锁定文件夹", {folder});
    }
}

FolderLock FolderLock::TryTake(const std::string& folder) { return Acquire(folder, false); }

FolderLock FolderLock::Take(const std::string& folder) { return Acquire(folder, true); }

FolderLock::FolderLock(FolderLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), state_(other.state_) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        state_ = other.state_;
    }
    return *this;
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor drops the lock
}

}  // namespace vorlimb::platform
