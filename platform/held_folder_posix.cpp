/*
 * Works through descriptors: OpenFolderBelow walks to the folder, Open stores the descriptor it
 * ends on, and the other methods pass that with a bare name to the system, so that path_ is not
 * resolved again. The path serves error texts and the HeldFile made. Most failures become a
 * FileSystemError with the system's error, but OthersCanAddEntries then answers true and Identity
 * nothing. A new or moved file needs SyncFile for its contents and SyncSelf for its name to
 * outlast a crash.
 */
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
    // With "a/b" as the rest below a base "/srv", the walk opens "/srv", then a, then b. With no
    // rest it starts at "/" or "." and every part of the folder is checked.
    std::optional<std::string> rest = PathBelow(base, folder);
    posix::OwnedDescriptor at(
        ::open(rest ? base.c_str() : (folder.starts_with('/') ? "/" : "."), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rest) rest = folder;
    for (const std::string_view part : PathParts(*rest)) {
        if (at.Get() < 0) break;
        const std::string name(part);
        int next = ::openat(at.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Linux can report a link opened with O_DIRECTORY and O_NOFOLLOW as ENOTDIR, just as it
        // does a plain file, so the entry is looked at again to tell the two apart.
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
        // A failed open leaves -1 here, which ends the loop at its next check or is returned after
        // it.
        at = posix::OwnedDescriptor(next);
    }
    return at.Release();
}

bool Trusted(uid_t owner) { return owner == ::geteuid() || owner == 0; }

}  // namespace

HeldFolder HeldFolder::Open(const std::string& folder, const std::string& base) {
    posix::OwnedDescriptor fd(OpenFolderBelow(base.empty() ? folder : base, folder));
    if (!fd.Valid()) throw FileSystemError(errno, FileSystemOperation::MakeFile, {folder});
    return HeldFolder(fd.Release(), folder);
}

