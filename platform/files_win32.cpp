#include "platform/files.h"

#include <aclapi.h>

#include <cerrno>
#include <random>
#include <utility>

#include "platform/held_folder.h"
#include "platform/path.h"
#include "platform/path_compare.h"
#include "platform/win32_support.h"

namespace vorlimb::platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

[[noreturn]] void Fail(FileSystemOperation operation, std::vector<std::string> paths) {
    throw FileSystemError(win32::ErrnoOf(::GetLastError()), operation, std::move(paths));
}

DWORD Attributes(const std::string& path) { return ::GetFileAttributesW(win32::LongPath(path).c_str()); }

// What the path leads to, links followed; false when nothing is there.
bool Information(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    win32::OwnedHandle handle(::CreateFileW(win32::LongPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return handle.Valid() && ::GetFileInformationByHandle(handle.Get(), &info) != 0;
}

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The identity of the regular file open as `handle`; none for anything else.
std::optional<FileIdentity> IdentityOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(handle) != FILE_TYPE_DISK || ::GetFileInformationByHandle(handle, &info) == 0) {
        return std::nullopt;
    }
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return std::nullopt;
    const auto high = [](DWORD hi, DWORD lo) { return (static_cast<std::uint64_t>(hi) << 32) | lo; };
    // File times count 100 ns from 1601; the identity's from 1970, as the
    // system clock does.
    const auto ns = [&high](const FILETIME& t) {
        constexpr std::int64_t k1601To1970 = 116444736000000000;
        return (static_cast<std::int64_t>(high(t.dwHighDateTime, t.dwLowDateTime)) - k1601To1970) * 100;
    };
    FileIdentity identity{info.dwVolumeSerialNumber,
                          high(info.nFileIndexHigh, info.nFileIndexLow),
                          static_cast<std::int64_t>(high(info.nFileSizeHigh, info.nFileSizeLow)),
                          ns(info.ftLastWriteTime),
                          0,
                          ns(info.ftCreationTime)};
    // The 64-bit index is not unique on ReFS; its 128-bit id is.
    const win32::FileId id = win32::FileIdOf(handle, info);
    identity.device = id.volume;
    identity.inode = id.low;
    identity.inodeHigh = id.high;
    return identity;
}

using win32::Party;

// The running user's account, read once.
PSID OwnUser() {
    static const std::vector<BYTE> user = [] {
        std::vector<BYTE> buffer;
        HANDLE token = nullptr;
        if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) == 0) return buffer;
        win32::OwnedHandle owned(token);
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        buffer.resize(size);
        if (size == 0 || ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) == 0) buffer.clear();
        return buffer;
    }();
    return user.empty() ? nullptr : reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
}

Party PartyOf(PSID account) {
    if (account == nullptr || ::IsValidSid(account) == 0) return Party::Other;
    if (OwnUser() != nullptr && ::EqualSid(account, OwnUser()) != 0) return Party::Me;
    if (::IsWellKnownSid(account, WinLocalSystemSid) != 0 ||
        ::IsWellKnownSid(account, WinBuiltinAdministratorsSid) != 0) {
        return Party::Trusted;
    }
    return Party::Other;
}

// What the rule on links asks of an entry: who owns it and whether its
// access list lets anyone else add or remove entries in it (as a folder).
// What cannot be read counts against it.
struct Standing {
    Party owner = Party::Other;
    bool openToOthers = true;
};

Standing StandingOf(HANDLE entry) {
    PSID owner = nullptr;
    PACL access = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(entry, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                          nullptr, &access, nullptr, &descriptor) != ERROR_SUCCESS) {
        return {};
    }
    // No access list at all lets everyone in. A denying entry is not
    // weighed: any right granted to another counts.
    Standing standing{PartyOf(owner), access == nullptr};
    constexpr ACCESS_MASK kChangesEntries = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | WRITE_DAC |
                                            WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    for (DWORD i = 0; access != nullptr && i < access->AceCount && !standing.openToOthers; ++i) {
        void* entryOfList = nullptr;
        if (::GetAce(access, i, &entryOfList) == 0) {
            standing.openToOthers = true;
            break;
        }
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entryOfList);
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || (allowed->Header.AceFlags & INHERIT_ONLY_ACE) != 0 ||
            (allowed->Mask & kChangesEntries) == 0) {
            continue;
        }
        PSID account = const_cast<DWORD*>(&allowed->SidStart);
        // The owner's rights are the owner's, weighed above.
        if (::IsWellKnownSid(account, WinCreatorOwnerRightsSid) != 0) continue;
        standing.openToOthers = PartyOf(account) == Party::Other;
    }
    ::LocalFree(descriptor);
    return standing;
}

