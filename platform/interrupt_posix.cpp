#include "platform/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace vorlimb::platform {
namespace {

// Read by the handler, so kept in static storage that never moves.
char g_path[4096];
std::atomic<bool> g_armed{false};

void OnInterrupt(int signal) {
    if (g_armed.load()) ::unlink(g_path);
    // The disposition is back to the default (SA_RESETHAND): the signal,
    // pending until this handler returns, ends the tool as before.
    ::raise(signal);
}

void InstallHandlers() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        ::sigaction(signal, nullptr, &current);
        if (current.sa_handler == SIG_IGN) continue;  // e.g. under nohup: stays ignored
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace

RemovedOnInterrupt::RemovedOnInterrupt(const std::string& path) {
    static std::once_flag installed;
    std::call_once(installed, InstallHandlers);
    if (path.size() >= sizeof g_path) return;  // longer than any temporary folder holds
    g_armed.store(false);
    std::memcpy(g_path, path.c_str(), path.size() + 1);
    g_armed.store(true);
}

RemovedOnInterrupt::~RemovedOnInterrupt() { g_armed.store(false); }

}  // namespace vorlimb::platform
