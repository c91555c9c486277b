#pragma once
// A folder held open while the tool works in it. It is reached from a base
// folder one folder at a time, never through a link that another user could
// have put on the way, and every later step in it (making, flushing, moving
// and removing the tool's files, asking which file stands under a name)
// goes by the held folder, so that a folder swapped for a link or for
// another folder after the check is never where the tool acts. On Windows
// it acts by name, and holds the folder so that it cannot be renamed or
// removed meanwhile.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace vorlimb::platform {

/// Who may add, remove or rename the entries of a folder, besides root.
struct FolderWriters {
    std::string owner;         ///< the folder's owner, as a line names a user ("用户 nobody")
    bool ownerTrusted = true;  ///< the owner is this process's user or root
    bool thisUser = true;      ///< this process may add entries there
    /// Others who may, beyond the owner: "组 video" (a group that is not
    /// this user's own), "所有用户".
    std::vector<std::string> others;
    bool sticky = false;  ///< others may add entries but not remove or rename another's
};

/// What stands under a name, a link not followed.
struct FolderEntry {
    enum class Kind { None, RegularFile, Link, Folder, Other };
    Kind kind = Kind::None;
    std::string owner;            ///< as a line names a user
    bool ownedByThisUser = true;  ///< this process's (effective) user's
    /// The kind as a line names it ("符号链接", "文件夹", "命名管道"...).
    std::string KindText() const;
};

class HeldFolder {
public:
    /// `folder` opened from `base` (the user's choice, opened as given) one
    /// folder at a time, a link among them followed only where
    /// FindLinkOthersCouldPlant would not name it; an empty `base` opens
    /// `folder` as given. Raises FileSystemError when it cannot be opened
    /// (ELOOP for a link others could have put on the way).
    [[nodiscard]] static HeldFolder Open(const std::string& folder, const std::string& base = "");
    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    ~HeldFolder();

    /// The folder's path as it was given.
    const std::string& Path() const { return path_; }
    /// The system's handle of the open folder, for its lock.
    std::intptr_t Handle() const { return handle_; }
    /// True when a user other than this process's (and root, or SYSTEM and
    /// the Administrators on Windows) could add an entry to it: it is
    /// another's, or others may write it (on Windows, its access list lets
    /// another add or remove entries). What cannot be read counts as true.
    [[nodiscard]] bool OthersCanAddEntries() const;
    /// The path of the entry `name` in it, as reports and lines name it.
    std::string PathOf(const std::string& name) const;

    /// The file `name` made new in it and held open (HeldFile in files.h).
    [[nodiscard]] HeldFile CreateFile(const std::string& name) const;
    /// The regular file `name` that stands in it, held open for the tool to
    /// write (a link is not followed); raises FileSystemError when there is
    /// none.
    [[nodiscard]] HeldFile OpenFile(const std::string& name) const;
    /// The identity of the regular file `name` in it, a link not followed;
    /// none when nothing or something else is there.
    [[nodiscard]] std::optional<FileIdentity> Identity(const std::string& name) const;
    /// Deletes `name` (a link itself, never what it leads to); false when
    /// there was nothing to delete.
    [[nodiscard]] bool Remove(const std::string& name) const;
    /// Moves `from` to `to` within it, failing with EEXIST when `to` exists,
    /// and with FileInUseError when another program holds either file.
    void MoveNoReplace(const std::string& from, const std::string& to) const;
    /// Puts `from` in place of `to` within it in one atomic step. Where the
    /// file system can, the two swap places, so that the file that stood at
    /// `to` stands at `from` afterwards, for the caller to look at and
    /// remove; true when they did.
    [[nodiscard]] bool MoveReplacing(const std::string& from, const std::string& to) const;
    /// Who may change the entries of the folder. On Windows nobody is named:
    /// its access lists are not weighed here.
    [[nodiscard]] FolderWriters Writers() const;
    /// What stands under `name` in it, a link not followed.
    [[nodiscard]] FolderEntry EntryAt(const std::string& name) const;
    /// Flushes the file `name` (never one a link leads to) to stable storage.
    void SyncFile(const std::string& name) const;
    /// Flushes the folder's own entries to stable storage (nothing to do on
    /// Windows, which cannot flush a folder).
    void SyncSelf() const;

private:
    HeldFolder(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    void Close() noexcept;

    std::intptr_t handle_ = -1;  ///< the open folder
    std::string path_;
};

}  // namespace vorlimb::platform
