#include "platform/console.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/path.h"
#include "platform/win32_support.h"

namespace vorlimb::platform {
namespace {

// The code page of a charset name from the environment: "GBK", "CP936",
// "936", "GB18030", "BIG5", "ISO-8859-1"; 0 when unknown.
UINT CodePageOfName(const std::string& charset) {
    std::string name;
    for (char c : charset) {
        if (c != '-' && c != '_') name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (name == "gbk" || name == "gb2312" || name == "euccn") return 936;
    if (name == "gb18030") return 54936;
    if (name == "big5") return 950;
    if (name == "shiftjis" || name == "sjis") return 932;
    if (name == "eucjp") return 20932;
    if (name.rfind("iso8859", 0) == 0 && name.size() > 7) {
        const int part = std::atoi(name.c_str() + 7);
        if (part >= 1 && part <= 15) return static_cast<UINT>(28590 + part);
    }
    const std::string digits = name.rfind("cp", 0) == 0 ? name.substr(2) : name;
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) {
        const int page = std::atoi(digits.c_str());
        if (page > 0 && ::IsValidCodePage(static_cast<UINT>(page))) return static_cast<UINT>(page);
    }
    return 0;
}

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return ::GetConsoleMode(handle, &mode) != 0;
}

// Lets the console take the erase-line sequence of the progress line.
void AllowTerminalSequences(HANDLE handle) {
    DWORD mode = 0;
    if (::GetConsoleMode(handle, &mode) != 0) {
        ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

// The code page text goes out in when the stream is no console: a charset
// the environment names, else UTF-8. 0 means UTF-8.
UINT OutputCodePage() {
    static const std::string charset = Console::CharsetFromEnvironment();
    if (Console::IsUtf8Name(charset)) return 0;
    return CodePageOfName(charset);
}

// These code pages take neither flags nor a "default used" answer.
bool IsSimpleCodePage(UINT page) {
    return page == 54936 || page == CP_UTF7 || (page >= 50220 && page <= 50229) || page == 52936;
}

// One character (one or two UTF-16 units) in the code page; false when the
// page has no mapping for it.
bool AppendConverted(UINT page, const wchar_t* units, int count, std::string& out) {
    const bool simple = IsSimpleCodePage(page);
    BOOL lossy = FALSE;
    const DWORD flags = simple ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL* lossyOut = simple ? nullptr : &lossy;
    const int length = ::WideCharToMultiByte(page, flags, units, count, nullptr, 0, nullptr, lossyOut);
    if (length <= 0 || lossy) return false;
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(length));
    ::WideCharToMultiByte(page, flags, units, count, out.data() + at, length, nullptr, nullptr);
    return true;
}

// Converts UTF-8 to the code page; a character the page lacks becomes "?",
// the rest of the line stays readable.
std::string Convert(UINT page, std::string_view text) {
    if (page == 0 || text.empty()) return std::string(text);
    const std::wstring wide = win32::Widen(text);
    std::string out;
    if (AppendConverted(page, wide.data(), static_cast<int>(wide.size()), out)) return out;
    for (size_t at = 0; at < wide.size();) {
        const bool pair = IS_HIGH_SURROGATE(wide[at]) && at + 1 < wide.size() && IS_LOW_SURROGATE(wide[at + 1]);
        const int count = pair ? 2 : 1;
        if (!AppendConverted(page, wide.data() + at, count, out)) out += '?';
        at += static_cast<size_t>(count);
    }
    return out;
}

// A console takes the text as UTF-16, whatever its code page.
void WriteToConsole(HANDLE handle, std::string_view text) {
    const std::wstring wide = win32::Widen(text);
    size_t at = 0;
    while (at < wide.size()) {
        // Small pieces, never splitting a surrogate pair: old consoles
        // refuse large writes.
        size_t chunk = wide.size() - at < 8192 ? wide.size() - at : 8192;
        if (chunk < wide.size() - at && IS_HIGH_SURROGATE(wide[at + chunk - 1])) --chunk;
        DWORD written = 0;
        // A closed console is not worth ending the run for.
        if (::WriteConsoleW(handle, wide.data() + at, static_cast<DWORD>(chunk), &written, nullptr) == 0 ||
            written == 0) {
            return;
        }
        at += written;
    }
}

// The standard handle is looked up at every write, as the stream may be
// redirected while the tool runs (tests capture it).
void WriteAll(DWORD which, std::string_view text) {
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    if (IsConsole(handle)) {
        AllowTerminalSequences(handle);
        WriteToConsole(handle, text);
        return;
    }
    const std::string bytes = Convert(OutputCodePage(), text);
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const DWORD chunk = left > 1u << 30 ? 1u << 30 : static_cast<DWORD>(left);
        DWORD written = 0;
        // A closed stream is not worth ending the run for.
        if (::WriteFile(handle, p, chunk, &written, nullptr) == 0 || written == 0) return;
        p += written;
        left -= written;
    }
}

}  // namespace

void Console::Write(std::string_view text) { WriteAll(STD_OUTPUT_HANDLE, text); }

// Names are UTF-8 inside the tool here, so a line converts as a whole.
void Console::WriteLine(const ConsoleText& text) {
    std::string line = text.Concatenated();
    line += kLineEnd;
    WriteAll(STD_OUTPUT_HANDLE, line);
}

void Console::WriteErrorLine(const ConsoleText& text) {
    std::string line = text.Concatenated();
    line += kLineEnd;
    WriteAll(STD_ERROR_HANDLE, line);
}

}  // namespace vorlimb::platform
