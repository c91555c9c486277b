#pragma once
// What the POSIX implementations share: a file descriptor that closes
// itself, as win32::OwnedHandle does for a handle, and the rule for a link
// another user could have put on the way to a folder. Only the *_posix.cpp
// files include it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/files.h"

namespace vorlimb::platform::posix {

/// Closes a descriptor when it is dropped.
class OwnedDescriptor {
public:
    explicit OwnedDescriptor(int fd = -1) : fd_(fd) {}
    ~OwnedDescriptor() { Reset(); }
    OwnedDescriptor(OwnedDescriptor&& other) noexcept : fd_(other.Release()) {}
    OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = other.Release();
        }
        return *this;
    }
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    /// Gives up ownership: the caller closes the descriptor (and may look at
    /// what the close answers).
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset() {
        if (Valid()) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

/// The identity of a file as statx gives it.
inline FileIdentity IdentityOf(const struct statx& st) {
    const auto ns = [](const struct statx_timestamp& t) { return t.tv_sec * 1000000000 + t.tv_nsec; };
    return FileIdentity{static_cast<std::uint64_t>(makedev(st.stx_dev_major, st.stx_dev_minor)),
                        st.stx_ino,
                        static_cast<std::int64_t>(st.stx_size),
                        ns(st.stx_mtime),
                        ns(st.stx_ctime),
                        (st.stx_mask & STATX_BTIME) != 0 ? ns(st.stx_btime) : 0};
}

/// A link another user could have put there: owned by someone other than
/// this process's user and root, or in a folder (`holder`) that others may
/// write and that does not keep them from replacing entries (sticky).
inline bool OthersCouldPlant(const struct stat& link, const struct stat* holder) {
    const uid_t me = ::geteuid();
    if (link.st_uid != me && link.st_uid != 0) return true;
    return holder == nullptr || (holder->st_uid != me && holder->st_uid != 0) ||
           ((holder->st_mode & (S_IWGRP | S_IWOTH)) != 0 && (holder->st_mode & S_ISVTX) == 0);
}

}  // namespace vorlimb::platform::posix
