#pragma once
// The lock that keeps two runs from writing into one output folder at the
// same time. On Linux it is a lock on the folder's lock file
// (kFolderLockFileName), which the run makes for its user alone (0600), so
// that no other user can take it and keep the runs waiting: a flock, or a
// record lock where the file system keeps no flock (some network shares),
// which the system drops when the process ends, however it ends. The file
// is removed when the lock is released; a run that finds its lock on a file
// no longer under the name takes the lock again. Where neither lock works,
// the lock is the file kFolderRunFileName made exclusively, holding the
// host and process id of its run and removed at its end; one left by a run
// that has ended on this host is taken over.
// On Windows it is a named mutex for the folder's identity. A wait for the
// lock has a limit, so that a run that stopped without ending cannot keep
// every later run waiting.
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

namespace vorlimb::platform {

class HeldFolder;

/// The lock file of an output folder.
inline constexpr const char* kFolderLockFileName = ".vorlimb.lock";
/// The lock of an output folder whose file system keeps no lock on files.
inline constexpr const char* kFolderRunFileName = ".vorlimb.run";

class FolderLock {
public:
    enum class State {
        Held,         ///< this process holds the lock
        Busy,         ///< another process holds it
        Unsupported,  ///< the folder cannot be locked here (it may not be read,
                      ///< or no lock file can be made there); nothing is held,
                      ///< and nothing may be written there
        NotOwn,       ///< the lock file is not this user's own regular file
                      ///< (Holder says what it is): another could take it
    };

    /// Takes the lock if no other process holds it, without waiting.
    /// Raises FileSystemError when the folder cannot be opened.
    [[nodiscard]] static FolderLock TryTake(const std::string& folder);
    /// The same for a folder held open (held_folder.h): the lock is taken
    /// in that very folder, whatever its name leads to meanwhile.
    [[nodiscard]] static FolderLock TryTake(const HeldFolder& folder);
    /// Takes the lock, waiting while another process holds it, but no
    /// longer than `limit`: Busy after that.
    [[nodiscard]] static FolderLock Take(const HeldFolder& folder, std::chrono::milliseconds limit);

    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    ~FolderLock();

    State GetState() const { return state_; }
    /// Busy: who holds the lock, as a line names it ("进程 123", "主机 h 的
    /// 进程 123"), empty when the system does not say. NotOwn: what the lock
    /// file is and whose.
    const std::string& Holder() const { return holder_; }

private:
    /// `native` is the platform's handle of the held lock, kNone for none.
    FolderLock(std::intptr_t native, State state, std::string holder = {})
        : native_(native), state_(state), holder_(std::move(holder)) {}
    /// Takes the lock of the held folder, waiting up to `limit` where `wait`
    /// says so.
    static FolderLock Acquire(const HeldFolder& folder, bool wait, std::chrono::milliseconds limit);
    void Release();

    static constexpr std::intptr_t kNone = -1;
    std::intptr_t native_ = kNone;
    /// The folder of the held lock's file, which Release removes (Linux).
    std::intptr_t lockFolder_ = kNone;
    /// The lock is the run file kFolderRunFileName (Linux).
    bool runFile_ = false;
    State state_ = State::Unsupported;
    std::string holder_;
};

/// How long a run waits for another's lock before it leaves that group.
inline constexpr std::chrono::minutes kLockWaitLimit{10};

}  // namespace vorlimb::platform
