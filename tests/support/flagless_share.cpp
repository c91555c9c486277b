// A FUSE file system for tests: FOLDER shown at MOUNTPOINT as it is, except
// that a rename with flags (no replace, exchange) fails with EINVAL and a
// hard link with EPERM, as on some network and FUSE shares.
//   flagless_share FOLDER MOUNTPOINT   (stays in the foreground until
//   unmounted with fusermount3 -u MOUNTPOINT)
#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Set once in main before fuse_main and then just read by the callbacks below. It comes from
// realpath, so it is absolute and, unless it is "/" itself, has no slash at its end.
std::string root;

// FUSE paths start with "/", so the two join without a separator: root "/srv/a" and "/d/b" give
// "/srv/a/d/b", and the mount's own "/" gives "/srv/a/".
std::string At(const char* path) { return root + path; }

// libfuse takes errors as negative errno values. This has to wrap the system call directly,
// because errno holds its reason just until another call changes it.
int Result(int r) { return r < 0 ? -errno : r; }

// With a file handle the answer comes from the descriptor, so it stays right after the file was
// renamed or removed. By path, lstat describes a link itself and not its target.
int GetAttr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    if (fi != nullptr) return Result(::fstat(static_cast<int>(fi->fh), st));
    return Result(::lstat(At(path).c_str(), st));
}

int ReadLink(const char* path, char* buffer, size_t size) {
    // readlink writes no terminator and libfuse expects one, so a byte is kept free: with size 100
    // at most 99 are read and buffer[99] is still in range. Success is 0 here, not the length.
    const ssize_t n = ::readlink(At(path).c_str(), buffer, size - 1);
    if (n < 0) return -errno;
    buffer[n] = '\0';
    return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
            enum fuse_readdir_flags) {
    DIR* dir = ::opendir(At(path).c_str());
    if (dir == nullptr) return -errno;
    while (struct dirent* entry = ::readdir(dir)) {
        struct stat st {};
        st.st_ino = entry->d_ino;
        // The DT_ values are the file type bits of st_mode moved down by 12: DT_DIR, 4, becomes
        // 0040000, which is S_IFDIR. A type of DT_UNKNOWN stays 0.
        st.st_mode = static_cast<mode_t>(entry->d_type) << 12;
        // Offset 0 tells libfuse that the whole folder is listed in one call, which is why the
        // offset parameter goes unused. A nonzero result means that it takes no more entries.
        if (fill(buffer, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
    }
    ::closedir(dir);
    return 0;
}

int MakeDir(const char* path, mode_t mode) { return Result(::mkdir(At(path).c_str(), mode)); }
int Unlink(const char* path) { return Result(::unlink(At(path).c_str())); }
int RemoveDir(const char* path) { return Result(::rmdir(At(path).c_str())); }
int SymLink(const char* target, const char* path) { return Result(::symlink(target, At(path).c_str())); }

int Rename(const char* from, const char* to, unsigned int flags) {
    // Refused before anything is touched, so both names stay as they were. A plain rename goes
    // through and replaces an existing target.
    if (flags != 0) return -EINVAL;
    return Result(::rename(At(from).c_str(), At(to).c_str()));
}

int Link(const char*, const char*) { return -EPERM; }

int ChangeMode(const char* path, mode_t mode, struct fuse_file_info*) {
    return Result(::chmod(At(path).c_str(), mode));
}

int ChangeOwner(const char* path, uid_t uid, gid_t gid, struct fuse_file_info*) {
    return Result(::lchown(At(path).c_str(), uid, gid));
}

int Truncate(const char* path, off_t size, struct fuse_file_info* fi) {
    // The open descriptor keeps its right to write even where the mode would now refuse it, as for
    // a file created with 0444 and still being filled.
    if (fi != nullptr) return Result(::ftruncate(static_cast<int>(fi->fh), size));
    return Result(::truncate(At(path).c_str(), size));
}

int SetTimes(const char* path, const struct timespec times[2], struct fuse_file_info* fi) {
    if (fi != nullptr) return Result(::futimens(static_cast<int>(fi->fh), times));
    return Result(::utimensat(AT_FDCWD, At(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int Create(const char* path, mode_t mode, struct fuse_file_info* fi) {
    const int fd = ::open(At(path).c_str(), fi->flags, mode);
    if (fd < 0) return -errno;
    // The descriptor travels in fh to Read, Write, Sync and the others that take a handle, and
    // stays open until Release closes it.
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int Open(const char* path, struct fuse_file_info* fi) {
    const int fd = ::open(At(path).c_str(), fi->flags);
    if (fd < 0) return -errno;
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, struct fuse_file_info* fi) {
    // pread takes its offset with the call and leaves the descriptor's position alone, so requests
    // may come in any order. A short count is passed on, and 0 means the end of the file.
    const ssize_t n = ::pread(static_cast<int>(fi->fh), buffer, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int Write(const char*, const char* buffer, size_t size, off_t offset, struct fuse_file_info* fi) {
    const ssize_t n = ::pwrite(static_cast<int>(fi->fh), buffer, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int StatFs(const char* path, struct statvfs* st) { return Result(::statvfs(At(path).c_str(), st)); }

int Release(const char*, struct fuse_file_info* fi) {
    ::close(static_cast<int>(fi->fh));
    return 0;
}

int Sync(const char*, int dataOnly, struct fuse_file_info* fi) {
    const int fd = static_cast<int>(fi->fh);
    return Result(dataOnly != 0 ? ::fdatasync(fd) : ::fsync(fd));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: flagless_share FOLDER MOUNTPOINT\n");
        return 2;
    }
    // The file system's process leaves the current folder for "/".
    char* full = ::realpath(argv[1], nullptr);
    if (full == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    root = full;
    std::free(full);
    // The braces set every callback to null, and libfuse treats a null one as not implemented.
    struct fuse_operations operations {};
    operations.getattr = GetAttr;
    operations.readlink = ReadLink;
    operations.readdir = ReadDir;
    operations.mkdir = MakeDir;
    operations.unlink = Unlink;
    operations.rmdir = RemoveDir;
    operations.symlink = SymLink;
    operations.rename = Rename;
    operations.link = Link;
    operations.chmod = ChangeMode;
    operations.chown = ChangeOwner;
    operations.truncate = Truncate;
    operations.utimens = SetTimes;
    operations.create = Create;
    operations.open = Open;
    operations.read = Read;
    operations.write = Write;
    operations.statfs = StatFs;
    operations.release = Release;
    operations.fsync = Sync;
    // Foreground, one thread; the kernel checks permissions as for a disk.
    char* args[] = {argv[0],
                    const_cast<char*>("-f"),
                    const_cast<char*>("-s"),
                    const_cast<char*>("-o"),
                    const_cast<char*>("default_permissions,allow_other"),
                    argv[2],
                    nullptr};
    // The count of 6 leaves out the closing nullptr. The call returns after the unmount, and its
    // result becomes the exit status.
    return fuse_main(6, args, &operations, nullptr);
}
