// Any bytes as one line of ffmpeg's output: the renderer must neither crash
// nor write anything but a result code of 0 to 2 with the text that fits it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "progress/progress_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    std::string plain;
    std::string erased;
    int code = vorlimb::RenderProgress(line, false, plain);
    int again = vorlimb::RenderProgress(line, true, erased);
    if (code < 0 || code > 2 || again != code) __builtin_trap();
    if ((code == 0) != plain.empty()) __builtin_trap();
    if (code == 0 ? !erased.empty() : erased != "\x1b[2K\r" + plain) __builtin_trap();
    if (plain.find('\n') != std::string::npos) __builtin_trap();
    return 0;
}
