#include "platform/folder_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <tuple>
#include <utility>

#include "platform/files.h"
#include "platform/held_folder.h"
#include "platform/posix_support.h"

namespace vorlimb::platform {
namespace {

// The errors of a file system that keeps no lock of that kind (some network
// shares lock only files opened for writing, some none at all).
bool IsLockUnsupported(int error) {
    return error == EBADF || error == ENOLCK || error == EOPNOTSUPP || error == EINVAL || error == ENOSYS;
}

std::chrono::nanoseconds MonotonicNow() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void Pause() {
    struct timespec step {
        0, 50'000'000
    };
    std::ignore = ::nanosleep(&step, nullptr);  // woken early: the caller looks again
}

enum class Kind { Flock, Record, RunFile };

// One try at the lock: what became of it, the lock file's descriptor (held,
// or to wait on when busy) and who holds it.
struct Attempt {
    FolderLock::State state = FolderLock::State::Unsupported;
    Kind kind = Kind::Flock;
    posix::OwnedDescriptor fd;
    std::string holder;
};

// The descriptor still the file under `name` in the folder: a lock taken on
// a file that its holder removed on release is no lock at all.
bool StillNamed(int folder, const char* name, int fd) {
    struct stat own {};
    struct stat named {};
    return ::fstat(fd, &own) == 0 && ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           own.st_ino == named.st_ino && own.st_dev == named.st_dev;
}

Attempt Outcome(FolderLock::State state, std::string holder = {}) {
    Attempt attempt;
    attempt.state = state;
    attempt.holder = std::move(holder);
    return attempt;
}

// What stands under the lock file's name that keeps this user from taking
// the lock there alone.
Attempt NotOwn(const HeldFolder& folder) {
    const FolderEntry entry = folder.EntryAt(kFolderLockFileName);
    return Outcome(FolderLock::State::NotOwn, entry.KindText() + "，所有者：" + entry.owner);
}

// The process holding a flock on the file, as /proc/locks shows it.
std::string FlockHolder(const struct stat& file) {
    std::ifstream locks("/proc/locks");
    const std::string inode = ":" + std::to_string(file.st_ino) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos || line.find(inode) == std::string::npos) continue;
        std::istringstream fields(line);
        std::string number, kind, advisory, mode;
        long pid = -1;
        if (fields >> number >> kind >> advisory >> mode >> pid && kind == "FLOCK" && pid > 0) {
            return "进程 " + std::to_string(pid);
        }
    }
    return {};
}

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "?";
    return name;
}

// A run file without host and process id older than this (seconds) was
// left between its making and its writing.
constexpr time_t kEmptyRunFileAge = 10 * 60;

