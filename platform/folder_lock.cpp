#include "platform/folder_lock.h"

#include <utility>

// What moving a lock means on every platform; taking and releasing are the
// platform's own.
namespace vorlimb::platform {

FolderLock::FolderLock(FolderLock&& other) noexcept
    : native_(std::exchange(other.native_, kNone)), lockFolder_(std::exchange(other.lockFolder_, kNone)),
      runFile_(other.runFile_), state_(other.state_), holder_(std::move(other.holder_)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        Release();
        native_ = std::exchange(other.native_, kNone);
        lockFolder_ = std::exchange(other.lockFolder_, kNone);
        runFile_ = other.runFile_;
        state_ = other.state_;
        holder_ = std::move(other.holder_);
    }
    return *this;
}

FolderLock::~FolderLock() { Release(); }

}  // namespace vorlimb::platform
