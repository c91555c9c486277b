// A test-only Windows program that holds a file open the way another
// program (a player, a backup tool) may: for reading, sharing reading and
// writing but not deletion, so that the file can be neither moved nor
// deleted while it is open.
//   hold_file.exe FILE HELD RELEASE
// opens FILE, creates the file HELD, and waits until a file RELEASE exists
// (two minutes at most). Exit status 0 after holding, 1 when FILE could not
// be opened.
#include <windows.h>

#include <string>

namespace {

std::wstring Wide(const char* text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), n);
    wide.pop_back();
    return wide;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    HANDLE file = CreateFileW(Wide(argv[1]).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(
        CreateFileW(Wide(argv[2]).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    const std::wstring release = Wide(argv[3]);
    for (int waited = 0; waited < 1200 && GetFileAttributesW(release.c_str()) == INVALID_FILE_ATTRIBUTES; ++waited) {
        Sleep(100);
    }
    CloseHandle(file);
    return 0;
}
