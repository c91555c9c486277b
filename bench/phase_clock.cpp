// Loaded into vorlimb with LD_PRELOAD by bench/join_day.sh: the clock of a
// run's phases, so that the tool's own work can be told from its ffmpeg's.
// It notes when each child is started and waited for (with the child's own
// usage from wait4), and the time spent in fsync, and at the end of the run
// appends one line to the file VORLIMB_PHASES names:
//   startup check before join after flushes between cleanup join_user
//   join_sys join_maxrss_kb join_minflt own_cpu
// (seconds, but for maxrss and minflt): from the start to the first child, the
// presence check, from its end to the join's start (with the flush of a
// folder made for the output), the join, from its end to the first flush
// after it, the time in the flushes after it, the rest between the first
// and the last of those, from the last flush to the end. Children after the second
// are joins too (a second join, another group) and are added to "join".
// own_cpu is the processor time of the thread that does the tool's own
// work (the main thread, at the exit), which the machine's load does not
// stretch as it stretches the walls.
// The children do not inherit it: LD_PRELOAD is taken out of the
// environment at the start.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool active = false;
double started = 0;
double firstFork = -1;
double checkEnd = -1;
double joinStart = -1;
double joinEnd = -1;
double joinSeconds = 0;
double firstFlush = -1;
double lastFlushEnd = -1;
double flushSeconds = 0;
double joinUser = 0;
double joinSys = 0;
long joinMaxRss = 0;
long joinMinflt = 0;
int children = 0;
pid_t joinChild = -1;
double forkedAt = 0;

double Now() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double Seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6; }

__attribute__((constructor)) void Begin() {
    active = std::strcmp(program_invocation_short_name, "vorlimb") == 0 && std::getenv("VORLIMB_PHASES") != nullptr;
    if (active) ::unsetenv("LD_PRELOAD");
    started = Now();
}

__attribute__((destructor)) void End() {
    if (!active) return;
    const double end = Now();
    const double afterJoin = firstFlush >= 0 ? firstFlush - joinEnd : end - joinEnd;
    const double between = firstFlush >= 0 ? lastFlushEnd - firstFlush - flushSeconds : 0;
    const double cleanup = lastFlushEnd >= 0 ? end - lastFlushEnd : 0;
    rusage self{};
    ::getrusage(RUSAGE_THREAD, &self);
    FILE* out = std::fopen(std::getenv("VORLIMB_PHASES"), "a");
    if (out == nullptr) return;
    std::fprintf(out, "%.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f %ld %ld %.6f\n", firstFork - started,
                 checkEnd - firstFork, joinStart - checkEnd, joinSeconds, afterJoin, flushSeconds, between, cleanup,
                 joinUser, joinSys, joinMaxRss, joinMinflt, Seconds(self.ru_utime) + Seconds(self.ru_stime));
    std::fclose(out);
}

}  // namespace

extern "C" pid_t fork() {
    using Fork = pid_t (*)();
    static Fork real = reinterpret_cast<Fork>(::dlsym(RTLD_NEXT, "fork"));
    const double at = Now();
    pid_t pid = real();
    if (pid > 0 && active) {
        if (++children == 1) {
            firstFork = at;
        } else {
            if (children == 2) joinStart = at;
            joinChild = pid;
            forkedAt = at;
        }
    }
    return pid;
}

extern "C" pid_t waitpid(pid_t pid, int* status, int options) {
    rusage usage{};
    pid_t result = ::wait4(pid, status, options, &usage);
    if (result > 0 && active) {
        const double at = Now();
        if (children == 1) {
            checkEnd = at;
        } else if (result == joinChild) {
            joinEnd = at;
            joinSeconds += at - forkedAt;
            joinUser += Seconds(usage.ru_utime);
            joinSys += Seconds(usage.ru_stime);
            if (usage.ru_maxrss > joinMaxRss) joinMaxRss = usage.ru_maxrss;
            joinMinflt += usage.ru_minflt;
        }
    }
    return result;
}

extern "C" int fsync(int fd) {
    using Fsync = int (*)(int);
    static Fsync real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    const double at = Now();
    int result = real(fd);
    if (active && joinEnd >= 0) {
        const double done = Now();
        if (firstFlush < 0) firstFlush = at;
        lastFlushEnd = done;
        flushSeconds += done - at;
    }
    return result;
}
