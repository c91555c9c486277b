#include "platform/held_folder.h"

#include <cerrno>
#include <utility>

#include "platform/path.h"

namespace vorlimb::platform {

// Windows has no calls relative to an open folder that the tool could use
// here: it acts by name, after the refusal of links on the way that the
// Linux side makes while it opens the folders.
HeldFolder HeldFolder::Open(const std::string& folder, const std::string& base) {
    if (FindLinkOthersCouldPlant(base.empty() ? folder : base, folder)) {
        throw FileSystemError(ELOOP, FileSystemOperation::MakeFile, {folder});
    }
    return HeldFolder(-1, folder);
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        handle_ = std::exchange(other.handle_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

HeldFolder::~HeldFolder() { Close(); }

void HeldFolder::Close() noexcept { handle_ = -1; }

std::string HeldFolder::PathOf(const std::string& name) const { return AppendPath(path_, name); }

HeldFile HeldFolder::CreateFile(const std::string& name) const { return HeldFile::Create(PathOf(name)); }

std::optional<FileIdentity> HeldFolder::Identity(const std::string& name) const {
    return RegularFileIdentity(PathOf(name), Links::DoNotFollow);
}

bool HeldFolder::Remove(const std::string& name) const { return RemoveFile(PathOf(name)); }

void HeldFolder::MoveNoReplace(const std::string& from, const std::string& to) const {
    platform::MoveNoReplace(PathOf(from), PathOf(to));
}

bool HeldFolder::MoveReplacing(const std::string& from, const std::string& to) const {
    platform::MoveReplacing(PathOf(from), PathOf(to));
    return false;
}

void HeldFolder::Sync(const std::string& name) const { SyncFileAndFolder(PathOf(name)); }

}  // namespace vorlimb::platform
