// A test-only stand-in for ffmpeg.exe that holds a join's concat list open
// as the real one does, without sharing its deletion, and waits (a minute at
// most) to be ended: for interrupting the tool during a join. "-version"
// answers at once. Once the list is held, the file that VORLIMB_STANDIN_HELD
// names receives the list's Linux path.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <cwchar>
#include <string>

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr) return 2;
    const wchar_t* list = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"-version") == 0) {
            const char text[] = "ffmpeg version stand-in\r\n";
            DWORD written = 0;
            WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, sizeof text - 1, &written, nullptr);
            return 0;
        }
        if (std::wcscmp(argv[i], L"-i") == 0 && i + 1 < argc) list = argv[i + 1];
    }
    if (list == nullptr) return 0;
    HANDLE held =
        CreateFileW(list, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 1;

    using WineUnixName = char*(CDECL*)(LPCWSTR);
    const auto toUnix = reinterpret_cast<WineUnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    wchar_t full[MAX_PATH * 4];
    const char* marker = std::getenv("VORLIMB_STANDIN_HELD");
    if (toUnix == nullptr || marker == nullptr || GetFullPathNameW(list, MAX_PATH * 4, full, nullptr) == 0) return 1;
    char* unixName = toUnix(full);
    if (unixName == nullptr) return 1;
    const std::string unixList = unixName;
    // Written aside and then named, so that the test never reads half of it.
    const std::string part = std::string(marker) + ".part";
    HANDLE out = CreateFileA(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(out, unixList.data(), static_cast<DWORD>(unixList.size()), &written, nullptr);
    CloseHandle(out);
    MoveFileA(part.c_str(), marker);
    Sleep(60000);
    CloseHandle(held);
    return 1;
}