// Where no lock works: the run file, made exclusively with this run's host
// and process id. One left by a run on this host that has ended is taken
// over; any other is busy.
Attempt TakeRunFile(const HeldFolder& folder) {
    const int at = static_cast<int>(folder.Handle());
    const std::string host = HostName();
    for (int round = 0; round < 3; ++round) {
        posix::OwnedDescriptor fd(
            ::openat(at, kFolderRunFileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.Valid()) {
            const std::string content = host + " " + std::to_string(::getpid()) + "\n";
            if (::write(fd.Get(), content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
                std::ignore = ::unlinkat(at, kFolderRunFileName, 0);  // half written: nobody's lock
                return Outcome(FolderLock::State::Unsupported);
            }
            Attempt held = Outcome(FolderLock::State::Held);
            held.kind = Kind::RunFile;
            held.fd = std::move(fd);
            return held;
        }
        if (errno != EEXIST) return Outcome(FolderLock::State::Unsupported);

        posix::OwnedDescriptor other(::openat(at, kFolderRunFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (!other.Valid() || ::fstat(other.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            if (errno == ENOENT) continue;  // released meanwhile
            return NotOwn(folder);
        }
        char buffer[512] = {};
        const ssize_t n = ::read(other.Get(), buffer, sizeof buffer - 1);
        std::istringstream fields(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0));
        std::string otherHost;
        long pid = 0;
        std::string holder;
        if (!(fields >> otherHost >> pid) || pid <= 0) {
            // Still being written by its run, as far as anyone can tell;
            // unless it has stayed unwritten or half written for longer
            // than any run takes to write it (its run ended, or the machine
            // lost power, between making and writing it): nobody's.
            if (::time(nullptr) - st.st_mtime < kEmptyRunFileAge) {
                return Outcome(FolderLock::State::Busy);
            }
        } else {
            holder = (otherHost == host ? std::string() : "主机 " + otherHost + " 的") + "进程 " + std::to_string(pid);
            if (otherHost != host || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) {
                return Outcome(FolderLock::State::Busy, holder);
            }
        }
        // Its run has ended. Moved to a name of this run's own first, so
        // that what is removed is the file read, never a newer run's.
        const std::string aside = std::string(kFolderRunFileName) + "." + std::to_string(::getpid());
        if (::renameat(at, kFolderRunFileName, at, aside.c_str()) != 0) continue;
        struct stat moved {};
        if (::fstatat(at, aside.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 && moved.st_ino == st.st_ino &&
            moved.st_dev == st.st_dev) {
            std::ignore = ::unlinkat(at, aside.c_str(), 0);  // gone either way
            continue;
        }
        // Another run's, taken over in the moment between: it goes back.
        std::ignore = posix::MoveNoReplaceAt(at, aside.c_str(), at, kFolderRunFileName);
        return Outcome(FolderLock::State::Busy, holder);
    }
    return Outcome(FolderLock::State::Busy);
}

// The lock file, made for this user alone where missing, never through a
// link: it must be this user's own regular file. A lock file that others
// could open (made by an earlier version) is made this user's alone.
Attempt TryLock(const HeldFolder& folder) {
    const int at = static_cast<int>(folder.Handle());
    const FolderEntry entry = folder.EntryAt(kFolderLockFileName);
    if (entry.kind != FolderEntry::Kind::None &&
        (entry.kind != FolderEntry::Kind::RegularFile || !entry.ownedByThisUser)) {
        return NotOwn(folder);
    }
    posix::OwnedDescriptor fd(
        ::openat(at, kFolderLockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd.Valid()) {
        if (errno == EACCES && entry.kind == FolderEntry::Kind::None) return Outcome(FolderLock::State::Unsupported);
        if (errno == EACCES || errno == ELOOP || errno == EISDIR || errno == EEXIST) return NotOwn(folder);
        return Outcome(FolderLock::State::Unsupported);
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return NotOwn(folder);
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        std::ignore = ::fchmod(fd.Get(), S_IRUSR | S_IWUSR);  // a file that stays open to others still locks
    }

    Attempt attempt;
    for (;;) {
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
            if (!StillNamed(at, kFolderLockFileName, fd.Get())) return TryLock(folder);  // released meanwhile
            attempt.state = FolderLock::State::Held;
            attempt.fd = std::move(fd);
            return attempt;
        }
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) {
            attempt.state = FolderLock::State::Busy;
            attempt.holder = FlockHolder(st);
            attempt.fd = std::move(fd);
            return attempt;
        }
        if (!IsLockUnsupported(errno)) throw FileSystemError(errno, FileSystemOperation::LockFolder, {folder.Path()});
        break;
    }
    // An open file description lock, which shares that keep no flock do honour.
    attempt.kind = Kind::Record;
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    for (;;) {
        if (::fcntl(fd.Get(), F_OFD_SETLK, &range) == 0) {
            if (!StillNamed(at, kFolderLockFileName, fd.Get())) return TryLock(folder);  // released meanwhile
            attempt.state = FolderLock::State::Held;
            attempt.fd = std::move(fd);
            return attempt;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EACCES) {
            attempt.state = FolderLock::State::Busy;
            attempt.fd = std::move(fd);
            return attempt;
        }
        if (!IsLockUnsupported(errno)) throw FileSystemError(errno, FileSystemOperation::LockFolder, {folder.Path()});
        break;
    }
    // Made in vain: where nothing locks, it is nobody's lock.
    if (entry.kind == FolderEntry::Kind::None && StillNamed(at, kFolderLockFileName, fd.Get())) {
        std::ignore = ::unlinkat(at, kFolderLockFileName, 0);  // gone either way
    }
    return TakeRunFile(folder);
}

// A lock waited for on a thread of its own, which the caller leaves after
// the limit: once the lock comes, that thread drops it again.
struct BlockedWait {
    std::mutex mutex;
    bool done = false;
    bool held = false;
    bool abandoned = false;
    int fd = -1;
};

void WaitOn(const std::shared_ptr<BlockedWait>& wait, Kind kind) {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    int result = -1;
    do {
        result = kind == Kind::Flock ? ::flock(wait->fd, LOCK_EX) : ::fcntl(wait->fd, F_OFD_SETLKW, &range);
    } while (result != 0 && errno == EINTR);
    const std::lock_guard<std::mutex> guard(wait->mutex);
    wait->done = true;
    wait->held = result == 0;
    if (wait->abandoned || !wait->held) {
        ::close(wait->fd);
        wait->fd = -1;
    }
}

}  // namespace

FolderLock FolderLock::TryTake(const std::string& folder) {
    std::optional<HeldFolder> held;
    try {
        held.emplace(HeldFolder::Open(folder));
    } catch (const FileSystemError& failure) {
        // A folder that may be written but not read cannot be locked by
        // this process, while another may hold its lock.
        if (failure.code() == std::errc::permission_denied) return FolderLock(kNone, State::Unsupported);
        throw FileSystemError(failure.code().value(), FileSystemOperation::LockFolder, {folder});
    }
    return Acquire(*held, false, {});
}

FolderLock FolderLock::TryTake(const HeldFolder& folder) { return Acquire(folder, false, {}); }

FolderLock FolderLock::Take(const HeldFolder& folder, std::chrono::milliseconds limit) {
    return Acquire(folder, true, limit);
}

FolderLock FolderLock::Acquire(const HeldFolder& folder, bool wait, std::chrono::milliseconds limit) {
    const int at = static_cast<int>(folder.Handle());
    const auto made = [at](State state, int fd, Kind kind, std::string holder) {
        FolderLock lock(state == State::Held ? fd : kNone, state, std::move(holder));
        if (state == State::Held) {
            // A descriptor of its own, so that the lock's file is removed
            // from this folder however long the held folder lasts.
            lock.lockFolder_ = ::fcntl(at, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            lock.runFile_ = kind == Kind::RunFile;
        }
        return lock;
    };
    const std::chrono::nanoseconds deadline = MonotonicNow() + limit;
    for (;;) {
        Attempt attempt = TryLock(folder);
        if (attempt.state != State::Busy || !wait || MonotonicNow() >= deadline) {
            return made(attempt.state, attempt.fd.Release(), attempt.kind, std::move(attempt.holder));
        }
        if (attempt.kind == Kind::RunFile || !attempt.fd.Valid()) {
            // Nothing to block on: the run file is looked at again and again.
            Pause();
            continue;
        }
        auto blocked = std::make_shared<BlockedWait>();
        blocked->fd = attempt.fd.Release();
        std::thread(WaitOn, blocked, attempt.kind).detach();
        for (;;) {
            Pause();
            const std::lock_guard<std::mutex> guard(blocked->mutex);
            if (blocked->done && !blocked->held) return FolderLock(kNone, State::Unsupported);
            if (blocked->done) {
                posix::OwnedDescriptor fd(std::exchange(blocked->fd, -1));
                if (StillNamed(at, kFolderLockFileName, fd.Get())) {
                    return made(State::Held, fd.Release(), attempt.kind, {});
                }
                break;  // its holder removed it on release: the lock is taken anew
            }
            if (MonotonicNow() >= deadline) {
                blocked->abandoned = true;
                return FolderLock(kNone, State::Busy, std::move(attempt.holder));
            }
        }
    }
}

void FolderLock::Release() {
    // The lock's file goes while the lock is still held, and only while the
    // name is still this lock's; closing the last descriptor drops the lock.
    if (lockFolder_ != kNone) {
        const int at = static_cast<int>(lockFolder_);
        const char* name = runFile_ ? kFolderRunFileName : kFolderLockFileName;
        if (native_ != kNone && StillNamed(at, name, static_cast<int>(native_))) {
            std::ignore = ::unlinkat(at, name, 0);  // gone either way
        }
        ::close(at);
    }
    if (native_ != kNone) ::close(static_cast<int>(native_));
    native_ = kNone;
    lockFolder_ = kNone;
}

}  // namespace vorlimb::platform
