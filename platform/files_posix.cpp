/*
 * Does file work through Linux system calls: asking about paths, making, moving, removing and
 * flushing entries, and reading and writing open files. Questions about a path answer a failed
 * call with false or an empty optional, while operations that must succeed turn errno into a
 * FileSystemError that names the operation and the paths. HeldFile and ReadableFile each keep a
 * descriptor number, -1 once closed, and work at explicit offsets, so a reader made from a held
 * file is not disturbed by a shared file position. CanChangeEntriesIn and CanCleanUpFile forecast
 * a later rename or unlink without changing anything.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>

#include "platform/held_folder.h"
#include "platform/path.h"
#include "platform/path_compare.h"
#include "platform/posix_support.h"

namespace vorlimb::platform {
namespace {

// fsync flushes the file itself, whichever descriptor wrote to it, so a fresh read-only one is
// enough.
void SyncPath(const std::string& path, int flags) {
    posix::OwnedDescriptor fd(::open(path.c_str(), flags | O_CLOEXEC));
    if (!fd.Valid()) throw FileSystemError(errno, FileSystemOperation::Sync, {path});
    if (::fsync(fd.Get()) != 0) throw FileSystemError(errno, FileSystemOperation::Sync, {path});
}

void SyncFolder(const std::string& path) {
    try {
        SyncPath(path, O_RDONLY | O_DIRECTORY);
    } catch (const FileSystemError& failure) {
        // A failure that FolderHasNothingToFlush accepts counts as success; any other one still
        // reaches the caller.
        if (!FolderHasNothingToFlush(failure)) throw;
    }
}

// Such an entry can be neither renamed nor deleted, by root neither; a
// file system without these flags, or an entry that cannot be opened to
// ask, has none.
bool IsImmutableOrAppendOnly(const std::string& path, int openFlags) {
    posix::OwnedDescriptor fd(::open(path.c_str(), openFlags | O_CLOEXEC));
    int flags = 0;
    return fd.Valid() && ::ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

}  // namespace

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsExistingFile(const std::string& path) {
    struct stat st {};
    // Whatever is not a folder counts, devices and FIFOs included. Links are followed, so a
    // dangling one gives false here but true in PathExists, which looks at the link itself.
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::optional<std::int64_t> FileSize(const std::string& path) {
    struct stat st {};
    // An empty file gives 0; no value means that the path could not be looked up.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

std::optional<FileIdentity> RegularFileIdentity(const std::string& path, Links links) {
    struct statx st {};
    const int flags = AT_STATX_SYNC_AS_STAT | (links == Links::Follow ? 0 : AT_SYMLINK_NOFOLLOW);
    // statx is used because it can also report the creation time. When links are not followed, a
    // link is described as itself and so fails the regular-file test.
    if (::statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &st) != 0 || !S_ISREG(st.stx_mode)) {
        return std::nullopt;
    }
    return posix::IdentityOf(st);
}

bool CanChangeEntriesIn(const std::string& folder) {
    // The effective ids decide, as they do for the unlink and rename later.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return false;
    // An append-only folder can pass the permission test above and still refuse renames and
    // deletions.
    return !IsImmutableOrAppendOnly(folder, O_RDONLY | O_DIRECTORY);
}

bool CanCleanUpFile(const std::string& path, CleanUp how) {
    std::ignore = how;  // a rename and an unlink ask the same of a file here
    struct stat entry {};
    struct stat folder {};
    // The entry is looked at without following a link, because rename and unlink act on the link
    // itself.
    if (::lstat(path.c_str(), &entry) != 0 || ::stat(ParentFolder(path).c_str(), &folder) != 0) return false;
    // Root is taken to hold CAP_FOWNER, which the sticky rule gives way to.
    const uid_t me = ::geteuid();
    // In a sticky folder an entry may be removed by its owner or the folder's. With a folder of
    // mode 1777 owned by 0, user 1000 is refused a file of user 1001 but not one of their own.
    if ((folder.st_mode & S_ISVTX) != 0 && me != 0 && me != entry.st_uid && me != folder.st_uid) return false;
    // Other kinds of entry are not opened to ask for flags. Should a FIFO take the file's place
    // after the lstat, O_NONBLOCK keeps the open from waiting for a writer.
    return !S_ISREG(entry.st_mode) || !IsImmutableOrAppendOnly(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
}

bool IsOpenForWriting(const std::string& path) {
    // A writer that opens the file while the lease is held breaks it with
    // SIGIO to this process, whose default would end it; a handler of its
    // own is dropped again by the children's exec.
    static const bool handled = [] {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        // Calls that the signal interrupts are resumed where the system allows it, instead of
        // failing with EINTR.
        action.sa_flags = SA_RESTART;
        ::sigemptyset(&action.sa_mask);
        return ::sigaction(SIGIO, &action, nullptr) == 0;
    }();
    if (!handled) return false;
    posix::OwnedDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.Valid()) return false;
    // The kernel grants a read lease only while nobody has the file open for writing, so being
    // granted one answers the question with no.
    if (::fcntl(fd.Get(), F_SETLEASE, F_RDLCK) == 0) {
        std::ignore = ::fcntl(fd.Get(), F_SETLEASE, F_UNLCK);  // closing the file drops it as well
        return false;
    }
    return errno == EAGAIN;  // EACCES, EINVAL: another's file, or no leases here
}

std::string CurrentDirectory() {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) {
        throw FileSystemError(errno, FileSystemOperation::ReadCurrentFolder, {});
    }
    return buffer;
}

std::string FullPathName(const std::string& path) {
    if (path.empty() || IsAbsolutePath(path)) return path;
    return AppendPath(CurrentDirectory(), path);
}

std::vector<std::string> FullPathNames(const std::vector<std::string>& paths) {
    std::vector<std::string> full;
    full.reserve(paths.size());
    // Read at the first relative path and then reused, so that one list resolves against one
    // folder. A list without relative paths cannot fail here.
    std::optional<std::string> current;
    for (const std::string& path : paths) {
        if (path.empty() || IsAbsolutePath(path)) {
            full.push_back(path);
            continue;
        }
        if (!current) current = CurrentDirectory();
        full.push_back(AppendPath(*current, path));
    }
    return full;
}

void CreateDirectories(const std::string& path) {
    if (path.empty() || IsDirectory(path)) return;
    std::string parent = ParentFolder(path);
    // Parents come first. If only "a" exists, "a/b/c" recurses to "a", which returns at once, then
    // makes "a/b" and last "a/b/c". A parent equal to the path ends the recursion at the root.
    if (parent != path && !parent.empty()) CreateDirectories(parent);
    if (::mkdir(path.c_str(), 0777) == 0) {
        // A new folder's name survives a power cut only once its parent is
        // flushed; until then an output inside it could vanish with it.
        SyncFolder(parent.empty() ? "." : parent);
        return;
    }
    int error = errno;  // the test below may overwrite it
    // Another process may have made the folder since the first test, which is as good as making it
    // here; a file under the name is still an error.
    if (error == EEXIST && IsDirectory(path)) return;
    throw FileSystemError(error, FileSystemOperation::MakeFolder, {path});
}

void CreateOrTruncateFile(const std::string& path) {
    // O_NOFOLLOW makes a link as the last name fail the open, so its target is not truncated.
    posix::OwnedDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.Valid()) throw FileSystemError(errno, FileSystemOperation::MakeFile, {path});
    // Closed by hand because close can report a late write error; Release keeps the destructor
    // from closing the number again.
    if (::close(fd.Release()) != 0) throw FileSystemError(errno, FileSystemOperation::MakeFile, {path});
}

bool RemoveFile(const std::string& path) {
    if (::unlink(path.c_str()) == 0) return true;
    if (errno == ENOENT) return false;
    throw FileSystemError(errno, FileSystemOperation::Delete, {path});
}

void MoveNoReplace(const std::string& from, const std::string& to) {
    // The error comes back as the return value here, not through errno.
    if (const int error = posix::MoveNoReplaceAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()); error != 0) {
        throw FileSystemError(error, FileSystemOperation::Rename, {from, to});
    }
}

void MoveReplacing(const std::string& from, const std::string& to) {
    // rename swaps the destination in one step, so other programs see either the old file or the
    // new one.
    if (::rename(from.c_str(), to.c_str()) != 0) throw FileSystemError(errno, FileSystemOperation::Replace, {from, to});
}

void SyncFileAndFolder(const std::string& path) {
    SyncPath(path, O_RDONLY | O_NOFOLLOW);  // the tool's own file, never one a link leads to
    SyncFolder(ParentFolder(path));
}

HeldFile HeldFile::Create(const std::string& path, const std::string& base) {
    const std::string folder = ParentFolder(path);
    return HeldFolder::Open(folder, base).CreateFile(std::string(FileName(path)));
}

// Handle 7 gives "/dev/fd/7", which leads to this file only in a process that has it open under
// the same number, so the child must inherit it as such.
std::string HeldFile::ChildPath() const { return "/dev/fd/" + std::to_string(handle_); }

std::optional<FileIdentity> HeldFile::Identity() const {
    struct statx st {};
    // The empty path with AT_EMPTY_PATH asks about the open descriptor, so a rename or a new file
    // under the name does not change the answer.
    if (::statx(static_cast<int>(handle_), "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME,
                &st) != 0) {
        return std::nullopt;
    }
    return posix::IdentityOf(st);
}

void HeldFile::WriteAt(std::int64_t offset, std::string_view bytes) const {
    size_t done = 0;
    // pwrite may take fewer bytes than asked. If 4 of 10 bytes at offset 100 are taken, the next
    // round writes 6 at 104.
    while (done < bytes.size()) {
        const off_t at = static_cast<off_t>(offset) + static_cast<off_t>(done);
        ssize_t n = ::pwrite(static_cast<int>(handle_), bytes.data() + done, bytes.size() - done, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileSystemError(errno, FileSystemOperation::Write, {path_});
        done += static_cast<size_t>(n);
    }
}

ReadableFile HeldFile::Reader() const {
    // The reader gets its own descriptor, so either object can be closed without ending the other.
    // The size is the one at this moment and does not follow later writes.
    posix::OwnedDescriptor copy(::fcntl(static_cast<int>(handle_), F_DUPFD_CLOEXEC, 0));
    struct stat st {};
    if (!copy.Valid() || ::fstat(copy.Get(), &st) != 0)
        throw FileSystemError(errno, FileSystemOperation::Read, {path_});
    return ReadableFile(copy.Release(), static_cast<std::int64_t>(st.st_size), path_);
}

void HeldFile::Close() noexcept {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

std::optional<std::string> FindLinkOthersCouldPlant(const std::string& base, const std::string& folder) {
    // With base "/a" and folder "/a/b/c", "/a/b" is checked as an entry of "/a", then "/a/b/c" as
    // one of "/a/b"; the base itself is taken as given. A folder outside the base is checked from
    // "/" or "." on.
    std::optional<std::string> rest = PathBelow(base, folder);
    std::string at = rest ? base : (folder.starts_with('/') ? "/" : ".");
    if (!rest) rest = folder;
    for (std::string_view name : PathParts(*rest)) {
        const std::string next = AppendPath(at, name);
        struct stat link {};
        struct stat holder {};
        if (::lstat(next.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
            posix::OthersCouldPlant(link, ::stat(at.c_str(), &holder) == 0 ? &holder : nullptr)) {
            return next;
        }
        at = next;
    }
    return std::nullopt;
}

std::optional<ReadableFile> ReadableFile::Open(const std::string& path) {
    // Non-blocking, so that a FIFO under the name cannot hang the open.
    posix::OwnedDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) return std::nullopt;
    struct stat st {};
    // The type is tested on the open descriptor, so the file tested is the one that will be read.
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return ReadableFile(fd.Release(), static_cast<std::int64_t>(st.st_size), path);
}

void ReadableFile::Close() noexcept {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

size_t ReadableFile::ReadAt(std::int64_t offset, char* buffer, size_t count) const {
    size_t done = 0;
    while (done < count) {
        const off_t at = static_cast<off_t>(offset) + static_cast<off_t>(done);
        ssize_t n = ::pread(static_cast<int>(handle_), buffer + done, count - done, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileSystemError(errno, FileSystemOperation::Read, {path_});
        // End of file: a result below count means that the file ended there, as errors throw.
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

std::string CreateTempFile(const std::string& prefix, const std::string& content) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    if (folder.back() != '/') folder += '/';
    std::string pattern = folder + prefix + "XXXXXX";
    // mkstemp writes the chosen name over the X's in pattern, which is why pattern is what gets
    // returned. It creates a new file, never opening an existing one.
    posix::OwnedDescriptor fd(::mkstemp(pattern.data()));
    if (!fd.Valid()) throw FileSystemError(errno, FileSystemOperation::MakeTempFile, {folder});
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd.Get(), p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileSystemError(errno, FileSystemOperation::WriteTempFile, {pattern});
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::close(fd.Release()) != 0) throw FileSystemError(errno, FileSystemOperation::WriteTempFile, {pattern});
    return pattern;
}

}  // namespace vorlimb::platform
