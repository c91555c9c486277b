#pragma once
// File-system calls the tool needs beyond reading folders: tests for what a
// path names, folders, deletion, moves that never replace a destination,
// flushing to stable storage, the temporary list file and reading a file's
// header at given positions. Failures come as FileSystemError, whose report
// names the operation and the paths.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/console.h"

namespace vorlimb::platform {

/// What a file-system call was doing when it failed, as its report names it.
enum class FileSystemOperation {
    Sync,
    ReadCurrentFolder,
    MakeFolder,
    MakeFile,
    Delete,
    Rename,
    Replace,
    Read,
    MakeTempFile,
    WriteTempFile,
    LockFolder,
    ReadFolder,
    LookUp,
    Write,
};

class FileSystemError : public std::system_error {
public:
    FileSystemError(int error, FileSystemOperation operation, const std::vector<std::string>& paths);

    /// The system's message for the failure alone, e.g. "File exists".
    std::string Message() const;
    /// Kind of failure, message and the paths involved, on one line.
    const std::string& FullReport() const { return report_; }
    /// The same for the console, with the paths marked as such.
    const ConsoleText& FullReportText() const { return reportText_; }
    const char* what() const noexcept override { return report_.c_str(); }

private:
    ConsoleText reportText_;
    std::string report_;
};

/// A move that failed because another program holds one of its files open
/// (on Windows, a file open without sharing its deletion, or the
/// destination of a replace open at all).
class FileInUseError : public FileSystemError {
public:
    FileInUseError(FileSystemOperation operation, const std::vector<std::string>& paths, std::string held);
    /// The file that another program holds.
    const std::string& HeldPath() const { return held_; }

private:
    std::string held_;
};

/// True when the path names a folder (links followed).
[[nodiscard]] bool IsDirectory(const std::string& path);
/// True when the path names something that exists and is not a folder.
[[nodiscard]] bool IsExistingFile(const std::string& path);
/// True when anything at all exists under the path (a dangling link included).
[[nodiscard]] bool PathExists(const std::string& path);
/// The size in bytes of the file, or none when it cannot be read.
[[nodiscard]] std::optional<std::int64_t> FileSize(const std::string& path);

/// What tells one state of a regular file from another: the file itself
/// (device and inode, and its birth time, which tells a file from a later
/// one given the same inode) and its content as far as its entry shows it
/// (size, modification and change time, to the nanosecond). Times count
/// from 1970 (UTC), as the system clock does; one the system does not give
/// is 0.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    std::int64_t bornNs = 0;
    /// The upper half of a 128-bit file id (Windows on ReFS); 0 elsewhere.
    std::uint64_t inodeHigh = 0;
    bool operator==(const FileIdentity&) const = default;
    /// The same file, whatever its content now.
    bool SameFile(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && inodeHigh == other.inodeHigh;
    }
    /// The same file with the same content, whatever was done to its name (a
    /// rename moves the change time).
    bool SameContent(const FileIdentity& other) const {
        return SameFile(other) && size == other.size && modifiedNs == other.modifiedNs && bornNs == other.bornNs;
    }
};

/// Whether a link at the path is followed to the file it leads to.
enum class Links { Follow, DoNotFollow };

/// The identity of the regular file at the path; none when nothing is there
/// or it is not a regular file (a folder, FIFO, socket or device, or, with
/// Links::DoNotFollow, a link).
[[nodiscard]] std::optional<FileIdentity> RegularFileIdentity(const std::string& path, Links links);

/// True when this process may create, delete and rename entries in the
/// folder (it is writable and searchable by it, not on a read-only file
/// system, and neither immutable nor append-only).
[[nodiscard]] bool CanChangeEntriesIn(const std::string& folder);

/// How a source is cleaned up: renamed within its folder, or deleted.
enum class CleanUp { Rename, Delete };

/// True when the file itself lets this process clean it up as `how` says,
/// the folder's rights apart: on Linux the sticky folder's rule (only the
/// file's or the folder's owner) and neither immutable nor append-only; on
/// Windows the file opened for deletion beside every other opener, and, for
/// a deletion, not read-only. A link is asked as itself, as the clean-up
/// renames the link.
[[nodiscard]] bool CanCleanUpFile(const std::string& path, CleanUp how);
/// True when a process of this machine holds the file open for writing, as
/// far as the system tells: on Linux a read lease cannot be had on it, on
/// Windows it cannot be opened without sharing its writing. False when none
/// does or it cannot be told (another user's file on Linux, a network file
/// system).
[[nodiscard]] bool IsOpenForWriting(const std::string& path);

/// True when a file of the tool's own, made in the folder for the purpose,
/// can be moved there with MoveNoReplace, as the clean-up moves a source:
/// some shares let files be made but not moved. The file is removed again.
[[nodiscard]] bool CanMoveWithin(const std::string& folder);

/// The current working directory as an absolute path.
[[nodiscard]] std::string CurrentDirectory();
/// The path made absolute as the system resolves a name: on Linux below the
/// current directory; on Windows as GetFullPathNameW does (for "E:" and
/// "E:dir" the current folder of drive E, trailing dots and blanks of a
/// part dropped). Empty for an empty path, which names nothing.
[[nodiscard]] std::string FullPathName(const std::string& path);
/// FullPathName of each path, in order; on Linux the current directory is
/// asked once, and only when a path is relative.
[[nodiscard]] std::vector<std::string> FullPathNames(const std::vector<std::string>& paths);

