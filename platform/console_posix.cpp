#include "platform/console.h"

#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <mutex>
#include <string>

#include "platform/path.h"

namespace vorlimb::platform {
namespace {

// Converts UTF-8 to the locale's character set; falls back to the UTF-8 text
// when the set is unknown or the text cannot be converted.
class Converter {
public:
    Converter() {
        std::string charset = Console::CharsetFromEnvironment();
        if (Console::IsUtf8Name(charset)) return;
        iconv_t cd = iconv_open(charset.c_str(), "UTF-8");
        if (cd != reinterpret_cast<iconv_t>(-1)) cd_ = cd;
    }

    std::string Convert(std::string_view text) {
        if (!cd_ || text.empty()) return std::string(text);
        std::lock_guard lock(mutex_);
        std::string out(text.size() * 4 + 16, '\0');
        char* in = const_cast<char*>(text.data());
        size_t inLeft = text.size();
        char* outPtr = out.data();
        size_t outLeft = out.size();
        iconv(*cd_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(*cd_, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) ||
            iconv(*cd_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
            return std::string(text);
        }
        out.resize(out.size() - outLeft);
        return out;
    }

private:
    std::optional<iconv_t> cd_;
    std::mutex mutex_;
};

Converter& TheConverter() {
    static Converter converter;
    return converter;
}

void WriteAll(int fd, std::string_view text) {
    std::string bytes = TheConverter().Convert(text);
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // a closed console is not worth ending the run for
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

void Console::Write(std::string_view text) { WriteAll(STDOUT_FILENO, text); }

void Console::WriteLine(std::string_view text) {
    std::string line(text);
    line += kLineEnd;
    WriteAll(STDOUT_FILENO, line);
}

void Console::WriteErrorLine(std::string_view text) {
    std::string line(text);
    line += kLineEnd;
    WriteAll(STDERR_FILENO, line);
}

}  // namespace vorlimb::platform
