/*
 * Runs programs as child processes and builds on that the rest of what tests need on Linux: the
 * tool itself, segments made by ffmpeg, answers from ffprobe and runs without root's rights.
 * RunProgram is the centre: it forks, feeds and drains the pipes, kills the child at a deadline
 * and turns its end into a status. RunTool adds a temporary folder shared by the runs of this test
 * process, and PreloadIntoTool has to change the options before they are passed to it. Lock
 * waiters are found by polling /proc/locks. Setup that fails throws, while probes and waits report
 * failure in their result.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace vorlimb::testing {
namespace {

constexpr uid_t kTestUser = 65534;   // nobody
constexpr gid_t kTestGroup = 65534;  // nogroup

void Fail(const std::string& what) { throw std::runtime_error(what); }

// The temporary folder of the tools a test starts, unless the test names
// one: this test process's own, removed when it ends, so that a tool killed
// mid-join, or stopped with its list kept, leaves nothing in /tmp. Anyone
// may write in it, as in /tmp, for runs without root's rights.
const std::string& ToolTemporaryFolder() {
    // A static local: the folder is made at the first call and removed when this process exits
    // normally.
    static const struct Folder {
        Folder() {
            const char* tmp = std::getenv("TMPDIR");
            // An empty TMPDIR counts as unset. mkdtemp writes the final name over the six X in
            // place, hence the writable data() below.
            path = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/vorlimb-tool-tmp-XXXXXX";
            if (::mkdtemp(path.data()) == nullptr) Fail("mkdtemp failed");
            ::chmod(path.c_str(), 01777);
        }
        ~Folder() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
        std::string path;
    } folder;
    return folder.path;
}

}  // namespace

void TempDir::GiveToTestUser() const {
    if (::geteuid() != 0) return;  // the tree is the unprivileged user's already
    ::chown(path_.c_str(), kTestUser, kTestGroup);
    // The walk does not enter linked folders and lchown changes a link itself, so nothing outside
    // the tree gets a new owner.
    for (const auto& entry : fs::recursive_directory_iterator(path_)) {
        ::lchown(entry.path().c_str(), kTestUser, kTestGroup);
    }
}

TempDir::TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/vorlimb-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Give back rights a test may have taken away, then remove everything.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // The rights return before the increment opens the folder, so one left at 0000 can still
        // be entered. is_directory and chmod both follow links; without the is_symlink check a
        // link could change a folder outside the tree.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0755);
    }
    fs::remove_all(path_, ignored);
}

void SetEnvironment(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void UnsetEnvironment(const std::string& name) { ::unsetenv(name.c_str()); }

// Standard output and error are read together while input is written, since a child that fills one
// pipe while this side waits on another would stall both. The call returns after both outputs have
// closed, the watcher has ended and the child has been waited for.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
    int inPipe[2], outPipe[2], errPipe[2];
    // Close-on-exec keeps the child from inheriting the spare pipe ends; holding the write end of
    // its own input, it would never see the end of it. The copies that dup2 makes on 0, 1 and 2 do
    // not carry the flag.
    if (::pipe2(inPipe, O_CLOEXEC) || ::pipe2(outPipe, O_CLOEXEC) || ::pipe2(errPipe, O_CLOEXEC)) Fail("pipe");

    std::vector<std::string> argvText;
    // Without root there are no rights to drop, so the program then runs as the present user.
    // setpriv replaces itself with the program, so pid still names the program for kill and
    // whileRunning.
    if (options.asTestUser && ::geteuid() == 0) {
        argvText = {"/usr/bin/setpriv", "--reuid=" + std::to_string(kTestUser), "--regid=" + std::to_string(kTestGroup),
                    "--clear-groups", "--"};
    }
    argvText.push_back(program);
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into argvText, which must not change from here until execv.
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid < 0) Fail("fork");
    // The child leaves through _exit, not exit: exit would run this process's static destructors
    // too, and with them delete the tools' temporary folder. Status 126 stands for a working
    // folder that could not be entered and 127 for a program that could not be started.
    if (pid == 0) {
        ::dup2(inPipe[0], 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
        for (const auto& [name, value] : options.env) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    std::thread watcher;
    // Started after the fork and run beside the loop below, so that output is still drained while
    // the callback waits for something the child does.
    if (options.whileRunning) watcher = std::thread(options.whileRunning, static_cast<int>(pid));

    RunResult result;
    size_t written = 0;
    int inFd = inPipe[1];
    // With nothing to send, the child finds the end of its input at once. poll skips an entry
    // whose descriptor is -1, which is how closed pipes are marked below as well.
    if (options.stdinText.empty()) {
        ::close(inFd);
        inFd = -1;
    }
    std::vector<pollfd> fds{{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
    // killAfterMilliseconds takes the place of the timeout when set: 300 with the default of 120 s
    // gives a deadline after 300 ms. Both end in the same SIGKILL.
    auto deadline = std::chrono::steady_clock::now() + (options.killAfterMilliseconds > 0
                                                            ? std::chrono::milliseconds(options.killAfterMilliseconds)
                                                            : std::chrono::milliseconds(options.timeoutSeconds * 1000));
    bool killed = false;
    // The end is judged by the outputs and not by the child's exit, so what is still in the pipes
    // after its death is collected, as is output from a process that inherited them.
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        int waitMs = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        // Past the deadline the child is killed once, and the loop goes on in steps of a second
        // until the pipes run dry.
        if (waitMs <= 0) {
            if (!killed) ::kill(pid, SIGKILL);
            killed = true;
            waitMs = 1000;
        }
        if (::poll(fds.data(), fds.size(), waitMs) < 0) continue;
        char buffer[65536];
        for (std::size_t i = 0; i < 2; ++i) {
            // revents is also nonzero on a hang-up without data; read then returns 0 and the pipe
            // is closed below.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            ssize_t n = ::write(fds[2].fd, options.stdinText.data() + written, options.stdinText.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            // Closing after the last byte is what tells the child that its input is complete. A
            // pipe may take less than was offered, so written remembers where to go on.
            if (n <= 0 || written == options.stdinText.size()) {
                ::close(fds[2].fd);
                fds[2].fd = -1;
            }
        }
    }
    // Still open when the child closed its outputs before taking all of its input.
    if (fds[2].fd >= 0) ::close(fds[2].fd);
    int status = 0;
    // Before the wait: until then the id cannot name another process.
    if (watcher.joinable()) watcher.join();
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that exits with 3 gives 3; one killed at the deadline by SIGKILL, signal 9, gives
    // 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

namespace {

// Whether /proc/locks shows, within `seconds`, a line on the file at `path`
// that `matches` accepts.
template <typename Matches>
bool WaitForLockLine(const std::string& path, int seconds, Matches matches) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    // The colon and the space keep one number from matching inside another: ":954276 " is not
    // found in "fe:00:10954276 0 EOF". The device is not compared.
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        std::istringstream locks(ReadFile("/proc/locks"));
        for (std::string line; std::getline(locks, line);) {
            if (matches(line) && line.find(inode) != std::string::npos) return true;
        }
        // Checked after a full look at the table, so a timeout of 0 still examines it once.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

bool WaitForLockWaiter(const std::string& path, int seconds) {
    // A waiter's line: "1: -> FLOCK  ADVISORY  WRITE 8198 fe:00:10954276 0 EOF"
    // (OFDLCK for a record lock).
    return WaitForLockLine(path, seconds, [](const std::string& line) {
        return line.find("-> FLOCK") != std::string::npos || line.find("-> OFDLCK") != std::string::npos;
    });
}

bool WaitForFlockHolder(const std::string& path, int seconds) {
    return WaitForLockLine(path, seconds, [](const std::string& line) {
        // A waiter's line names FLOCK as well, so lines with the arrow have to be left out.
        return line.find("->") == std::string::npos && line.find("FLOCK") != std::string::npos;
    });
}

RunResult RunTool(const std::vector<std::string>& args, const RunOptions& options) {
    RunOptions withTemporaryFolder = options;
    // try_emplace leaves an entry for TMPDIR that the test made, including one that unsets it. The
    // shared folder is created in either case, as the argument is evaluated first.
    withTemporaryFolder.env.try_emplace("TMPDIR", ToolTemporaryFolder());
    return RunProgram(VORLIMB_BINARY, args, withTemporaryFolder);
}

void WriteScript(const std::string& path, const std::string& body, bool executable) {
    // The stream closes at the end of this statement. That matters because Linux refuses to
    // execute a file that is still open for writing.
    std::ofstream(path, std::ios::binary) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), executable ? 0755 : 0644);
}

std::string SystemPath() { return "/usr/local/bin:/usr/bin:/bin"; }

void PreloadIntoTool(RunOptions& options, const std::vector<std::string>& libraries) {
    std::string preload;
    for (const std::string& library : libraries) preload += (preload.empty() ? "" : ":") + library;
    if (preload.empty()) return;
    // Replaces an LD_PRELOAD already in the options, so libraries that belong together must come
    // in one call.
    options.env["LD_PRELOAD"] = preload;
    // A sanitized tool would refuse a library loaded before its runtime.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Built from this process's own value, so its other sanitizer settings reach the tool:
    // "detect_leaks=0" becomes "detect_leaks=0:verify_asan_link_order=0". A value the test put in
    // the options is overwritten.
    options.env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
}

void MakeSegment(const std::string& path, const SegmentOptions& o) {
    fs::create_directories(fs::path(path).parent_path());
    std::string seconds = std::to_string(o.seconds);
    // The first option of a lavfi source follows "=" and later ones ":". So "testsrc" becomes
    // "testsrc=size=160x120:rate=10..." and "color=c=red" becomes
    // "color=c=red:size=160x120:rate=10...".
    std::vector<std::string> args{"-nostdin",
                                  "-hide_banner",
                                  "-loglevel",
                                  "error",
                                  "-y",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  o.video + (o.video.find('=') == std::string::npos ? "=" : ":") + "size=" + o.size +
                                      ":rate=" + std::to_string(o.rate) + ":duration=" + seconds};
    if (!o.audioCodec.empty()) {
        args.insert(args.end(),
                    {"-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=" + std::to_string(o.sampleRate) + ":duration=" + seconds});
    }
    // From here on the options follow the inputs and so apply to the output. A -g equal to the
    // rate puts key pictures at most a second apart: 10 pictures at a rate of 10.
    args.insert(args.end(),
                {"-c:v", o.videoCodec, "-preset", "ultrafast", "-g", std::to_string(o.rate), "-pix_fmt", "yuv420p"});
    if (o.videoCodec == "libx265") args.insert(args.end(), {"-x265-params", "log-level=error"});
    if (!o.movflags.empty()) args.insert(args.end(), {"-movflags", o.movflags});
    if (!o.audioCodec.empty()) args.insert(args.end(), {"-c:a", o.audioCodec});
    if (o.videoTimescale > 0) args.insert(args.end(), {"-video_track_timescale", std::to_string(o.videoTimescale)});
    // The format is named outright, so the extension in path does not decide it.
    args.insert(args.end(), {"-f", o.format, path});
    RunResult r = RunProgram("/usr/bin/ffmpeg", args);
    if (r.status != 0) Fail("ffmpeg could not make " + path + ": " + r.err);
    Backdate(path);
}

// Unlike MakeSegment, this does not create the parent folder; it must exist already.
void MakeCameraSegment(const std::string& path, const std::vector<std::string>& codecs, const std::string& format,
                       int frequency, const std::string& size) {
    std::vector<std::string> args{
        "-nostdin", "-v",    "error",    "-y",
        "-f",       "lavfi", "-i",       "testsrc=size=" + size + ":rate=25:duration=4",
        "-f",       "lavfi", "-i",       "sine=frequency=" + std::to_string(frequency) + ":duration=4",
        "-g",       "25",    "-pix_fmt", "yuv420p"};
    args.insert(args.end(), codecs.begin(), codecs.end());
    // -chunk_duration counts in microseconds, so 1000000 is the second promised in the header.
    args.insert(args.end(), {"-chunk_duration", "1000000", "-f", format, path});
    RunResult r = RunProgram("/usr/bin/ffmpeg", args);
    if (r.status != 0) Fail("ffmpeg could not make " + path + ": " + r.err);
}

// Returns -1 when ffprobe fails or prints nothing.
double ProbeDuration(const std::string& path) {
    RunResult r = RunProgram("/usr/bin/ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of",
                                                  "default=noprint_wrappers=1:nokey=1", path});
    if (r.status != 0) return -1;
    std::istringstream in(r.out);
    double seconds = -1;
    in >> seconds;
    return seconds;
}

// The first letter of the type is ffprobe's stream specifier: "audio" selects "a:0" and "video"
// "v:0". With no such stream the result is empty.
std::string ProbeCodec(const std::string& path, const std::string& streamType) {
    RunResult r = RunProgram("/usr/bin/ffprobe",
                             {"-v", "error", "-select_streams", streamType.substr(0, 1) + ":0", "-show_entries",
                              "stream=codec_name", "-of", "default=noprint_wrappers=1:nokey=1", path});
    std::string codec = r.out;
    while (!codec.empty() && (codec.back() == '\n' || codec.back() == '\r')) codec.pop_back();
    return codec;
}

namespace {

// A user without a passwd entry, as is common in containers, goes by the number instead.
std::string NameOf(uid_t uid) {
    const struct passwd* entry = ::getpwuid(uid);
    return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

}  // namespace

std::string ThisUserName() { return NameOf(::geteuid()); }

int ThisProcessId() { return static_cast<int>(::getpid()); }

// Follows the choice RunProgram makes for asTestUser: the other user under root, otherwise this
// process's own.
std::string TestUserName() { return NameOf(::geteuid() == 0 ? kTestUser : ::geteuid()); }

bool CanUseTestUser() {
    if (::geteuid() != 0) return true;
    if (::access("/usr/bin/setpriv", X_OK) != 0) return false;
    RunOptions options;
    options.asTestUser = true;
    // Tried for real, as root may have setpriv and still lack the right to change user, for
    // example in a restricted container.
    RunResult r = RunProgram("/bin/true", {}, options);
    return r.status == 0;
}

}  // namespace vorlimb::testing
