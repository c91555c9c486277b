#include "platform/process.h"

#include "platform/path.h"

// What the program lookup, moving a child and reading its output to its end
// mean on every platform; the lookup's questions and ReadBoth are the
// platform's own.
namespace vorlimb::platform {

std::optional<std::string> FindProgram(const std::string& name) {
    const std::string own = OwnExecutableFolder();
    if (!own.empty() && lookup::IsProgramFile(AppendPath(own, name), false)) return AppendPath(own, name);
    const std::string here = AppendPath(".", name);
    if (lookup::IsProgramFile(here, false)) return here;
    for (const std::string& folder : lookup::SearchFolders()) {
        std::string candidate = AppendPath(folder, name);
        if (lookup::IsProgramFile(candidate, true)) return candidate;
    }
    return std::nullopt;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : process_(other.process_), out_(other.out_), err_(other.err_), waited_(other.waited_) {
    other.process_ = -1;
    other.out_ = -1;
    other.err_ = -1;
    other.waited_ = true;
}

void ChildProcess::DiscardOutput() {
    ReadBoth([](size_t, const char*, size_t) {});
}

ChildProcess::Output ChildProcess::ReadOutputToEnd() {
    Output output;
    ReadBoth([&output](size_t stream, const char* bytes, size_t size) {
        (stream == 0 ? output.out : output.err).append(bytes, size);
    });
    return output;
}

}  // namespace vorlimb::platform
