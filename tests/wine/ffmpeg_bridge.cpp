// A test-only ffmpeg.exe for running vorlimb.exe under Wine with the real
// Linux ffmpeg. It is never installed or shipped.
//
// Inside Wine a Linux program started with CreateProcessW does not get the
// Windows pipe handles as its standard streams, and its process handle
// signals at once with exit status 0 while it still runs. So the bridge
// maps the Windows paths it is given (in its arguments and in the concat
// list) to Linux paths, runs /usr/bin/ffmpeg through /bin/sh with both
// streams and the exit status sent to files, copies the growing files to its
// own standard output and error until the status appears, and exits with it.
//
// VORLIMB_BRIDGE_RECORD, when set, names a Windows folder that receives for
// call N the command line as received (N.cmd, UTF-8) and a byte-exact copy
// of the concat list it was given (N.list), for tests to check.
#include <windows.h>
#include <shellapi.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

namespace {

std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string Narrow(const std::wstring& wide) {
    if (wide.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
    return text;
}

[[noreturn]] void Fail(const std::string& what) {
    std::string line = "ffmpeg bridge: " + what + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    ExitProcess(127);
}

bool ReadWhole(const std::wstring& path, std::string& content) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    content.clear();
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) content.append(buffer, n);
    CloseHandle(file);
    return true;
}

bool WriteWhole(const std::wstring& path, const std::string& content, DWORD disposition) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
              written == content.size();
    CloseHandle(file);
    return ok;
}

// Wine's own mapping from a Windows path to the Linux file it stands for.
std::string UnixPath(const std::string& windowsPath) {
    using WineUnixName = char*(CDECL*)(LPCWSTR);
    static const auto toUnix = reinterpret_cast<WineUnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (toUnix == nullptr) Fail("not running under Wine");
    std::wstring wide = Wide(windowsPath);
    if (wide.rfind(L"\\\\?\\", 0) == 0) wide.erase(0, 4);
    // 32767, not 32768: Wine's answer for "E:name" is garbage when the
    // buffer's size in bytes does not fit 16 bits.
    wchar_t full[32767];
    DWORD n = GetFullPathNameW(wide.c_str(), 32767, full, nullptr);
    if (n == 0 || n >= 32767) Fail("cannot make absolute: " + windowsPath);
    char* unixName = toUnix(full);
    if (unixName == nullptr) Fail("no Linux path for " + windowsPath);
    std::string result = unixName;
    HeapFree(GetProcessHeap(), 0, unixName);
    return result;
}

// Each Linux path handed to ffmpeg with the Windows text it stands for, so
// that ffmpeg's messages name files as ffmpeg.exe on Windows would.
std::vector<std::pair<std::string, std::string>> g_shownAs;

std::string MapPath(const std::string& windowsPath) {
    std::string unixPath = UnixPath(windowsPath);
    g_shownAs.emplace_back(unixPath, windowsPath);
    return unixPath;
}

std::string ShowWindowsPaths(std::string text) {
    for (const auto& [unixPath, windowsPath] : g_shownAs) {
        for (size_t at = 0; (at = text.find(unixPath, at)) != std::string::npos; at += windowsPath.size()) {
            text.replace(at, unixPath.size(), windowsPath);
        }
    }
    return text;
}

// Whether an argument names a file the Windows way: a drive letter (also
// "E:name", below drive E's current folder), a UNC or long-path prefix, or
// a backslash anywhere (no ffmpeg option or value that vorlimb passes has
// one).
bool IsWindowsPath(const std::string& arg) {
    if (arg.size() >= 3 && std::isalpha(static_cast<unsigned char>(arg[0])) && arg[1] == ':') return true;
    return arg.find('\\') != std::string::npos;
}

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The path of a concat list line "file '...'" with ffmpeg's quoting undone:
// text in single quotes is literal, outside them a backslash escapes the
// next character.
bool ListLinePath(const std::string& line, std::string& path) {
    if (line.rfind("file ", 0) != 0) return false;
    path.clear();
    bool quoted = false;
    for (size_t i = 5; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '\'') quoted = false;
            else path += c;
        } else if (c == '\'') {
            quoted = true;
        } else if (c == '\\' && i + 1 < line.size()) {
            path += line[++i];
        } else {
            path += c;
        }
    }
    return true;
}

// The concat list with its Windows paths mapped and Linux line ends.
std::string TranslateList(const std::string& list) {
    std::string result;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find('\n', start);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string path;
        if (ListLinePath(line, path)) line = "file " + ShellQuote(MapPath(path));
        result += line + "\n";
        start = end + 1;
    }
    return result;
}

