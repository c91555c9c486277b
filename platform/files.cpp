#include "platform/files.h"

#include <cstring>
#include <utility>

namespace vorlimb::platform {
namespace {

ConsoleText Report(int error, const std::string& operation, const std::vector<std::string>& paths) {
    ConsoleText report = "文件系统错误（" + operation + "）：" + std::strerror(error);
    for (size_t i = 0; i < paths.size(); ++i) report += (i == 0 ? "：" : " -> ") + ConsoleText::Path(paths[i]);
    return report;
}

}  // namespace

FileSystemError::FileSystemError(int error, const std::string& operation, const std::vector<std::string>& paths)
    : std::system_error(error, std::generic_category()), reportText_(Report(error, operation, paths)),
      report_(reportText_.Concatenated()) {}

std::string FileSystemError::Message() const { return std::strerror(code().value()); }

ReadableFile::ReadableFile(std::intptr_t handle, std::int64_t size, std::string path)
    : handle_(handle), size_(size), path_(std::move(path)) {}

ReadableFile::ReadableFile(ReadableFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(other.size_), path_(std::move(other.path_)) {}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, -1);
        size_ = other.size_;
        path_ = std::move(other.path_);
    }
    return *this;
}

ReadableFile::~ReadableFile() { Close(); }

}  // namespace vorlimb::platform