// Whether the reparse point `link`, in the folder `holder`, could have been
// put there by another user.
bool LinkOthersCouldPlant(const std::string& holder, const std::string& link) {
    win32::OwnedHandle entry(::CreateFileW(win32::LongPath(link).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                           kShareAll, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    std::optional<ULONG> tag;
    Party owner = Party::Other;
    if (entry.Valid()) {
        // Wine shows a Linux link as a reparse point here without a tag.
        FILE_ATTRIBUTE_TAG_INFO info{};
        if (::GetFileInformationByHandleEx(entry.Get(), FileAttributeTagInfo, &info, sizeof info) != 0 &&
            (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && info.ReparseTag != 0) {
            tag = info.ReparseTag;
        }
        owner = StandingOf(entry.Get()).owner;
    }
    win32::OwnedHandle folder(::CreateFileW(win32::LongPath(holder).c_str(), READ_CONTROL, kShareAll, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const Standing around = folder.Valid() ? StandingOf(folder.Get()) : Standing{};
    return win32::OthersCouldPlant(tag, owner, around.owner, around.openToOthers);
}

}  // namespace

// Beside the reading of access lists it shares with the rule on links.
bool HeldFolder::OthersCanAddEntries() const {
    const Standing standing = StandingOf(reinterpret_cast<HANDLE>(handle_));
    return standing.owner == Party::Other || standing.openToOthers;
}

bool IsDirectory(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    return Information(path, info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsExistingFile(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    return Information(path, info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool PathExists(const std::string& path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }

std::optional<std::int64_t> FileSize(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!Information(path, info)) return std::nullopt;
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
}

std::string CurrentDirectory() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) Fail(FileSystemOperation::ReadCurrentFolder, {});
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(length);
    }
    std::string current = win32::Narrow(buffer);
    if (current.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + current.substr(8);
    if (current.rfind("\\\\?\\", 0) == 0) return current.substr(4);
    return current;
}

std::string FullPathName(const std::string& path) {
    if (path.empty()) return path;
    const std::wstring wide = win32::Widen(path);
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (length == 0) Fail(FileSystemOperation::LookUp, {path});
        if (length < buffer.size()) {
            buffer.resize(length);
            return win32::Narrow(buffer);
        }
        buffer.resize(length);
    }
}

// GetFullPathNameW resolves each name below its own drive's current folder.
std::vector<std::string> FullPathNames(const std::vector<std::string>& paths) {
    std::vector<std::string> full;
    full.reserve(paths.size());
    for (const std::string& path : paths) full.push_back(FullPathName(path));
    return full;
}

void CreateDirectories(const std::string& path) {
    if (path.empty() || IsDirectory(path)) return;
    std::string parent = ParentFolder(path);
    if (parent != path && !parent.empty()) CreateDirectories(parent);
    if (::CreateDirectoryW(win32::LongPath(path).c_str(), nullptr) != 0) return;
    const DWORD error = ::GetLastError();  // the test below may overwrite it
    if (error == ERROR_ALREADY_EXISTS && IsDirectory(path)) return;
    throw FileSystemError(win32::ErrnoOf(error), FileSystemOperation::MakeFolder, {path});
}

void CreateOrTruncateFile(const std::string& path) {
    // A link (or junction) under the name is opened as itself, never
    // followed, and refused before anything is written.
    win32::OwnedHandle handle(::CreateFileW(win32::LongPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                            nullptr));
    if (!handle.Valid()) Fail(FileSystemOperation::MakeFile, {path});
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(handle.Get(), &info) == 0) Fail(FileSystemOperation::MakeFile, {path});
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        throw FileSystemError(ELOOP, FileSystemOperation::MakeFile, {path});
    }
    LARGE_INTEGER start{};
    if (::SetFilePointerEx(handle.Get(), start, nullptr, FILE_BEGIN) == 0 || ::SetEndOfFile(handle.Get()) == 0) {
        Fail(FileSystemOperation::MakeFile, {path});
    }
    if (::CloseHandle(handle.Release()) == 0) Fail(FileSystemOperation::MakeFile, {path});
}

std::optional<FileIdentity> RegularFileIdentity(const std::string& path, Links links) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (links == Links::DoNotFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    win32::OwnedHandle handle(::CreateFileW(win32::LongPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                            OPEN_EXISTING, flags, nullptr));
    if (!handle.Valid()) return std::nullopt;
    return IdentityOf(handle.Get());
}

HeldFile HeldFile::Create(const std::string& path, const std::string& base) {
    const std::string folder = ParentFolder(path);
    if (FindLinkOthersCouldPlant(base.empty() ? folder : base, folder)) {
        throw FileSystemError(ELOOP, FileSystemOperation::MakeFile, {path});
    }
    // Whatever stands under the name goes first; a link is removed, not
    // followed.
    if (::DeleteFileW(win32::LongPath(path).c_str()) == 0 && !IsMissing(::GetLastError())) {
        Fail(FileSystemOperation::MakeFile, {path});
    }
    // Windows has no path to an open handle that a child could use: the
    // child opens the file by name. Held without sharing its deletion, the
    // file can be neither renamed nor removed until it is closed, so that
    // the name leads the child to this very file; the child's open for
    // writing and truncating shares read and write, as this one does.
    win32::OwnedHandle handle(::CreateFileW(win32::LongPath(path).c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.Valid()) Fail(FileSystemOperation::MakeFile, {path});
    return HeldFile(reinterpret_cast<std::intptr_t>(handle.Release()), path);
}

std::string HeldFile::ChildPath() const { return path_; }

std::optional<FileIdentity> HeldFile::Identity() const {
    if (handle_ == -1) return std::nullopt;
    return IdentityOf(reinterpret_cast<HANDLE>(handle_));
}

void HeldFile::WriteAt(std::int64_t offset, std::string_view bytes) const {
    // Held for reading, without sharing its deletion: opened again by its
    // name, which leads to this very file while it is held.
    win32::OwnedHandle writer(::CreateFileW(win32::LongPath(path_).c_str(), GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!writer.Valid()) Fail(FileSystemOperation::Write, {path_});
    if (IdentityOf(writer.Get()) != Identity()) throw FileSystemError(EACCES, FileSystemOperation::Write, {path_});
    size_t done = 0;
    while (done < bytes.size()) {
        const std::uint64_t at = static_cast<std::uint64_t>(offset) + done;
        OVERLAPPED position{};
        position.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
        position.OffsetHigh = static_cast<DWORD>(at >> 32);
        const size_t left = bytes.size() - done;
        const DWORD chunk = left > 1u << 30 ? 1u << 30 : static_cast<DWORD>(left);
        DWORD n = 0;
        if (::WriteFile(writer.Get(), bytes.data() + done, chunk, &n, &position) == 0 || n == 0) {
            Fail(FileSystemOperation::Write, {path_});
        }
        done += n;
    }
}

ReadableFile HeldFile::Reader() const {
    HANDLE copy = nullptr;
    if (::DuplicateHandle(::GetCurrentProcess(), reinterpret_cast<HANDLE>(handle_), ::GetCurrentProcess(), &copy, 0,
                          FALSE, DUPLICATE_SAME_ACCESS) == 0) {
        Fail(FileSystemOperation::Read, {path_});
    }
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(copy, &size) == 0) {
        ::CloseHandle(copy);
        Fail(FileSystemOperation::Read, {path_});
    }
    return ReadableFile(reinterpret_cast<std::intptr_t>(copy), size.QuadPart, path_);
}

void HeldFile::Close() noexcept {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

std::optional<std::string> FindLinkOthersCouldPlant(const std::string& base, const std::string& folder) {
    const std::optional<std::string> rest = PathBelow(base, folder);
    if (!rest) return std::nullopt;
    std::string at = base;
    for (std::string_view name : PathParts(*rest)) {
        const std::string next = AppendPath(at, name);
        const DWORD attributes = Attributes(next);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
            LinkOthersCouldPlant(at, next)) {
            return next;
        }
        at = next;
    }
    return std::nullopt;
}

bool CanChangeEntriesIn(const std::string& folder) {
    // Rights on Windows come from inherited access lists that only the
    // attempt tells apart: a file of a unique name is made and removed.
    std::random_device random;
    const std::string probe =
        AppendPath(folder, ".vorlimb-probe-" + std::to_string(random()) + std::to_string(random()));
    HANDLE handle =
        ::CreateFileW(win32::LongPath(probe).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(handle);
    return true;
}

bool CanCleanUpFile(const std::string& path, CleanUp how) {
    // Rights to move or delete belong to each file here: the open asks for
    // them, and fails while another program holds the file without letting
    // it be deleted.
    win32::OwnedHandle handle(::CreateFileW(win32::LongPath(path).c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll,
                                            nullptr, OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle.Valid() || ::GetFileInformationByHandle(handle.Get(), &info) == 0) return false;
    // A read-only file can be renamed but not deleted.
    return how == CleanUp::Rename || (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
}

bool RemoveFile(const std::string& path) {
    if (::DeleteFileW(win32::LongPath(path).c_str()) != 0) return true;
    const DWORD error = ::GetLastError();
    if (IsMissing(error)) return false;
    // Windows says "access denied" for a folder; the report should say what it is.
    if (error == ERROR_ACCESS_DENIED && IsDirectory(path)) {
        throw FileSystemError(EISDIR, FileSystemOperation::Delete, {path});
    }
    throw FileSystemError(win32::ErrnoOf(error), FileSystemOperation::Delete, {path});
}

// Whether another program has the file open, so that it can be neither
// moved nor replaced: an open that shares nothing is refused.
bool IsHeldOpen(const std::string& path) {
    win32::OwnedHandle handle(::CreateFileW(win32::LongPath(path).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return !handle.Valid() && ::GetLastError() == ERROR_SHARING_VIOLATION;
}

bool IsOpenForWriting(const std::string& path) {
    win32::OwnedHandle handle(::CreateFileW(win32::LongPath(path).c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
    return !handle.Valid() && ::GetLastError() == ERROR_SHARING_VIOLATION;
}

// A move refused because a file is held says which one; Windows answers
// "access denied" for a held destination.
[[noreturn]] void FailMove(FileSystemOperation operation, const std::string& from, const std::string& to) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
        for (const std::string& path : {to, from}) {
            if (IsHeldOpen(path)) throw FileInUseError(operation, {from, to}, path);
        }
    }
    throw FileSystemError(win32::ErrnoOf(error), operation, {from, to});
}

void MoveNoReplace(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing
    // destination; write-through makes the new name last a power cut.
    if (::MoveFileExW(win32::LongPath(from).c_str(), win32::LongPath(to).c_str(), MOVEFILE_WRITE_THROUGH) == 0) {
        FailMove(FileSystemOperation::Rename, from, to);
    }
}

void MoveReplacing(const std::string& from, const std::string& to) {
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (::MoveFileExW(win32::LongPath(from).c_str(), win32::LongPath(to).c_str(), flags) == 0) {
        FailMove(FileSystemOperation::Replace, from, to);
    }
}

void SyncFileAndFolder(const std::string& path) {
    // Windows cannot flush a folder: its entries are made to last by the
    // write-through moves above.
    // The tool's own file, never one a link leads to.
    win32::OwnedHandle handle(::CreateFileW(win32::LongPath(path).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                            nullptr));
    if (!handle.Valid()) Fail(FileSystemOperation::Sync, {path});
    if (::FlushFileBuffers(handle.Get()) == 0) Fail(FileSystemOperation::Sync, {path});
}

std::optional<ReadableFile> ReadableFile::Open(const std::string& path) {
    HANDLE handle = ::CreateFileW(win32::LongPath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    LARGE_INTEGER size{};
    if (::GetFileType(handle) != FILE_TYPE_DISK || ::GetFileSizeEx(handle, &size) == 0) {
        ::CloseHandle(handle);
        return std::nullopt;
    }
    return ReadableFile(reinterpret_cast<std::intptr_t>(handle), size.QuadPart, path);
}

void ReadableFile::Close() noexcept {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

size_t ReadableFile::ReadAt(std::int64_t offset, char* buffer, size_t count) const {
    size_t done = 0;
    while (done < count) {
        const std::uint64_t at = static_cast<std::uint64_t>(offset) + done;
        OVERLAPPED position{};
        position.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
        position.OffsetHigh = static_cast<DWORD>(at >> 32);
        const size_t left = count - done;
        const DWORD chunk = left > 1u << 30 ? 1u << 30 : static_cast<DWORD>(left);
        DWORD n = 0;
        if (::ReadFile(reinterpret_cast<HANDLE>(handle_), buffer + done, chunk, &n, &position) == 0) {
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            Fail(FileSystemOperation::Read, {path_});
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

std::string CreateTempFile(const std::string& prefix, const std::string& content) {
    std::wstring folder(MAX_PATH + 1, L'\0');
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    if (length == 0 || length > folder.size()) Fail(FileSystemOperation::MakeTempFile, {});
    folder.resize(length);
    const std::string base = win32::Narrow(folder);

    std::random_device seed;
    std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ seed() ^ ::GetCurrentProcessId());
    const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = AppendPath(base, prefix);
        std::uint64_t bits = random();
        for (int i = 0; i < 8; ++i, bits /= 36) path += digits[bits % 36];
        HANDLE handle = ::CreateFileW(win32::LongPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            if (::GetLastError() == ERROR_FILE_EXISTS) continue;
            Fail(FileSystemOperation::MakeTempFile, {base});
        }
        const char* p = content.data();
        size_t left = content.size();
        while (left > 0) {
            const DWORD chunk = left > 1u << 30 ? 1u << 30 : static_cast<DWORD>(left);
            DWORD written = 0;
            if (::WriteFile(handle, p, chunk, &written, nullptr) == 0) {
                const DWORD error = ::GetLastError();
                ::CloseHandle(handle);
                throw FileSystemError(win32::ErrnoOf(error), FileSystemOperation::WriteTempFile, {path});
            }
            p += written;
            left -= written;
        }
        if (::CloseHandle(handle) == 0) Fail(FileSystemOperation::WriteTempFile, {path});
        return path;
    }
    throw FileSystemError(win32::ErrnoOf(ERROR_FILE_EXISTS), FileSystemOperation::MakeTempFile, {base});
}

}  // namespace vorlimb::platform
