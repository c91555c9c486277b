/*
 * Hands a held folder's handle from object to object, leaving -1 behind so that one owner alone
 * closes it, and gives entry kinds their text for messages.
 */
#include "platform/held_folder.h"

#include <utility>

namespace vorlimb::platform {

std::string FolderEntry::KindText() const {
    switch (kind) {
        case Kind::None: return "无";
        case Kind::RegularFile: return "普通文件";
        case Kind::Link: return "符号链接";
        case Kind::Folder: return "文件夹";
        case Kind::Other: return "特殊文件";
    }
    return "?";
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        // Without the check above, self-assignment would close the very handle it keeps.
        Close();
        handle_ = std::exchange(other.handle_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

HeldFolder::~HeldFolder() { Close(); }

}  // namespace vorlimb::platform
