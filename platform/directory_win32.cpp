/*
 * Looks up what a path leads to and lists one folder through the Win32 find calls. The constructor
 * opens the folder for its identity, then starts the search, whose first call already yields an
 * entry; that entry waits in the Listing until Next gives it out. The handle stays null when the
 * folder is missing, and otherwise owns the Listing, which the destructor frees.
 */
#include "platform/directory.h"

#include <memory>

#include "platform/files.h"
#include "platform/win32_support.h"

namespace vorlimb::platform {
namespace {

// Errors that KindOfPath takes as "nothing there". The DirectoryReader constructor accepts fewer
// of them and throws for the others.
bool IsMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
           error == ERROR_DIRECTORY || error == ERROR_BAD_NETPATH || error == ERROR_BAD_NET_NAME ||
           error == ERROR_FILENAME_EXCED_RANGE || error == ERROR_CANT_RESOLVE_FILENAME;
}

// Opens what the path leads to, links followed, for its information only.
HANDLE OpenForInformation(const std::wstring& path) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened this way. Sharing read, write
    // and delete keeps this brief look from hindering other programs.
    return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Whether a link leads to a folder; a link that leads nowhere is a file.
bool LinkLeadsToFolder(const std::wstring& path) {
    win32::OwnedHandle handle(OpenForInformation(path));
    BY_HANDLE_FILE_INFORMATION info{};
    // A target that cannot be opened for another reason, such as refused access, also counts as a
    // file, so one bad link does not end the listing.
    return handle.Valid() && ::GetFileInformationByHandle(handle.Get(), &info) != 0 &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The state behind the reader's handle. An invalid find handle with nothing pending stands for an
// empty folder.
struct Listing {
    HANDLE find = INVALID_HANDLE_VALUE;
    std::wstring folder;  // long form, ending in a separator
    WIN32_FIND_DATAW data{};
    bool pending = false;  // data holds an entry not yet given out
    // Holds the UTF-8 bytes that the last Entry's name views; the next entry given out overwrites
    // them.
    std::string name;
};

Listing* State(void* handle) { return static_cast<Listing*>(handle); }

}  // namespace

PathKind KindOfPath(const std::string& path) {
    const std::wstring wide = win32::LongPath(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (IsMissing(error)) return PathKind::Nothing;
        throw FileSystemError(win32::ErrnoOf(error), FileSystemOperation::LookUp, {path});
    }
    // The attributes describe the entry itself, not a link's target, so only a reparse point needs
    // the costlier open below.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder : PathKind::File;
    }
    win32::OwnedHandle handle(OpenForInformation(wide));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle.Valid() || ::GetFileInformationByHandle(handle.Get(), &info) == 0) {
        const DWORD error = ::GetLastError();
        if (IsMissing(error)) return PathKind::Nothing;  // a link that leads nowhere
        throw FileSystemError(win32::ErrnoOf(error), FileSystemOperation::LookUp, {path});
    }
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder : PathKind::File;
}

DirectoryReader::DirectoryReader(const std::string& path) : path_(path) {
    auto listing = std::make_unique<Listing>();
    const std::wstring wide = win32::LongPath(path);
    listing->folder = wide.back() == L'\\' ? wide : wide + L'\\';

    win32::OwnedHandle folder(OpenForInformation(wide));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!folder.Valid() || ::GetFileInformationByHandle(folder.Get(), &info) == 0) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
        throw FileSystemError(win32::ErrnoOf(error), FileSystemOperation::ReadFolder, {path});
    }
    // The open above succeeds for a file as well, so a path that leads to one is refused here.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        throw FileSystemError(win32::ErrnoOf(ERROR_DIRECTORY), FileSystemOperation::ReadFolder, {path});
    }
    // The 64-bit index is not unique on ReFS; the 128-bit id is.
    const win32::FileId id = win32::FileIdOf(folder.Get(), info);
    id_ = {id.volume, id.low, id.high};

    const std::wstring pattern = listing->folder + L"*";
    // FindExInfoBasic leaves out the short 8.3 names, which nothing here reads, and the large
    // fetch asks for bigger buffers per query.
    listing->find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &listing->data, FindExSearchNameMatch, nullptr,
                                       FIND_FIRST_EX_LARGE_FETCH);
    if (listing->find == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // The handle is still null here, so the reader counts as not open although its identity is
        // already set; the unique_ptr frees the Listing.
        if (error == ERROR_PATH_NOT_FOUND) return;  // removed since it was opened
        // A folder without even "." (a drive's root) that is empty.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES) {
            throw FileSystemError(win32::ErrnoOf(error), FileSystemOperation::ReadFolder, {path});
        }
    } else {
        listing->pending = true;
    }
    // Ownership passes to the handle only now. The earlier returns and throws leave no search
    // open, so freeing the Listing is enough for them.
    handle_ = listing.release();
}

DirectoryReader::~DirectoryReader() {
    if (handle_ == nullptr) return;
    // The search handle is invalid when the folder was empty without even a "." entry.
    if (State(handle_)->find != INVALID_HANDLE_VALUE) ::FindClose(State(handle_)->find);
    delete State(handle_);
}

std::optional<DirectoryReader::Entry> DirectoryReader::Next() {
    if (handle_ == nullptr) return std::nullopt;
    Listing& listing = *State(handle_);
    for (;;) {
        // The entry found by the constructor is used first; FindNextFileW before that would
        // overwrite and lose it.
        if (!listing.pending) {
            if (listing.find == INVALID_HANDLE_VALUE) return std::nullopt;
            if (::FindNextFileW(listing.find, &listing.data) == 0) {
                const DWORD error = ::GetLastError();
                if (error == ERROR_NO_MORE_FILES) return std::nullopt;
                throw FileSystemError(win32::ErrnoOf(error), FileSystemOperation::ReadFolder, {path_});
            }
        }
        // Cleared before the "." test, so that skipping an entry fetches the next one instead of
        // looking at the same one again.
        listing.pending = false;
        const wchar_t* name = listing.data.cFileName;
        if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
        bool isFolder = (listing.data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if ((listing.data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            // The find data describes the link itself, so its own folder bit is replaced by the
            // answer for its target.
            isFolder = LinkLeadsToFolder(listing.folder + name);
        }
        listing.name = win32::Narrow(name);
        return Entry{listing.name, isFolder, false};  // a folder listing holds no FIFOs or devices
    }
}

}  // namespace vorlimb::platform
