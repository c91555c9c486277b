#pragma once
// The lock that keeps two runs from writing into one output folder at the
// same time. It is taken on the folder itself, so no lock file is made,
// except where the file system keeps no lock on a folder (some network
// shares): there it is a record lock on the folder's lock file
// (kFolderLockFileName), opened for writing, never through a link. The
// system drops it when the process ends, however it ends.
#include <cstdint>
#include <string>

namespace vorlimb::platform {

class HeldFolder;

/// The lock file of a folder whose file system keeps no lock on the folder.
inline constexpr const char* kFolderLockFileName = ".vorlimb.lock";

class FolderLock {
public:
    enum class State {
        Held,         ///< this process holds the lock
        Busy,         ///< another process holds it (only from TryTake)
        Unsupported,  ///< the folder cannot be locked here (it may not be read,
                      ///< or neither it nor its lock file can be locked); nothing
                      ///< is held, and nothing may be written there
    };

    /// Takes the lock if no other process holds it, without waiting.
    /// Raises FileSystemError when the folder cannot be opened.
    [[nodiscard]] static FolderLock TryTake(const std::string& folder);
    /// Takes the lock, waiting as long as another process holds it.
    [[nodiscard]] static FolderLock Take(const std::string& folder);
    /// The same for a folder held open (held_folder.h): the lock is taken
    /// on that very folder, whatever its name leads to meanwhile.
    [[nodiscard]] static FolderLock TryTake(const HeldFolder& folder);
    [[nodiscard]] static FolderLock Take(const HeldFolder& folder);

    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    ~FolderLock();

    State GetState() const { return state_; }

private:
    /// `native` is the platform's handle of the held lock, kNone for none.
    FolderLock(std::intptr_t native, State state) : native_(native), state_(state) {}
    static FolderLock Acquire(const std::string& folder, bool wait);
    static FolderLock Acquire(const HeldFolder& folder, bool wait);
    void Release();

    static constexpr std::intptr_t kNone = -1;
    std::intptr_t native_ = kNone;
    State state_ = State::Unsupported;
};

}  // namespace vorlimb::platform
