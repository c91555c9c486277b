#pragma once
// What the Windows implementations share: UTF-8 text to and from the
// system's UTF-16, paths in the long form the wide API takes, and the
// system's error numbers as the errno values that the rest of the tool
// reports. Only the *_win32.cpp files include it.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlimb::platform::win32 {

/// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::wstring Widen(std::string_view text);
/// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Narrow(std::wstring_view text);

/// The path for the wide file API: made absolute and normalised, with the
/// "\\?\" prefix that lifts the limit of 260 characters.
std::wstring LongPath(const std::string& path);

/// The errno value that stands closest to a Windows error code.
int ErrnoOf(DWORD error);

/// Ends every child the tool has started that still runs (its job) and
/// waits, a few seconds at most, until they have gone, so that the files
/// they held open may be removed. For an interrupted tool.
void EndChildren();

/// What names one file or folder on the machine: its volume and its 128-bit
/// file id (ReFS needs all of it; elsewhere the upper half is 0).
struct FileId {
    std::uint64_t volume = 0;
    std::uint64_t low = 0;
    std::uint64_t high = 0;
};

/// The id of the file open as `handle`, whose `info` has been read: from
/// FILE_ID_INFO where the system gives it, else from the 64-bit index.
[[nodiscard]] FileId FileIdOf(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info);

/// Who may have made an entry, as the rule on links sees them: the running
/// user, the system's own accounts (SYSTEM and the Administrators group,
/// trusted as root is on Linux), or anyone else.
enum class Party { Me, Trusted, Other };

/// True when a reparse point with `tag` (none: it could not be read), owned
/// by `link`, in a folder owned by `holder` that does or does not let
/// others add or remove entries, could lead the tool where another user
/// chose: it stands for another name (a junction or symbolic link; one of
/// an unread tag counts as one, a cloud file or deduplicated file does not)
/// and another user owns it or its folder, or may change the folder's
/// entries.
[[nodiscard]] bool OthersCouldPlant(std::optional<ULONG> tag, Party link, Party holder, bool holderOpenToOthers);

/// Closes a handle when it is dropped.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~OwnedHandle() { Reset(); }
    OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.Release()) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = other.Release();
        }
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    /// Gives up ownership: the caller closes the handle.
    HANDLE Release() {
        HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle;
    }
    void Reset() {
        if (Valid()) ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

}  // namespace vorlimb::platform::win32
