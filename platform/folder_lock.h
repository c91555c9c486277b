#pragma once
// The lock that keeps two runs from writing into one output folder at the
// same time. It is taken on the folder itself, so no lock file is made: none
// can be left behind, met by a folder walk, or be planted as a link by
// someone who can write into the folder. The system drops it when the
// process ends, however it ends.
#include <cstdint>
#include <string>

namespace vorlimb::platform {

class FolderLock {
public:
    enum class State {
        Held,         ///< this process holds the lock
        Busy,         ///< another process holds it (only from TryTake)
        Unsupported,  ///< the folder cannot be locked here (its file system
                      ///< keeps no such locks, or it may not be read); nothing is held
    };

    /// Takes the lock if no other process holds it, without waiting.
    /// Raises FileSystemError when the folder cannot be opened.
    [[nodiscard]] static FolderLock TryTake(const std::string& folder);
    /// Takes the lock, waiting as long as another process holds it.
    [[nodiscard]] static FolderLock Take(const std::string& folder);

    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    ~FolderLock();

    State GetState() const { return state_; }

private:
    /// `native` is the platform's handle of the held lock, kNone for none.
    FolderLock(std::intptr_t native, State state) : native_(native), state_(state) {}
    static FolderLock Acquire(const std::string& folder, bool wait);
    void Release();

    static constexpr std::intptr_t kNone = -1;
    std::intptr_t native_ = kNone;
    State state_ = State::Unsupported;
};

}  // namespace vorlimb::platform
