/*
 * Builds the failure reports of the file-system calls, manages the ownership of open handles and
 * probes whether a folder lets files be moved. An error composes its report once, when it is
 * constructed, first as pieces for the console and then as one string. The two handle classes
 * share one rule: a handle has a single owner, and -1 stands for none.
 */
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <tuple>
#include <utility>

#include "platform/path.h"

namespace vorlimb::platform {
namespace {

// There is no default case, so that a compiler can warn when a new operation has no name here; the
// "?" serves only values outside the list.
const char* Name(FileSystemOperation operation) {
    switch (operation) {
        case FileSystemOperation::Sync: return "同步";
        case FileSystemOperation::ReadCurrentFolder: return "读取当前目录";
        case FileSystemOperation::MakeFolder: return "创建文件夹";
        case FileSystemOperation::MakeFile: return "创建文件";
        case FileSystemOperation::Delete: return "删除";
        case FileSystemOperation::Rename: return "重命名";
        case FileSystemOperation::Replace: return "替换";
        case FileSystemOperation::Read: return "读取";
        case FileSystemOperation::MakeTempFile: return "创建临时文件";
        case FileSystemOperation::WriteTempFile: return "写入临时文件";
        case FileSystemOperation::LockFolder: return "锁定文件夹";
        case FileSystemOperation::ReadFolder: return "读取文件夹";
        case FileSystemOperation::LookUp: return "读取文件信息";
        case FileSystemOperation::Write: return "写入";
    }
    return "?";
}

ConsoleText Report(int error, FileSystemOperation operation, const std::vector<std::string>& paths) {
    ConsoleText report = std::string("文件系统错误（") + Name(operation) + "）：" + std::strerror(error);
    // Two paths a and b end the report as "：a -> b"; with no paths it stops after the message.
    // Each is added as a path piece, which keeps its bytes apart from text that gets converted.
    for (size_t i = 0; i < paths.size(); ++i) report += (i == 0 ? "：" : " -> ") + ConsoleText::Path(paths[i]);
    return report;
}

}  // namespace

// report_ is derived from reportText_, which must therefore stay declared before it in the class:
// members are initialized in the order of declaration.
FileSystemError::FileSystemError(int error, FileSystemOperation operation, const std::vector<std::string>& paths)
    : std::system_error(error, std::generic_category()), reportText_(Report(error, operation, paths)),
      report_(reportText_.Concatenated()) {}

// The code is EBUSY whatever error the system gave, so callers can rely on it as well as on the
// type.
FileInUseError::FileInUseError(FileSystemOperation operation, const std::vector<std::string>& paths, std::string held)
    : FileSystemError(EBUSY, operation, paths), held_(std::move(held)) {}

std::string FileSystemError::Message() const { return std::strerror(code().value()); }

bool FolderHasNothingToFlush(const FileSystemError& failure) {
    return failure.code() == std::errc::invalid_argument || failure.code() == std::errc::not_supported ||
           failure.code() == std::errc::operation_not_supported;
}

HeldFile::HeldFile(HeldFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    // Assigning an object to itself must do nothing, as Close() would otherwise drop the very
    // handle to be kept.
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

HeldFile::~HeldFile() { Close(); }

bool CanMoveWithin(const std::string& folder) {
    // A name of its own, so that runs on one folder at once do not meet.
    std::random_device random;
    const std::string probe = AppendPath(folder, ".vorlimb-probe-" + std::to_string(random()));
    const std::string moved = probe + ".moved";
    try {
        CreateOrTruncateFile(probe);
    } catch (const FileSystemError&) {
        // Where no file can be made, the answer is no as well, and no move is tried.
        return false;
    }
    bool movable = true;
    try {
        MoveNoReplace(probe, moved);
    } catch (const FileSystemError&) {
        movable = false;
    }
    try {
        // The probe stands under its second name only if the move succeeded, so the result picks
        // the name to delete. A failed deletion does not change the answer.
        std::ignore = RemoveFile(movable ? moved : probe);  // false: taken away meanwhile
    } catch (const FileSystemError&) {
        // Left behind: an empty file of the tool's, no recording.
    }
    return movable;
}

// Takes over the handle, which the destructor closes.
ReadableFile::ReadableFile(std::intptr_t handle, std::int64_t size, std::string path)
    : handle_(handle), size_(size), path_(std::move(path)) {}

ReadableFile::ReadableFile(ReadableFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(other.size_), path_(std::move(other.path_)) {}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
    if (this != &other) {
        // The file held so far is closed before its handle is overwritten, or it would stay open
        // with no owner.
        Close();
        handle_ = std::exchange(other.handle_, -1);
        size_ = other.size_;
        path_ = std::move(other.path_);
    }
    return *this;
}

ReadableFile::~ReadableFile() { Close(); }

}  // namespace vorlimb::platform
