// Runs a program as bench/join_day.sh times it, the same way for bare
// ffmpeg and for the tool:
//   child_usage PROGRAM ARG...
// with the program's standard input from /dev/null and its output dropped,
// and prints "wall user sys maxrss_kb minflt status" of that one child
// (seconds, kilobytes; not of this process or the child's own children).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace {

double Now() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double Seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: child_usage PROGRAM ARG...\n");
        return 2;
    }
    const double start = Now();
    pid_t pid = ::fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        int none = ::open("/dev/null", O_RDWR);
        ::dup2(none, 0);
        ::dup2(none, 1);
        ::dup2(none, 2);
        ::execvp(argv[1], argv + 1);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return 2;
    const double wall = Now() - start;
    std::printf("%.6f %.6f %.6f %ld %ld %d\n", wall, Seconds(usage.ru_utime), Seconds(usage.ru_stime), usage.ru_maxrss,
                usage.ru_minflt, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}
