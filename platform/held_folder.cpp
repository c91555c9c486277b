/*
 * Hands an open folder's handle from one owner to another, leaving -1 behind so that two objects
 * never close it.
 */
#include "platform/held_folder.h"

#include <utility>

namespace vorlimb::platform {

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        // The handle held so far would leak once overwritten below.
        Close();
        handle_ = std::exchange(other.handle_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

HeldFolder::~HeldFolder() { Close(); }

}  // namespace vorlimb::platform
