#pragma once
// What the POSIX implementations share: a file descriptor that closes
// itself, as win32::OwnedHandle does for a handle, and the rule for a link
// another user could have put on the way to a folder. Only the *_posix.cpp
// files include it.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <tuple>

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

/// A user's name, or its number where it has none.
inline std::string UserName(uid_t uid) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) return found->pw_name;
    return std::to_string(uid);
}

/// A group's name, or its number where it has none.
inline std::string GroupName(gid_t gid) {
    struct group entry {};
    struct group* found = nullptr;
    char buffer[4096];
    if (::getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) return found->gr_name;
    return std::to_string(gid);
}

/// The errors of a file system that knows no flags to rename (some network
/// and FUSE file systems). EPERM is not among them: an append-only folder
/// answers it, where a link would be made and could not be undone.
inline bool RenameFlagsUnsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

/// Moves `from` (in the folder `fromAt`) to `to` (in `toAt`) and never
/// replaces a destination: 0, or the error of the move. Where the file
/// system knows no flags to rename, a hard link fails on an existing
/// destination just the same; where it has no hard links either, a plain
/// rename follows once the destination is known absent, which holds while
/// the caller has the output folder's lock (no other run adds names then).
inline int MoveNoReplaceAt(int fromAt, const char* from, int toAt, const char* to) {
    if (::renameat2(fromAt, from, toAt, to, RENAME_NOREPLACE) == 0) return 0;
    if (!RenameFlagsUnsupported(errno)) return errno;
    if (::linkat(fromAt, from, toAt, to, 0) == 0) {
        if (::unlinkat(fromAt, from, 0) == 0) return 0;
        const int error = errno;
        std::ignore = ::unlinkat(toAt, to, 0);  // undoes the link; the report is of the first failure
        return error;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return errno;
    struct stat there {};
    if (::fstatat(toAt, to, &there, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return ::renameat(fromAt, from, toAt, to) == 0 ? 0 : errno;
}

}  // namespace vorlimb::platform::posix
