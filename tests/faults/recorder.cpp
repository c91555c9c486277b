// Loaded with LD_PRELOAD into vorlimb and, through the environment it
// inherits, into the ffmpeg it starts: logs every call that changes the file
// system below VORLIMB_RECORD_ROOT, in order, one line per call, with the
// process and the inode each path or descriptor meant. The bytes written go
// to a data file per process, so that any state of a file can be rebuilt.
// With VORLIMB_FAIL=KIND:N:ERRNO the Nth call of that kind in vorlimb itself
// (never in a child) fails once with that error; with VORLIMB_GROW=PATH
// that source grows by 1 KiB at the tool's first flush; with
// VORLIMB_RENAME_FLAGS=ERRNO every rename of the tool's that asks for a flag
// (no replace, exchange) fails with that error, as on a file system that
// knows none, so that the tool takes its fallbacks; with
// VORLIMB_LINKS=ERRNO every hard link of the tool's fails so, as on a file
// system that has none.
//
// Log lines, tab-separated: pid, program, call, then key=value fields
// (paths and console text in hex).
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <tuple>

namespace {

// A zero `ino` stands for "no file" throughout: Lstat and Fstat give it when the call fails,
// Followed gives it for a descriptor that is not recorded, and the wrappers test for it before
// they log anything.
struct Inode {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
};

// RTLD_NEXT looks past this library, so the result is libc's own function and not the wrapper of
// the same name below. Nothing checks `F` against the real signature; a wrong type compiles and
// breaks at the call.
template <typename F>
F Real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
using WritevFn = ssize_t (*)(int, const struct iovec*, int);
using IntFn = int (*)(int);
using TruncFn = int (*)(int, off_t);
using PathFn = int (*)(const char*);
using Path2Fn = int (*)(const char*, const char*);
using MkdirFn = int (*)(const char*, mode_t);

// Set up before main, so that nothing the program does comes first.
struct State {
    // Set last in Start, once both files are open. While it is false every wrapper just passes its
    // call on.
    bool on = false;
    // The closing slash keeps a sibling out: with the root "/r/", "/r/a" matches and "/rx" does
    // not.
    std::string root;  // ends in "/"
    int log = -1;
    int data = -1;
    // Offset in the data file where the next kept bytes go; KeepData moves it while holding
    // `dataLock`.
    std::atomic<std::uint64_t> dataEnd{0};
    std::mutex dataLock;
    // Set by program name, so an ffmpeg that inherits the environment is recorded but never made
    // to fail.
    bool isTool = false;
    std::string failKind;
    // Counts from 1. The counters are raised before they are compared, so the 0 here matches no
    // call.
    long failAt = 0;
    int failErrno = 0;
    // One counter for each entry of `kKinds`, under the same index.
    std::atomic<long> counts[16] = {};
    std::atomic<bool> failed{false};
    // 0 means that renames with flags are left alone; `linksErrno` works the same way for hard
    // links.
    int renameFlagsErrno = 0;
    int linksErrno = 0;
    // Descriptors below the root: their inode, 0 when not followed.
    static constexpr int kFds = 4096;
    // Indexed by descriptor number: Opened fills both arrays, close clears them, Followed reads
    // them. A descriptor of 4096 or above is not recorded, so its writes and flushes go through
    // unlogged.
    std::atomic<std::uint64_t> fdDev[kFds] = {};
    std::atomic<std::uint64_t> fdIno[kFds] = {};
};

// Built on first use, because a wrapper can be called by another library's start-up code before
// this library's own constructor has run.
State& S() {
    static State* state = new State;  // never destroyed: calls come until the very end
    return *state;
}

// The position is the number given to Fails, from 0 for "open" to 8 for "close", so the order must
// match those calls. One kind can cover several functions: "write" takes in pwrite and writev,
// "fsync" fdatasync, "unlink" rmdir and remove, and "link" symlink.
const char* const kKinds[] = {"open", "write", "ftruncate", "fsync", "rename", "unlink", "mkdir", "link", "close"};

// Keeps a tab or line end in a name from breaking the log's format: "/a\n" becomes "2f610a".
std::string Hex(const char* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        // A plain char may be signed, and a byte such as 0xff would then index before the start of
        // `digits`.
        auto c = static_cast<unsigned char>(bytes[i]);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}
std::string Hex(const std::string& s) { return Hex(s.data(), s.size()); }

std::string Id(Inode i) { return std::to_string(i.dev) + ":" + std::to_string(i.ino); }

// The whole line goes out in one write to a descriptor opened with O_APPEND, so that lines from
// the tool and its children follow one another in one log. `errno` is put back, so a wrapper may
// log without changing what its caller sees.
void Log(const std::string& call, const std::string& fields) {
    State& s = S();
    if (s.log < 0) return;
    std::string line =
        std::to_string(::getpid()) + "\t" + program_invocation_short_name + "\t" + call + "\t" + fields + "\n";
    static WriteFn write = Real<WriteFn>("write");
    int saved = errno;
    std::ignore = write(s.log, line.data(), line.size());
    errno = saved;
}

// Joins a relative path to the folder it is relative to: with `dirfd` open on "/r/out", "a.mp4"
// gives "/r/out/a.mp4". Neither ".." nor symbolic links are worked out. When the folder cannot be
// found the path comes back as given, and being relative it does not count as below the root.
std::string Absolute(int dirfd, const char* path) {
    if (path == nullptr) return {};
    if (path[0] == '/') return path;
    char base[4096];
    if (dirfd == AT_FDCWD) {
        if (::getcwd(base, sizeof base) == nullptr) return path;
    } else {
        std::string link = "/proc/self/fd/" + std::to_string(dirfd);
        ssize_t n = ::readlink(link.c_str(), base, sizeof base - 1);
        if (n < 0) return path;
        // readlink writes no terminator; the size passed above leaves room for this one.
        base[n] = '\0';
    }
    return std::string(base) + "/" + path;
}

bool Below(const std::string& absolute) {
    State& s = S();
    // The root itself counts: its flush makes the names in it durable.
    return s.on && (absolute.compare(0, s.root.size(), s.root) == 0 || absolute + "/" == s.root);
}

// Looks at the name itself and does not follow a symbolic link, since rename and unlink act on the
// link too. A name that is not there gives the zero inode, which Opened takes as "did not exist"
// and which Renamed logs as "replaced=0:0".
Inode Lstat(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return {st.st_dev, st.st_ino};
}

// Asks the open descriptor and not its name, so the answer holds even if the name has since been
// given to another file.
Inode Fstat(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    return {st.st_dev, st.st_ino};
}

// The range check keeps a descriptor of -1, or one past the table, from reading outside the
// arrays.
Inode Followed(int fd) {
    State& s = S();
    if (fd < 0 || fd >= State::kFds) return {};
    return {s.fdDev[fd].load(), s.fdIno[fd].load()};
}

// True (errno set) when this call is the one chosen to fail.
bool Fails(int kind) {
    State& s = S();
    if (!s.isTool) return false;
    // Callers come here only for calls that concern the root, so calls elsewhere do not use up the
    // count.
    long n = ++s.counts[kind];
    // With "write:3:ENOSPC" the third recorded write fails and the fourth goes through. The
    // exchange stands last so that `failed` is set only by a call whose kind and number both
    // match.
    if (s.failKind != kKinds[kind] || n != s.failAt || s.failed.exchange(true)) return false;
    Log("fail",
        std::string("kind=") + kKinds[kind] + " n=" + std::to_string(n) + " errno=" + std::to_string(s.failErrno));
    errno = s.failErrno;
    return true;
}

// A name outside the table gives EIO, so a misspelt error still makes the call fail, though with
// another error.
int ErrnoByName(const char* name) {
    struct Named {
        const char* name;
        int value;
    };
    static const Named known[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EACCES", EACCES}, {"EINTR", EINTR},
                                  {"EMFILE", EMFILE}, {"EROFS", EROFS},   {"EPERM", EPERM},   {"EDQUOT", EDQUOT},
                                  {"EINVAL", EINVAL}, {"ENOSYS", ENOSYS}};
    for (const Named& k : known) {
        if (std::strcmp(k.name, name) == 0) return k.value;
    }
    return EIO;
}

// Runs when the library is loaded. Without both variables it returns at once and the program runs
// unrecorded.
__attribute__((constructor)) void Start() {
    State& s = S();
    const char* root = std::getenv("VORLIMB_RECORD_ROOT");
    const char* log = std::getenv("VORLIMB_RECORD_LOG");
    if (root == nullptr || log == nullptr) return;
    s.root = root;
    if (s.root.back() != '/') s.root += '/';
    // The real open, so that neither descriptor enters the table and writes to the log and data
    // files are never logged themselves. O_CLOEXEC keeps both from a started program, which opens
    // its own here.
    static OpenFn open = Real<OpenFn>("open");
    s.log = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    std::string data = std::string(log) + "." + std::to_string(::getpid());
    // Emptied on opening, because the offsets that KeepData hands out start at 0.
    s.data = open(data.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    s.isTool = std::strcmp(program_invocation_short_name, "vorlimb") == 0;
    if (const char* fail = std::getenv("VORLIMB_FAIL"); fail != nullptr && s.isTool) {
        std::string failure = fail;  // KIND:N:ERRNO
        size_t a = failure.find(':');
        size_t b = failure.find(':', a + 1);
        // For "write:3:EIO" the colons are at 5 and 7, and strtol stops at the second. With no
        // first colon `a + 1` wraps round to 0 and the second search finds nothing either;
        // `failKind` then stays empty and matches no kind.
        if (a != std::string::npos && b != std::string::npos) {
            s.failKind = failure.substr(0, a);
            s.failAt = std::strtol(failure.c_str() + a + 1, nullptr, 10);
            s.failErrno = ErrnoByName(failure.c_str() + b + 1);
        }
    }
    if (const char* flags = std::getenv("VORLIMB_RENAME_FLAGS"); flags != nullptr && s.isTool) {
        s.renameFlagsErrno = ErrnoByName(flags);
    }
    if (const char* links = std::getenv("VORLIMB_LINKS"); links != nullptr && s.isTool) {
        s.linksErrno = ErrnoByName(links);
    }
    s.on = s.log >= 0 && s.data >= 0;
    // Ties the process to its data file and to the process that started it, for whoever reads the
    // log.
    if (s.on) Log("start", "data=" + Hex(data) + " ppid=" + std::to_string(::getppid()));
}

// Keeps the bytes of a write and answers where they are in the data file.
std::uint64_t KeepData(const void* bytes, size_t n) {
    State& s = S();
    static PwriteFn pwrite = Real<PwriteFn>("pwrite64");
    // Held over the whole copy, so that two threads never take the same offset: writes of 100 and
    // then 50 bytes are kept at 0 and 100.
    std::lock_guard<std::mutex> hold(s.dataLock);
    std::uint64_t at = s.dataEnd;
    size_t done = 0;
    // A single pwrite may take fewer bytes than asked, so the rest is offered again.
    while (done < n) {
        ssize_t w = pwrite(s.data, static_cast<const char*>(bytes) + done, n - done, static_cast<off_t>(at + done));
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
    s.dataEnd += n;
    return at;
}

// A descriptor's name (ffmpeg is handed "/dev/fd/N" for the tool's own
// working file) stands for the file it leads to.
std::string Resolved(std::string absolute) {
    // Only these two prefixes are followed; other names stay as the caller gave them. Without this
    // step a working file opened as "/dev/fd/7" would look as if it lay outside the root.
    if (absolute.rfind("/dev/fd/", 0) != 0 && absolute.rfind("/proc/self/fd/", 0) != 0) return absolute;
    char target[4096];
    ssize_t n = ::readlink(absolute.c_str(), target, sizeof target - 1);
    if (n <= 0) return absolute;
    return std::string(target, static_cast<size_t>(n));
}

// The common path of every open and creat below. Only successful opens are logged, and the
// descriptor is entered in the table here, which is what makes later writes, flushes and closes on
// it count. A truncation by O_TRUNC gets no line of its own and shows only in `flags`.
int Opened(int dirfd, const char* path, int flags, mode_t mode, int (*call)(int, const char*, int, mode_t)) {
    std::string absolute = Resolved(Absolute(dirfd, path));
    if (!Below(absolute)) return call(dirfd, path, flags, mode);
    if (Fails(0)) return -1;
    // Must be asked before the call, since afterwards the name exists either way and "created"
    // could not be told.
    bool existed = Lstat(absolute).ino != 0;
    int fd = call(dirfd, path, flags, mode);
    if (fd < 0) return fd;
    int saved = errno;
    Inode inode = Fstat(fd);
    if (fd < State::kFds) {
        S().fdDev[fd] = inode.dev;
        S().fdIno[fd] = inode.ino;
    }
    Log("open", "fd=" + std::to_string(fd) + " ino=" + Id(inode) + " flags=" + std::to_string(flags) +
                    " created=" + ((flags & O_CREAT) != 0 && !existed ? "1" : "0") + " path=" + Hex(absolute));
    errno = saved;
    return fd;
}

// All the open variants end here; with AT_FDCWD openat does what open does.
int RealOpenat(int dirfd, const char* path, int flags, mode_t mode) {
    static OpenatFn openat = Real<OpenatFn>("openat64");
    return openat(dirfd, path, flags, mode);
}

// A mode is passed only when the call can create a file. With no bit of either flag set there may
// be no such argument to read, and 0 is used.
mode_t ModeOf(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// Logs a write of `n` bytes at `offset` (-1: the descriptor's position) that
// `perform` makes; the console lines of the tool are logged as text.
template <typename Perform>
ssize_t Write(int fd, const void* bytes, off_t offset, Perform perform) {
    State& s = S();
    // Console output is taken first and never reaches Fails, so the tool's messages do not shift
    // the count of "write".
    if (s.on && s.isTool && (fd == 1 || fd == 2)) {
        ssize_t w = perform();
        if (w > 0) Log("say", "fd=" + std::to_string(fd) + " text=" + Hex(static_cast<const char*>(bytes), size_t(w)));
        return w;
    }
    Inode inode = Followed(fd);
    if (!s.on || inode.ino == 0) return perform();
    if (Fails(1)) return -1;
    off_t at = offset;
    // The position has to be read before the write moves it. With O_APPEND the bytes go to the end
    // of the file wherever the position is, so the size is used: appending to a file of 4096 bytes
    // logs "off=4096".
    if (at < 0) {
        int flags = ::fcntl(fd, F_GETFL);
        struct stat st {};
        at = (flags & O_APPEND) != 0 && ::fstat(fd, &st) == 0 ? st.st_size : ::lseek(fd, 0, SEEK_CUR);
    }
    ssize_t w = perform();
    if (w <= 0) return w;
    int saved = errno;
    // Only what was really written is kept: if 300 of 1000 bytes went out, the line says "len=300"
    // and 300 bytes are stored.
    std::uint64_t kept = KeepData(bytes, static_cast<size_t>(w));
    Log("write", "fd=" + std::to_string(fd) + " ino=" + Id(inode) + " off=" + std::to_string(at) +
                     " len=" + std::to_string(w) + " data=" + std::to_string(kept));
    errno = saved;
    return w;
}

// `len` is the new size, whether the file shrank or grew. A call that fails is not logged.
int Truncated(int fd, off_t length, TruncFn call) {
    Inode inode = Followed(fd);
    if (!S().on || inode.ino == 0) return call(fd, length);
    if (Fails(2)) return -1;
    int r = call(fd, length);
    if (r == 0) Log("ftruncate", "fd=" + std::to_string(fd) + " ino=" + Id(inode) + " len=" + std::to_string(length));
    return r;
}

// A camera writing on: with VORLIMB_GROW=PATH, the tool's first flush
// finds that source a little longer than when its join began.
void GrowOnce() {
    static std::atomic<bool> grown{false};
    const char* path = std::getenv("VORLIMB_GROW");
    // The exchange comes last, so the one chance is spent only in the tool and only when a path is
    // given. It is spent even if the open below then fails.
    if (path == nullptr || !S().isTool || grown.exchange(true)) return;
    // Real functions, so that this growth neither counts as the tool's own calls nor appears as an
    // open and a write.
    static OpenFn open = Real<OpenFn>("open");
    static WriteFn write = Real<WriteFn>("write");
    static IntFn close = Real<IntFn>("close");
    int fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return;
    static const char more[1024] = {};
    std::ignore = write(fd, more, sizeof more);
    close(fd);
    Log("grow", "path=" + Hex(path, std::strlen(path)));
}

int Synced(int fd, const char* name, IntFn call) {
    Inode inode = Followed(fd);
    if (!S().on || inode.ino == 0) return call(fd);
    // Before Fails, so the source grows even when this very flush is chosen to fail.
    GrowOnce();
    if (Fails(3)) return -1;
    int r = call(fd);
    int saved = errno;
    // A real flush that fails is logged as well, with "result=-1", because what it should have
    // made durable may not be.
    Log(name, "fd=" + std::to_string(fd) + " ino=" + Id(inode) + " result=" + std::to_string(r));
    errno = saved;
    return r;
}

int Renamed(int fromDir, const char* from, int toDir, const char* to, unsigned flags,
            int (*call)(int, const char*, int, const char*, unsigned)) {
    std::string a = Absolute(fromDir, from);
    std::string b = Absolute(toDir, to);
    // One end below the root is enough, so moves into and out of it are logged too.
    if (!Below(a) && !Below(b)) return call(fromDir, from, toDir, to, flags);
    // Comes before Fails, so a rename refused here does not count towards the Nth "rename".
    if (flags != 0 && S().renameFlagsErrno != 0) {
        Log("flagless", "flags=" + std::to_string(flags) + " from=" + Hex(a) + " to=" + Hex(b));
        errno = S().renameFlagsErrno;
        return -1;
    }
    if (Fails(4)) return -1;
    // Both inodes are read before the call; afterwards `from` may be gone and `to` names the moved
    // file.
    Inode moved = Lstat(a);
    Inode replaced = Lstat(b);
    int r = call(fromDir, from, toDir, to, flags);
    int saved = errno;
    if (r == 0)
        Log("rename", "ino=" + Id(moved) + " replaced=" + Id(replaced) + " flags=" + std::to_string(flags) +
                          " from=" + Hex(a) + " to=" + Hex(b));
    errno = saved;
    return r;
}

int Unlinked(int dirfd, const char* path, int flags, int (*call)(int, const char*, int)) {
    std::string absolute = Absolute(dirfd, path);
    if (!Below(absolute)) return call(dirfd, path, flags);
    if (Fails(5)) return -1;
    // Read while the name still exists, as it cannot be looked up once removed.
    Inode gone = Lstat(absolute);
    int r = call(dirfd, path, flags);
    int saved = errno;
    if (r == 0) Log((flags & AT_REMOVEDIR) != 0 ? "rmdir" : "unlink", "ino=" + Id(gone) + " path=" + Hex(absolute));
    errno = saved;
    return r;
}

int MadeDir(int dirfd, const char* path, mode_t mode, int (*call)(int, const char*, mode_t)) {
    std::string absolute = Absolute(dirfd, path);
    if (!Below(absolute)) return call(dirfd, path, mode);
    if (Fails(6)) return -1;
    int r = call(dirfd, path, mode);
    int saved = errno;
    // The other way round from Unlinked: the folder has an inode only after the call.
    if (r == 0) Log("mkdir", "ino=" + Id(Lstat(absolute)) + " path=" + Hex(absolute));
    errno = saved;
    return r;
}

template <typename Perform>
int Linked(const char* call, const std::string& target, const std::string& made, bool symbolic, Perform perform) {
    if (!Below(made) && !Below(target)) return perform();
    // Symbolic links still work when hard links are refused, and a refused link is not counted by
    // Fails.
    if (!symbolic && S().linksErrno != 0) {
        Log("linkless", "target=" + Hex(target) + " path=" + Hex(made));
        errno = S().linksErrno;
        return -1;
    }
    if (Fails(7)) return -1;
    int r = perform();
    int saved = errno;
    // A hard link shares its target's inode, whereas a symbolic link has one of its own, found
    // under the new name.
    if (r == 0)
        Log(call,
            "ino=" + Id(symbolic ? Lstat(made) : Lstat(target)) + " target=" + Hex(target) + " path=" + Hex(made));
    errno = saved;
    return r;
}

}  // namespace

extern "C" {

// Exported with the plain C name, so that in a preloaded library the dynamic linker finds it
// before libc's. The variants below exist because a program may be linked to any of these names.
int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = ModeOf(flags, args);
    va_end(args);
    return Opened(AT_FDCWD, path, flags, mode, RealOpenat);
}
int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = ModeOf(flags, args);
    va_end(args);
    return Opened(AT_FDCWD, path, flags, mode, RealOpenat);
}
// glibc's fortified headers call the "_2" forms when an open is given no mode, so 0 is passed on.
int __open_2(const char* path, int flags) { return Opened(AT_FDCWD, path, flags, 0, RealOpenat); }
int __open64_2(const char* path, int flags) { return Opened(AT_FDCWD, path, flags, 0, RealOpenat); }
int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = ModeOf(flags, args);
    va_end(args);
    return Opened(dirfd, path, flags, mode, RealOpenat);
}
int openat64(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = ModeOf(flags, args);
    va_end(args);
    return Opened(dirfd, path, flags, mode, RealOpenat);
}
int __openat_2(int dirfd, const char* path, int flags) { return Opened(dirfd, path, flags, 0, RealOpenat); }
int __openat64_2(int dirfd, const char* path, int flags) { return Opened(dirfd, path, flags, 0, RealOpenat); }
int creat(const char* path, mode_t mode) {
    return Opened(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode, RealOpenat);
}
int creat64(const char* path, mode_t mode) {
    return Opened(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode, RealOpenat);
}

// The -1 tells Write to work out the descriptor's own position.
ssize_t write(int fd, const void* bytes, size_t n) {
    static WriteFn real = Real<WriteFn>("write");
    return Write(fd, bytes, -1, [&] { return real(fd, bytes, n); });
}
ssize_t pwrite(int fd, const void* bytes, size_t n, off_t offset) {
    static PwriteFn real = Real<PwriteFn>("pwrite64");
    return Write(fd, bytes, offset, [&] { return real(fd, bytes, n, offset); });
}
ssize_t pwrite64(int fd, const void* bytes, size_t n, off_t offset) {
    static PwriteFn real = Real<PwriteFn>("pwrite64");
    return Write(fd, bytes, offset, [&] { return real(fd, bytes, n, offset); });
}
ssize_t writev(int fd, const struct iovec* parts, int count) {
    static WritevFn real = Real<WritevFn>("writev");
    // Descriptors of no interest keep the real writev and are spared the copy.
    if (Followed(fd).ino == 0 && !(S().isTool && (fd == 1 || fd == 2))) return real(fd, parts, count);
    // Gathered into one buffer so that the log keeps its bytes in one piece.
    std::string joined;
    for (int i = 0; i < count; ++i) joined.append(static_cast<const char*>(parts[i].iov_base), parts[i].iov_len);
    // The gathered bytes go out by one plain write, so the call counts once as "write" and a short
    // result still means the first bytes of `joined`.
    static WriteFn plain = Real<WriteFn>("write");
    return Write(fd, joined.data(), -1, [&] { return plain(fd, joined.data(), joined.size()); });
}

int ftruncate(int fd, off_t length) { return Truncated(fd, length, Real<TruncFn>("ftruncate64")); }
int ftruncate64(int fd, off_t length) { return Truncated(fd, length, Real<TruncFn>("ftruncate64")); }
int fsync(int fd) { return Synced(fd, "fsync", Real<IntFn>("fsync")); }
// Logged under its own name but counted together with fsync.
int fdatasync(int fd) { return Synced(fd, "fdatasync", Real<IntFn>("fdatasync")); }

int close(int fd) {
    static IntFn real = Real<IntFn>("close");
    Inode inode = Followed(fd);
    if (!S().on || inode.ino == 0) return real(fd);
    // Cleared before the real close: once the number is free another thread's open may receive it
    // and record its inode, which clearing afterwards would wipe out.
    S().fdIno[fd] = 0;
    S().fdDev[fd] = 0;
    // Linux releases the descriptor even when close reports a failure.
    bool fails = Fails(8);
    int r = real(fd);
    int saved = errno;
    Log("close", "fd=" + std::to_string(fd) + " ino=" + Id(inode));
    // Returned only after the line above, so a chosen failure leaves both a "fail" and a "close"
    // line.
    if (fails) return -1;
    errno = saved;
    return r;
}

// The lambda captures nothing, as Renamed takes a plain function pointer; it therefore looks up
// the real function itself, once. The wrappers for unlink and mkdir are built the same way.
int rename(const char* from, const char* to) {
    return Renamed(AT_FDCWD, from, AT_FDCWD, to, 0, [](int, const char* a, int, const char* b, unsigned) {
        static Path2Fn real = Real<Path2Fn>("rename");
        return real(a, b);
    });
}
using RenameatFn = int (*)(int, const char*, int, const char*);
using Renameat2Fn = int (*)(int, const char*, int, const char*, unsigned);
int renameat(int fromDir, const char* from, int toDir, const char* to) {
    return Renamed(fromDir, from, toDir, to, 0, [](int d1, const char* a, int d2, const char* b, unsigned) {
        static RenameatFn real = Real<RenameatFn>("renameat");
        return real(d1, a, d2, b);
    });
}
// The only rename here that can carry flags, and so the only one VORLIMB_RENAME_FLAGS can refuse.
int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    return Renamed(fromDir, from, toDir, to, flags, [](int d1, const char* a, int d2, const char* b, unsigned f) {
        static Renameat2Fn real = Real<Renameat2Fn>("renameat2");
        return real(d1, a, d2, b, f);
    });
}