/// Creates the folder and any missing folders above it; an existing folder
/// is no error.
void CreateDirectories(const std::string& path);
/// Creates the file for reading and writing, or truncates an existing one
/// to length 0, and closes it at once. A link under the name is never
/// followed: it fails the call (ELOOP) and nothing is written through it.
void CreateOrTruncateFile(const std::string& path);
/// Deletes a file; false when there was nothing to delete.
[[nodiscard]] bool RemoveFile(const std::string& path);
/// Moves `from` to `to`, failing with EEXIST when `to` exists, and with
/// FileInUseError when another program holds either file.
void MoveNoReplace(const std::string& from, const std::string& to);
/// Puts `from` in place of `to` in one atomic step (replacing `to`).
void MoveReplacing(const std::string& from, const std::string& to);
/// Flushes the file and the folder that holds it to stable storage; a
/// folder with nothing to flush (FolderHasNothingToFlush) counts as flushed.
void SyncFileAndFolder(const std::string& path);
/// True when a folder's flush failed only because its file system keeps
/// nothing of a folder to flush (EINVAL or ENOTSUP: VirtualBox shared
/// folders, some FUSE file systems), as Windows never flushes one. The
/// flush of a file there still decides whether it is on disk.
[[nodiscard]] bool FolderHasNothingToFlush(const FileSystemError& failure);

class HeldFolder;

/// A working file made new for a child to write: whatever stood under its
/// name is removed first (a link, never followed), the file is created
/// exclusively, never through a link, and held open, so that the child
/// writes into this very file whatever is put under the name meanwhile.
/// On Windows the child opens the file by name, and while it is held the
/// name can be neither moved nor removed (it shares reading and writing,
/// not deletion): drop it before the file is moved or removed.
class ReadableFile;

class HeldFile {
public:
    /// The folders from `base` (the user's choice, opened as given) down to
    /// the file's are opened one by one, a link among them followed only
    /// where FindLinkOthersCouldPlant would not name it, and the file is made
    /// in the folder so held. An empty `base` holds the file's folder alone.
    /// Raises FileSystemError when the name cannot be cleared or the file
    /// not be made (ELOOP for a link others could have put on the way).
    [[nodiscard]] static HeldFile Create(const std::string& path, const std::string& base = "");
    HeldFile(HeldFile&& other) noexcept;
    HeldFile& operator=(HeldFile&& other) noexcept;
    HeldFile(const HeldFile&) = delete;
    ~HeldFile();

    /// What a child started with this handle (ChildProcess::Start) opens
    /// as this file: "/dev/fd/N" on Linux, the path itself on Windows.
    std::string ChildPath() const;
    /// The handle to pass on to that child (on Windows the child inherits
    /// none and opens the file by name).
    std::intptr_t Handle() const { return handle_; }
    /// The file's identity now, read from the held file itself.
    [[nodiscard]] std::optional<FileIdentity> Identity() const;
    /// Writes all of `bytes` at `offset`, for a working file the tool makes
    /// itself; raises FileSystemError when it cannot (on Windows the file is
    /// held for its child's writing only).
    void WriteAt(std::int64_t offset, std::string_view bytes) const;
    /// A reader of this very file, as it is now (whatever its name leads to
    /// meanwhile); raises FileSystemError when none can be had.
    [[nodiscard]] ReadableFile Reader() const;

private:
    friend class HeldFolder;  // makes it in the folder it holds
    HeldFile(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    void Close() noexcept;

    std::intptr_t handle_ = -1;
    std::string path_;
};

/// The first folder on the way from `base` down to `folder` that is a link
/// (a junction or symbolic link on Windows) another user could have put
/// there: one owned by someone other than this process's user and root
/// (SYSTEM and the Administrators on Windows), or lying in a folder that
/// others may write or that another owns. `base` itself is the user's
/// choice and not looked at; when `folder` is not below it, the way starts
/// at the root on Linux and is not looked at on Windows. None when there is
/// no such link.
[[nodiscard]] std::optional<std::string> FindLinkOthersCouldPlant(const std::string& base, const std::string& folder);

/// A regular file opened for reading at any position, closed when dropped.
class ReadableFile {
public:
    /// Opens the file; none when it cannot be opened or is not a regular file.
    [[nodiscard]] static std::optional<ReadableFile> Open(const std::string& path);
    ReadableFile(ReadableFile&& other) noexcept;
    ReadableFile& operator=(ReadableFile&& other) noexcept;
    ~ReadableFile();

    /// The size in bytes when it was opened.
    std::int64_t Size() const { return size_; }
    /// Reads up to `count` bytes at `offset` into `buffer`; fewer only at the
    /// end of the file. Raises FileSystemError when the read fails.
    [[nodiscard]] size_t ReadAt(std::int64_t offset, char* buffer, size_t count) const;

private:
    friend class HeldFile;  // a reader of the file it holds
    ReadableFile(std::intptr_t handle, std::int64_t size, std::string path);
    /// Closes the handle, if any, and leaves none.
    void Close() noexcept;

    std::intptr_t handle_ = -1;  ///< the system's handle of the open file
    std::int64_t size_ = 0;
    std::string path_;
};

/// Creates a new, uniquely named file in the temporary folder (TMPDIR, else
/// /tmp; on Windows the system's temporary folder) exclusively, writes `content` into it and returns its path.
[[nodiscard]] std::string CreateTempFile(const std::string& prefix, const std::string& content);

}  // namespace vorlimb::platform
