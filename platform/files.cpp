#include "platform/files.h"

#include <cstring>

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
      report_(reportText_.Joined()) {}

std::string FileSystemError::Message() const { return std::strerror(code().value()); }

}  // namespace vorlimb::platform