using UnlinkatFn = int (*)(int, const char*, int);
int unlink(const char* path) {
    return Unlinked(AT_FDCWD, path, 0, [](int, const char* p, int) {
        static PathFn real = Real<PathFn>("unlink");
        return real(p);
    });
}
int unlinkat(int dirfd, const char* path, int flags) {
    return Unlinked(dirfd, path, flags, [](int d, const char* p, int f) {
        static UnlinkatFn real = Real<UnlinkatFn>("unlinkat");
        return real(d, p, f);
    });
}
int remove(const char* path) {
    return Unlinked(AT_FDCWD, path, 0, [](int, const char* p, int) {
        static PathFn real = Real<PathFn>("remove");
        return real(p);
    });
}
// AT_REMOVEDIR is not handed to the real call; it only makes Unlinked name the line "rmdir".
int rmdir(const char* path) {
    return Unlinked(AT_FDCWD, path, AT_REMOVEDIR, [](int, const char* p, int) {
        static PathFn real = Real<PathFn>("rmdir");
        return real(p);
    });
}

using MkdiratFn = int (*)(int, const char*, mode_t);
int mkdir(const char* path, mode_t mode) {
    return MadeDir(AT_FDCWD, path, mode, [](int, const char* p, mode_t m) {
        static MkdirFn real = Real<MkdirFn>("mkdir");
        return real(p, m);
    });
}
int mkdirat(int dirfd, const char* path, mode_t mode) {
    return MadeDir(dirfd, path, mode, [](int d, const char* p, mode_t m) {
        static MkdiratFn real = Real<MkdiratFn>("mkdirat");
        return real(d, p, m);
    });
}

int link(const char* target, const char* path) {
    static Path2Fn real = Real<Path2Fn>("link");
    return Linked("link", Absolute(AT_FDCWD, target), Absolute(AT_FDCWD, path), false,
                  [&] { return real(target, path); });
}
using LinkatFn = int (*)(int, const char*, int, const char*, int);
// The caller's flags reach the real call but are not logged.
int linkat(int targetDir, const char* target, int dir, const char* path, int flags) {
    static LinkatFn real = Real<LinkatFn>("linkat");
    return Linked("link", Absolute(targetDir, target), Absolute(dir, path), false,
                  [&] { return real(targetDir, target, dir, path, flags); });
}

int symlink(const char* target, const char* path) {
    static Path2Fn real = Real<Path2Fn>("symlink");
    // The target is logged as given and not made absolute, because a symbolic link stores that
    // text and a relative one is read from the link's own folder.
    return Linked("symlink", target, Absolute(AT_FDCWD, path), true, [&] { return real(target, path); });
}

}  // extern "C"
