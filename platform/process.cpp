#include "platform/process.h"

// What reading a child's output to its end means on every platform;
// ReadBoth is the platform's own.
namespace vorlimb::platform {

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
