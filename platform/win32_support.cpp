/*
 * Translates between the tool's UTF-8 text, paths and errno values and what the wide Windows API
 * uses, and also identifies files and judges links by ownership. LongPath builds on
 * MakeAbsoluteNormalised and Widen; the other functions do not depend on one another. No state is
 * kept between calls, so their order does not matter.
 */
#include "platform/win32_support.h"

#include <cerrno>
#include <cstring>

#include "platform/path.h"

namespace vorlimb::platform::win32 {

std::wstring Widen(std::string_view text) {
    // The conversion call rejects a size of 0, so empty text is answered first.
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // This call only measures. The size is explicit, so no terminator is counted or written.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string Narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

std::wstring LongPath(const std::string& path) {
    if (path.rfind("\\\\?\\", 0) == 0 || path.rfind("\\\\.\\", 0) == 0) return Widen(path);
    // An empty name stays empty, so that it names nothing, not the current folder.
    if (path.empty()) return {};
    // The "\\?\" prefix turns off the system's own path parsing, so "..", "." and forward slashes
    // must be resolved beforehand.
    const std::string full = MakeAbsoluteNormalised(path);
    // A device name ("CON", "NUL") comes back as "\\.\CON".
    if (full.rfind("\\\\.\\", 0) == 0 || full.rfind("\\\\?\\", 0) == 0) return Widen(full);
    // A share loses its two leading backslashes: "\\server\share\a" becomes
    // "\\?\UNC\server\share\a".
    if (full.rfind("\\\\", 0) == 0) return L"\\\\?\\UNC\\" + Widen(std::string_view(full).substr(2));
    return L"\\\\?\\" + Widen(full);
}

// Several codes share one errno value, so the original code cannot be recovered from the result;
// an unlisted code becomes EIO.
int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_MOD_NOT_FOUND: return ENOENT;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_CURRENT_DIRECTORY:
        case ERROR_WRITE_PROTECT: return EACCES;
        case ERROR_NOT_SAME_DEVICE: return EXDEV;
        case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_BAD_EXE_FORMAT:
        case ERROR_EXE_MACHINE_TYPE_MISMATCH: return ENOEXEC;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA: return EPIPE;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_NOT_SUPPORTED: return ENOTSUP;
        case ERROR_INVALID_PARAMETER:
        case ERROR_INVALID_HANDLE: return EINVAL;
        default: return EIO;
    }
}

FileId FileIdOf(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info) {
    // The cast must precede the shift, as a 32-bit value cannot be shifted by 32. High 1 and low 2
    // give 0x100000002.
    FileId id{info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
              0};
    FILE_ID_INFO full{};
    if (::GetFileInformationByHandleEx(handle, FileIdInfo, &full, sizeof full) != 0) {
        std::uint64_t halves[2];
        static_assert(sizeof halves == sizeof full.FileId.Identifier);
        std::memcpy(halves, full.FileId.Identifier, sizeof halves);
        // Windows is little-endian, so the first eight bytes are the lower half.
        id = {full.VolumeSerialNumber, halves[0], halves[1]};
    }
    return id;
}

bool OthersCouldPlant(std::optional<ULONG> tag, Party link, Party holder, bool holderOpenToOthers) {
    // A known tag that stands for no other name settles the answer, whoever owns the link or
    // folder.
    if (tag && !IsReparseTagNameSurrogate(*tag)) return false;
    // Trusted counts like Me here: link Me and holder Trusted give false, unless the folder is
    // open to others.
    return link == Party::Other || holder == Party::Other || holderOpenToOthers;
}

}  // namespace vorlimb::platform::win32
