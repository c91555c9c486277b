#include "platform/folder_lock.h"

#include <utility>

// What taking and moving a lock means on every platform; Acquire and
// Release are the platform's own.
namespace vorlimb::platform {

FolderLock FolderLock::TryTake(const std::string& folder) { return Acquire(folder, false); }

FolderLock FolderLock::Take(const std::string& folder) { return Acquire(folder, true); }

FolderLock FolderLock::TryTake(const HeldFolder& folder) { return Acquire(folder, false); }

FolderLock FolderLock::Take(const HeldFolder& folder) { return Acquire(folder, true); }

FolderLock::FolderLock(FolderLock&& other) noexcept
    : native_(std::exchange(other.native_, kNone)), state_(other.state_) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        Release();
        native_ = std::exchange(other.native_, kNone);
        state_ = other.state_;
    }
    return *this;
}

FolderLock::~FolderLock() { Release(); }

}  // namespace vorlimb::platform