// The next free number under the record folder, taken by creating N.cmd.
void Record(const std::wstring& folder, const std::string& commandLine, const std::string* list) {
    for (int n = 1; n < 100000; ++n) {
        std::wstring base = folder + L"\\" + std::to_wstring(n);
        if (!WriteWhole(base + L".cmd", commandLine, CREATE_NEW)) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            Fail("cannot record the call in " + Narrow(folder));
        }
        if (list != nullptr && !WriteWhole(base + L".list", *list, CREATE_NEW)) Fail("cannot record the list");
        return;
    }
}

// Copies what has been added to `file` since the last call to `sink`, whole
// lines at a time (ended by CR or LF), with the Linux paths shown as the
// Windows ones they stand for.
struct Tail {
    std::wstring path;
    HANDLE sink;
    HANDLE file = INVALID_HANDLE_VALUE;
    std::string pending{};

    void Pump() {
        if (file == INVALID_HANDLE_VALUE) {
            file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE) return;
        }
        char buffer[65536];
        DWORD n = 0;
        while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) pending.append(buffer, n);
        size_t end = pending.find_last_of("\r\n");
        if (end == std::string::npos) return;
        Send(ShowWindowsPaths(pending.substr(0, end + 1)));
        pending.erase(0, end + 1);
    }
    void Finish() {
        Pump();
        Send(ShowWindowsPaths(pending));
        pending.clear();
    }
    void Send(const std::string& text) const {
        DWORD written = 0;
        // A reader that went away is no reason to stop ffmpeg's output.
        std::ignore = WriteFile(sink, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    ~Tail() {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
};

}  // namespace

int main() {
    const wchar_t* commandLine = GetCommandLineW();
    int argc = 0;
    wchar_t** argvWide = CommandLineToArgvW(commandLine, &argc);
    if (argvWide == nullptr) Fail("cannot split the command line");
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(Narrow(argvWide[i]));
    LocalFree(argvWide);

    // A private folder for the script, the translated list and the results.
    wchar_t temp[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, temp) == 0) Fail("no temporary folder");
    std::wstring work = std::wstring(temp) + L"vorlimb-bridge-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(GetTickCount64());
    if (!CreateDirectoryW(work.c_str(), nullptr)) Fail("cannot create " + Narrow(work));

    std::string originalList;
    bool haveList = false;
    std::string script = "exec </dev/null\n" + ShellQuote("/usr/bin/ffmpeg");
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (i > 0 && args[i - 1] == "-i" && i >= 3 && args[i - 3] == "-f" && args[i - 2] == "concat") {
            if (!ReadWhole(Wide(arg), originalList)) Fail("cannot read the list " + arg);
            haveList = true;
            std::wstring copy = work + L"\\list.txt";
            if (!WriteWhole(copy, TranslateList(originalList), CREATE_NEW)) Fail("cannot write the list copy");
            arg = UnixPath(Narrow(copy));
            g_shownAs.emplace_back(arg, args[i]);
        } else if (IsWindowsPath(arg)) {
            arg = MapPath(arg);
        }
        script += " " + ShellQuote(arg);
    }
    std::string unixWork = UnixPath(Narrow(work));
    script += " >" + ShellQuote(unixWork + "/out") + " 2>" + ShellQuote(unixWork + "/err") + "\n" + "echo $? >" +
              ShellQuote(unixWork + "/status.part") + "\n" + "mv " + ShellQuote(unixWork + "/status.part") + " " +
              ShellQuote(unixWork + "/status") + "\n";
    if (!WriteWhole(work + L"\\run.sh", script, CREATE_NEW)) Fail("cannot write the script");

    if (const char* record = std::getenv("VORLIMB_BRIDGE_RECORD"); record != nullptr && *record != '\0') {
        Record(Wide(record), Narrow(commandLine), haveList ? &originalList : nullptr);
    }

    // Wine splits this command line by the Windows rules; the folder holds
    // no quote or backslash.
    std::wstring shell = L"/bin/sh \"" + Wide(unixWork + "/run.sh") + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, shell.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &process)) {
        Fail("cannot start /bin/sh");
    }
    // The handle says nothing about the Linux program; the status file does.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    int status = 127;
    {
        Tail out{work + L"\\out", GetStdHandle(STD_OUTPUT_HANDLE)};
        Tail err{work + L"\\err", GetStdHandle(STD_ERROR_HANDLE)};
        std::string statusText;
        for (;;) {
            bool done = ReadWhole(work + L"\\status", statusText);
            if (done) break;
            out.Pump();
            err.Pump();
            Sleep(5);
        }
        out.Finish();
        err.Finish();
        status = std::atoi(statusText.c_str());
    }
    for (const wchar_t* name : {L"out", L"err", L"status", L"run.sh", L"list.txt"}) {
        DeleteFileW((work + L"\\" + name).c_str());
    }
    RemoveDirectoryW(work.c_str());
    return status;
}
