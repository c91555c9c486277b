#include "platform/console.h"

#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <string>

#include "platform/path.h"

namespace vorlimb::platform {
namespace {

// Converts the tool's UTF-8 text to the locale's character set. A
// character the set lacks becomes the set's stand-in ("?"), and a byte
// that is no UTF-8 (from a name the tool did not mark as one) is written
// as it stands: a line never falls back to UTF-8 as a whole. When the set
// is unknown, the text stays UTF-8.
class Converter {
public:
    Converter() {
        std::string charset = Console::CharsetFromEnvironment();
        if (Console::IsUtf8Name(charset)) return;
        iconv_t cd = iconv_open((charset + "//TRANSLIT").c_str(), "UTF-8");
        if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open(charset.c_str(), "UTF-8");
        if (cd != reinterpret_cast<iconv_t>(-1)) cd_ = cd;
    }

    void Append(std::string_view text, std::string& out) {
        if (!cd_ || text.empty()) {
            out += text;
            return;
        }
        std::lock_guard lock(mutex_);
        iconv(*cd_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(text.data());
        size_t inLeft = text.size();
        char buffer[1024];
        while (inLeft > 0) {
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            size_t result = iconv(*cd_, &in, &inLeft, &outPtr, &outLeft);
            int error = errno;
            out.append(buffer, sizeof buffer - outLeft);
            if (result != static_cast<size_t>(-1) || error == E2BIG) continue;
            // EILSEQ or EINVAL: a byte that starts no UTF-8 character here.
            out += *in;
            ++in;
            --inLeft;
            iconv(*cd_, nullptr, nullptr, nullptr, nullptr);
        }
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        iconv(*cd_, nullptr, nullptr, &outPtr, &outLeft);
        out.append(buffer, sizeof buffer - outLeft);
    }

private:
    std::optional<iconv_t> cd_;
    std::mutex mutex_;
};

Converter& TheConverter() {
    static Converter converter;
    return converter;
}

void WriteBytes(int fd, const std::string& bytes) {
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

// One write per line, so that lines of two writers never interleave.
void WriteText(int fd, const ConsoleText& text, bool lineEnd) {
    std::string bytes;
    for (const ConsoleText::Piece& piece : text.Pieces()) {
        if (piece.isPath) {
            bytes += piece.bytes;
        } else {
            TheConverter().Append(piece.bytes, bytes);
        }
    }
    if (lineEnd) TheConverter().Append(kLineEnd, bytes);
    WriteBytes(fd, bytes);
}

}  // namespace

void Console::Write(std::string_view text) { WriteText(STDOUT_FILENO, ConsoleText(text), false); }

void Console::WriteLine(const ConsoleText& text) { WriteText(STDOUT_FILENO, text, true); }

void Console::WriteErrorLine(const ConsoleText& text) { WriteText(STDERR_FILENO, text, true); }

}  // namespace vorlimb::platform
