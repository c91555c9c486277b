#pragma once
// What the POSIX implementations share: a file descriptor that closes
// itself, as win32::OwnedHandle does for a handle. Only the *_posix.cpp
// files include it.
#include <unistd.h>

namespace vorlimb::platform::posix {

/// Closes a descriptor when it is dropped.
class OwnedDescriptor {
public:
    explicit OwnedDescriptor(int fd = -1) : fd_(fd) {}
    ~OwnedDescriptor() { Reset(); }
    OwnedDescriptor(OwnedDescriptor&& other) noexcept : fd_(other.Release()) {}
    OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = other.Release();
        }
        return *this;
    }
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    /// Gives up ownership: the caller closes the descriptor (and may look at
    /// what the close answers).
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset() {
        if (Valid()) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

}  // namespace vorlimb::platform::posix