bool HeldFolder::OthersCanAddEntries() const {
    struct stat st {};
    if (::fstat(static_cast<int>(handle_), &st) != 0) return true;
    // Mode 0755 owned by this user gives false; 0775 gives true even where the group is the user's
    // own, which Writers would leave out.
    const uid_t me = ::geteuid();
    // Sticky or not: another may still add a name there.
    return (st.st_uid != me && st.st_uid != 0) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

void HeldFolder::Close() noexcept {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

std::string HeldFolder::PathOf(const std::string& name) const { return AppendPath(path_, name); }

HeldFile HeldFolder::CreateFile(const std::string& name) const {
    const int at = static_cast<int>(handle_);
    // A leftover of that name goes first, as O_EXCL below refuses any existing name, even a
    // dangling link; a folder there makes unlinkat fail and is reported.
    if (::unlinkat(at, name.c_str(), 0) != 0 && errno != ENOENT) {
        throw FileSystemError(errno, FileSystemOperation::MakeFile, {PathOf(name)});
    }
    posix::OwnedDescriptor fd(::openat(at, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.Valid()) throw FileSystemError(errno, FileSystemOperation::MakeFile, {PathOf(name)});
    // Started without its standard streams, the tool gets their numbers for
    // its own files; the child's streams would replace this one there.
    if (fd.Get() <= STDERR_FILENO) {
        // With standard input closed, openat may return 0; the copy gets the lowest free number
        // from 3 up.
        posix::OwnedDescriptor above(::fcntl(fd.Get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
        if (!above.Valid()) throw FileSystemError(errno, FileSystemOperation::MakeFile, {PathOf(name)});
        fd = std::move(above);
    }
    return HeldFile(fd.Release(), PathOf(name));
}

HeldFile HeldFolder::OpenFile(const std::string& name) const {
    posix::OwnedDescriptor fd(::openat(static_cast<int>(handle_), name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0)
        throw FileSystemError(errno, FileSystemOperation::Write, {PathOf(name)});
    // Checked on the open descriptor, so that the answer holds for the very file handed out; a
    // FIFO or a device may open for reading and writing and is refused here.
    if (!S_ISREG(st.st_mode)) throw FileSystemError(EINVAL, FileSystemOperation::Write, {PathOf(name)});
    return HeldFile(fd.Release(), PathOf(name));
}

std::optional<FileIdentity> HeldFolder::Identity(const std::string& name) const {
    // Plain stat has no birth time on Linux, hence statx. Any failure, not only a missing name,
    // ends as no identity.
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
    if (const int error = posix::MoveNoReplaceAt(at, from.c_str(), at, to.c_str()); error != 0) {
        throw FileSystemError(error, FileSystemOperation::Rename, {PathOf(from), PathOf(to)});
    }
}

bool HeldFolder::MoveReplacing(const std::string& from, const std::string& to) const {
    const int at = static_cast<int>(handle_);
    // The exchange needs both names to exist. With "new" moved onto "out", true means that the old
    // file now stands at "new", false that it is gone.
    if (::renameat2(at, from.c_str(), at, to.c_str(), RENAME_EXCHANGE) == 0) return true;
    if (posix::RenameFlagsUnsupported(errno)) {
        // The file system cannot swap two names: the replaced file goes.
        if (::renameat(at, from.c_str(), at, to.c_str()) == 0) return false;
    }
    throw FileSystemError(errno, FileSystemOperation::Replace, {PathOf(from), PathOf(to)});
}

FolderWriters HeldFolder::Writers() const {
    struct stat st {};
    FolderWriters writers;
    if (::fstat(static_cast<int>(handle_), &st) != 0) {
        throw FileSystemError(errno, FileSystemOperation::LookUp, {path_});
    }
    writers.owner = "用户 " + posix::UserName(st.st_uid);
    writers.ownerTrusted = Trusted(st.st_uid);
    // The effective ids decide, as they do for the files made there.
    writers.thisUser = ::faccessat(static_cast<int>(handle_), ".", W_OK | X_OK, AT_EACCESS) == 0;
    // A group of this user's own alone (the user private group that many
    // systems give each user) adds nobody.
    if ((st.st_mode & S_IWGRP) != 0 &&
        !(st.st_gid == ::getegid() && posix::GroupName(st.st_gid) == posix::UserName(::geteuid()))) {
        writers.others.push_back("组 " + posix::GroupName(st.st_gid));
    }
    // The sticky bit does not shorten the list: mode 1777 with a foreign group names that group
    // and all users, and sets sticky besides.
    if ((st.st_mode & S_IWOTH) != 0) writers.others.push_back("所有用户");
    writers.sticky = (st.st_mode & S_ISVTX) != 0;
    return writers;
}

FolderEntry HeldFolder::EntryAt(const std::string& name) const {
    struct stat st {};
    if (::fstatat(static_cast<int>(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // The default entry has kind None, no owner and ownedByThisUser true, so kind must be
        // looked at before the other two.
        if (errno == ENOENT) return {};
        throw FileSystemError(errno, FileSystemOperation::LookUp, {PathOf(name)});
    }
    FolderEntry entry;
    entry.kind = S_ISREG(st.st_mode)   ? FolderEntry::Kind::RegularFile
                 : S_ISLNK(st.st_mode) ? FolderEntry::Kind::Link
                 : S_ISDIR(st.st_mode) ? FolderEntry::Kind::Folder
                                       : FolderEntry::Kind::Other;
    entry.owner = "用户 " + posix::UserName(st.st_uid);
    // Root's files do not count as this user's here, unlike in Trusted.
    entry.ownedByThisUser = st.st_uid == ::geteuid();
    return entry;
}

void HeldFolder::SyncFile(const std::string& name) const {
    // The tool's own file, never one a link leads to.
    posix::OwnedDescriptor fd(::openat(static_cast<int>(handle_), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    // fsync flushes the file's data whoever wrote it, so a read-only descriptor is enough.
    if (!fd.Valid() || ::fsync(fd.Get()) != 0) throw FileSystemError(errno, FileSystemOperation::Sync, {PathOf(name)});
}

void HeldFolder::SyncSelf() const {
    if (::fsync(static_cast<int>(handle_)) != 0) throw FileSystemError(errno, FileSystemOperation::Sync, {path_});
}

}  // namespace vorlimb::platform
