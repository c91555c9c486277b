/*
 * Looks up what a path leads to and lists one folder through stat, opendir and readdir. The
 * constructor sets the handle only once both the stream and the folder's identity are in hand, so
 * a null handle means the folder was not there, and Next then reports the end at once. The
 * destructor closes the stream.
 */
#include "platform/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/files.h"

namespace vorlimb::platform {
namespace {

DIR* Dir(void* handle) { return static_cast<DIR*>(handle); }

}  // namespace

PathKind KindOfPath(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // A name that leads nowhere (a loop of links, a name too long) names
        // nothing, like a missing one.
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == ENAMETOOLONG) return PathKind::Nothing;
        throw FileSystemError(errno, FileSystemOperation::LookUp, {path});
    }
    if (S_ISDIR(st.st_mode)) return PathKind::Folder;
    return S_ISREG(st.st_mode) ? PathKind::File : PathKind::Other;
}

DirectoryReader::DirectoryReader(const std::string& path) : path_(path) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        if (errno == ENOENT) return;
        throw FileSystemError(errno, FileSystemOperation::ReadFolder, {path});
    }
    struct stat st {};
    // Asked of the open stream rather than the path, so the identity is that of the folder being
    // listed even if the path is renamed meanwhile.
    if (::fstat(::dirfd(dir), &st) != 0) {
        // Kept because closedir may change errno. The stream is closed here since a constructor
        // that throws never runs its destructor.
        int error = errno;
        ::closedir(dir);
        throw FileSystemError(error, FileSystemOperation::ReadFolder, {path});
    }
    handle_ = dir;
    id_ = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

DirectoryReader::~DirectoryReader() {
    if (handle_ != nullptr) ::closedir(Dir(handle_));
}

std::optional<DirectoryReader::Entry> DirectoryReader::Next() {
    if (handle_ == nullptr) return std::nullopt;
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(Dir(handle_));
        if (entry == nullptr) {
            if (errno != 0) throw FileSystemError(errno, FileSystemOperation::ReadFolder, {path_});
            return std::nullopt;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        bool isFolder = entry->d_type == DT_DIR;
        bool isSpecial =
            entry->d_type == DT_FIFO || entry->d_type == DT_SOCK || entry->d_type == DT_CHR || entry->d_type == DT_BLK;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            // Only a link's target (or a file system without types) needs
            // the extra call; a link that leads nowhere counts as a file.
            struct stat st {};
            // Flags of 0 follow the link, and the name is resolved within the open folder.
            bool found = ::fstatat(::dirfd(Dir(handle_)), name, &st, 0) == 0;
            isFolder = found && S_ISDIR(st.st_mode);
            isSpecial = found && !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
        }
        return Entry{name, isFolder, isSpecial};
    }
}

}  // namespace vorlimb::platform
