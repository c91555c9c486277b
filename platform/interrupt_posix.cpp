#include "platform/interrupt.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace vorlimb::platform {
namespace {

// Read by the handler, so kept in static storage that never moves: one
// entry per file a join and its retry have in the temporary folder.
constexpr int kSlots = 4;
char g_path[kSlots][4096];
std::atomic<bool> g_armed[kSlots];
std::atomic<bool> g_taken[kSlots];

void OnInterrupt(int signal) {
    for (int slot = 0; slot < kSlots; ++slot) {
        if (g_armed[slot].load()) ::unlink(g_path[slot]);
    }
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
    if (path_.size() >= sizeof g_path[0]) return;  // longer than any temporary folder holds
    for (int slot = 0; slot < kSlots && slot_ < 0; ++slot) {
        if (!g_taken[slot].exchange(true)) slot_ = slot;
    }
    if (slot_ < 0) return;
    std::memcpy(g_path[slot_], path_.c_str(), path_.size() + 1);
    g_armed[slot_].store(true);
}

RemovedOnInterrupt::~RemovedOnInterrupt() {
    if (slot_ < 0) return;
    g_armed[slot_].store(false);
    g_taken[slot_].store(false);
}

}  // namespace vorlimb::platform
