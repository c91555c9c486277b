#include "platform/process.h"

// What moving a child and reading its output to its end mean on every
// platform; ReadBoth is the platform's own.
namespace vorlimb::platform {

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
