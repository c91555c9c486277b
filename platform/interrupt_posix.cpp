#include "platform/interrupt.h"

#include <pthread.h>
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
        action.sa_flags = static_cast<int>(SA_RESETHAND | SA_RESTART);
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

// Holds the three signals back on this thread, the only one of the tool
// while no join runs, for as long as it lives.
class HeldBack {
public:
    HeldBack() {
        sigset_t set;
        sigemptyset(&set);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
        ::pthread_sigmask(SIG_BLOCK, &set, &before_);
    }
    ~HeldBack() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    HeldBack(const HeldBack&) = delete;
    HeldBack& operator=(const HeldBack&) = delete;

private:
    sigset_t before_;
};

}  // namespace

RemovedOnInterrupt::RemovedOnInterrupt(const std::function<std::string()>& create) {
    static std::once_flag installed;
    std::call_once(installed, InstallHandlers);
    HeldBack held;
    path_ = create();
    if (path_.size() >= sizeof g_path) return;  // longer than any temporary folder holds
    g_armed.store(false);
    std::memcpy(g_path, path_.c_str(), path_.size() + 1);
    g_armed.store(true);
}

RemovedOnInterrupt::~RemovedOnInterrupt() { g_armed.store(false); }

}  // namespace vorlimb::platform
