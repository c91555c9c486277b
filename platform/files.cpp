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

FileSystemError::FileSystemError(int error, std::string operation, std::vector<std::string> paths)
    : std::system_error(error, std::generic_category()), operation_(std::move(operation)), paths_(std::move(paths)),
      report_(Report(error, operation_, paths_).Joined()) {}

ConsoleText FileSystemError::FullReportText() const { return Report(code().value(), operation_, paths_); }

std::string FileSystemError::Message() const { return std::strerror(code().value()); }

}  // namespace vorlimb::platform
