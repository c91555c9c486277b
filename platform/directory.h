#pragma once
// Reading one folder: its entries in the order the file system lists them,
// which of them lead to folders, and the folder's identity on the machine,
// so that a walk can tell when links bring it back into a folder it is
// already inside.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlimb::platform {

/// A folder's identity: its device and inode.
struct FolderId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    /// The upper half of a 128-bit file id (Windows on ReFS); 0 elsewhere.
    std::uint64_t inodeHigh = 0;
    bool operator==(const FolderId&) const = default;
};

/// What a path leads to, links followed: Other is anything that is neither
/// a folder nor a regular file (a FIFO, socket or device).
enum class PathKind { Nothing, Folder, File, Other };

/// Looks the path up. Nothing is there when no entry of that name exists
/// (a dangling link included) or a file stands where the path needs a
/// folder; any other failure, such as a folder on the way that may not be
/// searched, throws FileSystemError.
[[nodiscard]] PathKind KindOfPath(const std::string& path);

/// One open folder listing.
class DirectoryReader {
public:
    struct Entry {
        std::string_view name;  ///< valid until the next call of Next()
        bool isFolder;          ///< a folder, or a link that leads to one
        bool isSpecial;         ///< a FIFO, socket or device, or a link that leads to one
    };

    /// Opens the folder. When nothing exists under the path (any more), the
    /// reader is not open; any other failure throws FileSystemError.
    explicit DirectoryReader(const std::string& path);
    ~DirectoryReader();
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;

    bool IsOpen() const { return handle_ != nullptr; }
    FolderId Id() const { return id_; }
    /// The next entry, "." and ".." left out; none at the end. Throws
    /// FileSystemError when the listing breaks off.
    [[nodiscard]] std::optional<Entry> Next();

private:
    std::string path_;
    void* handle_ = nullptr;
    FolderId id_;
};

}  // namespace vorlimb::platform
