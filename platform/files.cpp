#include "platform/files.h"

#include <cstring>
#include <utility>

namespace vorlimb::platform {
namespace {

std::string Report(int error, const std::string& operation, const std::vector<std::string>& paths) {
    std::string report = "文件系统错误（" + operation + "）：" + std::strerror(error);
    for (size_t i = 0; i < paths.size(); ++i) report += (i == 0 ? "：" : " -> ") + paths[i];
    return report;
}

}  // namespace

FileSystemError::FileSystemError(int error, std::string operation, std::vector<std::string> paths)
    : std::system_error(error, std::generic_category()), operation_(std::move(operation)), paths_(std::move(paths)),
      report_(Report(error, operation_, paths_)) {}

std::string FileSystemError::Message() const { return std::strerror(code().value()); }

}  // namespace vorlimb::platform
