#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <tuple>

#include "platform/path.h"
#include "platform/posix_support.h"

extern char** environ;

namespace vorlimb::platform {
namespace {

[[noreturn]] void ThrowErrno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

void ClosePipe(std::intptr_t& fd) {
    if (fd >= 0) ::close(static_cast<int>(fd));
    fd = -1;
}

pid_t Pid(std::intptr_t process) { return static_cast<pid_t>(process); }

struct PipeEnds {
    posix::OwnedDescriptor read;
    posix::OwnedDescriptor write;
};

// Both ends are closed on exec: the child gets only what it is given by dup2.
PipeEnds OpenPipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) ThrowErrno(errno, "无法创建管道");
    return {posix::OwnedDescriptor(ends[0]), posix::OwnedDescriptor(ends[1])};
}

constexpr std::string_view kTunables = "GLIBC_TUNABLES=";
constexpr std::string_view kTopPad = "glibc.malloc.top_pad=";
// 16 MiB: with less, a concat join of a thousand short inputs still trims
// and regrows its heap for some of them, and the pad costs no resident
// memory of its own (bench/join_sizes.sh shows the peak beside bare
// ffmpeg's, and beside an explicit mapping threshold, which lets the heap
// of a long list grow as the unset one does).
constexpr std::string_view kKeptTopPad = "16777216";

// This process's environment for the child, with the heap setting merged
// into GLIBC_TUNABLES. A top pad that the user chose already is left alone,
// and so is every other tunable and variable (a preloaded library's
// settings among them).
std::vector<std::string> ChildEnvironment(ChildHeap heap) {
    std::vector<std::string> entries;
    std::string tunables;
    bool tunablesSet = false;
    bool padChosen = false;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        if (heap == ChildHeap::KeepForReuse && text.starts_with(kTunables)) {
            // glibc reads every such entry in turn, a later setting winning,
            // as it reads the one merged entry.
            text.remove_prefix(kTunables.size());
            if (!tunables.empty() && !text.empty()) tunables += ':';
            tunables += text;
            tunablesSet = true;
            continue;
        }
        padChosen = padChosen || text.starts_with("MALLOC_TOP_PAD_=");
        entries.emplace_back(text);
    }
    if (heap == ChildHeap::Default) return entries;

    padChosen = padChosen || (":" + tunables).find(":" + std::string(kTopPad)) != std::string::npos;
    if (!padChosen) {
        if (!tunables.empty()) tunables += ':';
        tunables += std::string(kTopPad) + std::string(kKeptTopPad);
    }
    if (tunablesSet || !padChosen) entries.push_back(std::string(kTunables) + tunables);
    return entries;
}

}  // namespace

std::string OwnExecutableFolder() {
    std::array<char, PATH_MAX> buffer{};
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return "";
    std::string path(buffer.data(), static_cast<size_t>(n));
    return path.find('/') == std::string::npos ? "" : ParentFolder(path);
}

std::vector<std::string> lookup::SearchFolders() {
    const char* value = std::getenv("PATH");
    const std::string path = value != nullptr ? value : "/usr/local/bin:/usr/bin:/bin";
    std::vector<std::string> folders;
    size_t start = 0;
    while (start <= path.size()) {
        size_t colon = path.find(':', start);
        if (colon == std::string::npos) colon = path.size();
        std::string folder = path.substr(start, colon - start);
        folders.push_back(folder.empty() ? "." : folder);  // an empty entry is the current directory
        start = colon + 1;
    }
    return folders;
}

bool lookup::IsProgramFile(const std::string& path, bool onSearchPath) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
           (!onSearchPath || ::access(path.c_str(), X_OK) == 0);
}

ChildProcess ChildProcess::Start(const std::string& path, const std::vector<std::string>& args, ChildHeap heap,
                                 std::intptr_t inherited) {
    PipeEnds out = OpenPipe();
    PipeEnds err = OpenPipe();

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment = ChildEnvironment(heap);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    // The child reports a failed exec through this pipe; a successful exec
    // closes it unseen.
    PipeEnds exec = OpenPipe();

    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        // A transcoder that outlives a killed tool would go on writing a
        // working file that the next run is about to reuse.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        // The tool ignores SIGPIPE for itself; the child gets the default back.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &dfl, nullptr);
        if (inherited >= 0 && ::fcntl(static_cast<int>(inherited), F_SETFD, 0) != 0) {
            int error = errno;
            std::ignore = ::write(exec.write.Get(), &error, sizeof error);
            ::_exit(127);
        }
        if (::dup2(out.write.Get(), STDOUT_FILENO) >= 0 && ::dup2(err.write.Get(), STDERR_FILENO) >= 0) {
            ::execve(path.c_str(), argv.data(), envp.data());
        }
        int error = errno;
        std::ignore = ::write(exec.write.Get(), &error, sizeof error);  // nothing is left to tell a failure to
        ::_exit(127);
    }
    int error = pid < 0 ? errno : 0;
    exec.write.Reset();
    out.write.Reset();
    err.write.Reset();
    if (pid > 0) {
        ssize_t n;
        while ((n = ::read(exec.read.Get(), &error, sizeof error)) < 0 && errno == EINTR) {
        }
        if (n != static_cast<ssize_t>(sizeof error)) error = 0;
        if (error != 0) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    exec.read.Reset();
    if (error != 0) ThrowErrno(error, "无法启动 " + path);
    return ChildProcess(pid, out.read.Release(), err.read.Release());
}

ChildProcess::~ChildProcess() {
    ClosePipe(out_);
    ClosePipe(err_);
    if (process_ > 0 && !waited_) {
        // Only reached when the caller gave up on the child: do not leave it behind.
        ::kill(Pid(process_), SIGKILL);
        int status = 0;
        while (::waitpid(Pid(process_), &status, 0) < 0 && errno == EINTR) {
        }
    }
}

size_t ChildProcess::Read(Stream stream, char* buffer, size_t size) {
    int fd = static_cast<int>(Pipe(stream));
    if (fd < 0) return 0;
    for (;;) {
        ssize_t n = ::read(fd, buffer, size);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) ThrowErrno(errno, "读取转码程序输出失败");
    }
}

void ChildProcess::ReadBoth(const ChunkSink& keep) {
    std::array<char, 4096> buffer{};
    std::array<pollfd, 2> fds{pollfd{static_cast<int>(out_), POLLIN, 0}, pollfd{static_cast<int>(err_), POLLIN, 0}};
    int open = 2;
    for (pollfd& p : fds) {
        if (p.fd < 0) --open;
    }
    while (open > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            ThrowErrno(errno, "读取转码程序输出失败");
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            pollfd& p = fds[i];
            if (p.fd < 0 || p.revents == 0) continue;
            ssize_t n = ::read(p.fd, buffer.data(), buffer.size());
            if (n > 0) keep(i, buffer.data(), static_cast<size_t>(n));
            if (n > 0 || (n < 0 && errno == EINTR)) continue;
            p.fd = -1;  // end of stream, or a read error: stop reading it
            --open;
        }
    }
}

void ChildProcess::CloseStream(Stream stream) { ClosePipe(Pipe(stream)); }

void ChildProcess::Kill() {
    if (process_ > 0 && !waited_) ::kill(Pid(process_), SIGKILL);
}

int ChildProcess::Wait() {
    int status = 0;
    for (;;) {
        pid_t r = ::waitpid(Pid(process_), &status, 0);
        if (r == Pid(process_)) break;
        if (r < 0 && errno == EINTR) continue;
        ThrowErrno(errno, "等待转码程序结束失败");
    }
    waited_ = true;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace vorlimb::platform
