#include "platform/interrupt.h"

#include <mutex>

#include "platform/win32_support.h"

namespace vorlimb::platform {
namespace {

std::mutex g_mutex;
// One entry per file a join and its retry have in the temporary folder;
// empty: nothing to remove.
constexpr int kSlots = 4;
std::wstring g_path[kSlots];

// Runs on a thread of its own; FALSE lets the default handler end the tool.
BOOL WINAPI OnInterrupt(DWORD) {
    std::lock_guard lock(g_mutex);
    bool any = false;
    for (const std::wstring& path : g_path) any = any || !path.empty();
    if (!any) return FALSE;
    // ffmpeg holds the list open without sharing its deletion: it must be
    // gone first. What it was writing stays, as after any killed join.
    win32::EndChildren();
    for (const std::wstring& path : g_path) {
        for (int attempt = 0; !path.empty() && attempt < 200; ++attempt) {
            if (::DeleteFileW(path.c_str()) != 0) break;
            const DWORD error = ::GetLastError();
            if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) break;
            ::Sleep(10);
        }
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
    for (int slot = 0; slot < kSlots && slot_ < 0; ++slot) {
        if (g_path[slot].empty()) slot_ = slot;
    }
    if (slot_ >= 0) g_path[slot_] = win32::LongPath(path_);
}

RemovedOnInterrupt::~RemovedOnInterrupt() {
    std::lock_guard lock(g_mutex);
    if (slot_ >= 0) g_path[slot_].clear();
}

}  // namespace vorlimb::platform
