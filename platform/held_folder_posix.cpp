#include "platform/held_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <tuple>
#include <utility>

#include "platform/path.h"
#include "platform/path_compare.h"
#include "platform/posix_support.h"

namespace vorlimb::platform {
namespace {

// `folder` opened from `base` one folder at a time, never through a link
// that others could have put on the way; -1 with errno set when it cannot.
int OpenFolderBelow(const std::string& base, const std::string& folder) {
    std::optional<std::string> rest = PathBelow(base, folder);
    posix::OwnedDescriptor at(
        ::open(rest ? base.c_str() : (folder.starts_with('/') ? "/" : "."), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rest) rest = folder;
    for (const std::string_view part : PathParts(*rest)) {
        if (at.Get() < 0) break;
        const std::string name(part);
        int next = ::openat(at.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && (errno == ELOOP || errno == ENOTDIR)) {
            struct stat link {};
            struct stat holder {};
            const bool isLink =
                ::fstatat(at.Get(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode);
            if (!isLink) return -1;
            if (posix::OthersCouldPlant(link, ::fstat(at.Get(), &holder) == 0 ? &holder : nullptr)) {
                errno = ELOOP;
                return -1;
            }
            next = ::openat(at.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        at = posix::OwnedDescriptor(next);
    }
    return at.Release();
}

}  // namespace

HeldFolder HeldFolder::Open(const std::string& folder, const std::string& base) {
    posix::OwnedDescriptor fd(OpenFolderBelow(base.empty() ? folder : base, folder));
    if (!fd.Valid()) throw FileSystemError(errno, FileSystemOperation::MakeFile, {folder});
    return HeldFolder(fd.Release(), folder);
}

void HeldFolder::Close() noexcept {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

std::string HeldFolder::PathOf(const std::string& name) const { return AppendPath(path_, name); }

HeldFile HeldFolder::CreateFile(const std::string& name) const {
    const int at = static_cast<int>(handle_);
    if (::unlinkat(at, name.c_str(), 0) != 0 && errno != ENOENT) {
        throw FileSystemError(errno, FileSystemOperation::MakeFile, {PathOf(name)});
    }
    posix::OwnedDescriptor fd(::openat(at, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.Valid()) throw FileSystemError(errno, FileSystemOperation::MakeFile, {PathOf(name)});
    // Started without its standard streams, the tool gets their numbers for
    // its own files; the child's streams would replace this one there.
    if (fd.Get() <= STDERR_FILENO) {
        posix::OwnedDescriptor above(::fcntl(fd.Get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
        if (!above.Valid()) throw FileSystemError(errno, FileSystemOperation::MakeFile, {PathOf(name)});
        fd = std::move(above);
    }
    return HeldFile(fd.Release(), PathOf(name));
}

std::optional<FileIdentity> HeldFolder::Identity(const std::string& name) const {
    struct statx st {};
    if (::statx(static_cast<int>(handle_), name.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                STATX_BASIC_STATS | STATX_BTIME, &st) != 0 ||
        !S_ISREG(st.stx_mode)) {
        return std::nullopt;
    }
    return posix::IdentityOf(st);
}

bool HeldFolder::Remove(const std::string& name) const {
    if (::unlinkat(static_cast<int>(handle_), name.c_str(), 0) == 0) return true;
    if (errno == ENOENT) return false;
    throw FileSystemError(errno, FileSystemOperation::Delete, {PathOf(name)});
}

void HeldFolder::MoveNoReplace(const std::string& from, const std::string& to) const {
    const int at = static_cast<int>(handle_);
    if (::renameat2(at, from.c_str(), at, to.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        throw FileSystemError(errno, FileSystemOperation::Rename, {PathOf(from), PathOf(to)});
    }
    // The file system does not know the flag: a hard link fails on an
    // existing destination just the same.
    if (::linkat(at, from.c_str(), at, to.c_str(), 0) != 0) {
        throw FileSystemError(errno, FileSystemOperation::Rename, {PathOf(from), PathOf(to)});
    }
    if (::unlinkat(at, from.c_str(), 0) != 0) {
        int error = errno;
        std::ignore = ::unlinkat(at, to.c_str(), 0);  // undoes the link; the report is of the first failure
        throw FileSystemError(error, FileSystemOperation::Rename, {PathOf(from), PathOf(to)});
    }
}

bool HeldFolder::MoveReplacing(const std::string& from, const std::string& to) const {
    const int at = static_cast<int>(handle_);
    if (::renameat2(at, from.c_str(), at, to.c_str(), RENAME_EXCHANGE) == 0) return true;
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
        // The file system cannot swap two names: the replaced file goes.
        if (::renameat(at, from.c_str(), at, to.c_str()) == 0) return false;
    }
    throw FileSystemError(errno, FileSystemOperation::Replace, {PathOf(from), PathOf(to)});
}

void HeldFolder::SyncFile(const std::string& name) const {
    // The tool's own file, never one a link leads to.
    posix::OwnedDescriptor fd(::openat(static_cast<int>(handle_), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid() || ::fsync(fd.Get()) != 0) throw FileSystemError(errno, FileSystemOperation::Sync, {PathOf(name)});
}

void HeldFolder::SyncSelf() const {
    if (::fsync(static_cast<int>(handle_)) != 0) throw FileSystemError(errno, FileSystemOperation::Sync, {path_});
}

}  // namespace vorlimb::platform
