#include "platform/interrupt.h"

#include <mutex>

#include "platform/win32_support.h"

namespace vorlimb::platform {
namespace {

std::mutex g_mutex;
std::wstring g_path;  // empty: nothing to remove

// Runs on a thread of its own; FALSE lets the default handler end the tool.
BOOL WINAPI OnInterrupt(DWORD) {
    std::lock_guard lock(g_mutex);
    if (g_path.empty()) return FALSE;
    // ffmpeg holds the list open without sharing its deletion: it must be
    // gone first. What it was writing stays, as after any killed join.
    win32::EndChildren();
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (::DeleteFileW(g_path.c_str()) != 0) break;
        const DWORD error = ::GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) break;
        ::Sleep(10);
    }
    return FALSE;
}

}  // namespace

RemovedOnInterrupt::RemovedOnInterrupt(const std::function<std::string()>& create) {
    static std::once_flag installed;
    std::call_once(installed, [] { ::SetConsoleCtrlHandler(OnInterrupt, TRUE); });
    // The handler waits for the lock, so an interruption meanwhile finds the guard.
    std::lock_guard lock(g_mutex);
    path_ = create();
    g_path = win32::LongPath(path_);
}

RemovedOnInterrupt::~RemovedOnInterrupt() {
    std::lock_guard lock(g_mutex);
    g_path.clear();
}

}  // namespace vorlimb::platform
