#pragma once
// Child processes: finding a program by the tool's lookup rule, starting it
// without a shell with its standard output and error in pipes, reading
// them, and waiting for its exit. The only place that knows how a process
// is made (process_posix.cpp, process_win32.cpp).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vorlimb::platform {

/// The folder that holds the running executable; empty when unknown.
std::string OwnExecutableFolder();

/// Looks for a program given by bare name: a file of that name in the
/// executable's folder, then in the current directory, then the first PATH
/// folder holding an executable file of that name. Only the first hit counts;
/// whether it can really be started is found out when it is started.
[[nodiscard]] std::optional<std::string> FindProgram(const std::string& name);

/// What FindProgram's rule asks of the platform (process_posix.cpp,
/// process_win32.cpp); the rule itself is written once, in process.cpp.
namespace lookup {
/// The folders that PATH names, in order, read the way the platform's own
/// lookup reads them.
[[nodiscard]] std::vector<std::string> SearchFolders();
/// True when a program could be at the path: a file, not a folder. In a
/// PATH folder (`onSearchPath`) it must also be executable where the
/// platform marks files so.
[[nodiscard]] bool IsProgramFile(const std::string& path, bool onSearchPath);
}  // namespace lookup

/// What the child's memory allocator does with memory it frees. A child
/// that opens and closes one input after another (a concat join of a
/// thousand segments) would otherwise give the top of its heap back to the
/// system and fault it in again for every input; KeepForReuse keeps some
/// megabytes of it for the next one. The pad also fixes the size from which
/// glibc maps a block of its own instead of taking it from the heap: left
/// to move, that size lets a long list's heap grow to gigabytes or not as
/// the bytes of its paths happen to fall. Only glibc's allocator is told (through
/// GLIBC_TUNABLES, merged with what the environment sets already); on
/// Windows the child keeps its own allocator's default.
enum class ChildHeap { Default, KeepForReuse };

/// A started child. Standard input is shared with this process; standard
/// output and standard error are pipes that this process reads.
class ChildProcess {
public:
    enum class Stream { Output, Error };

    /// Starts the program at `path` with `args` (not including argv[0]); on
    /// Windows in one command line quoted for CommandLineToArgvW, without a
    /// window. The child is killed when the tool ends (on Linux already when
    /// the thread that started it ends), so that no transcoder outlives a
    /// killed tool. The child inherits this process's environment, changed
    /// only as `heap` asks. On Linux it also keeps `inherited` open, a
    /// handle of this process (HeldFile::Handle), so that it can write into
    /// that file by its HeldFile::ChildPath. Throws std::system_error when
    /// it cannot be started.
    [[nodiscard]] static ChildProcess Start(const std::string& path, const std::vector<std::string>& args,
                                            ChildHeap heap = ChildHeap::Default, std::intptr_t inherited = -1);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ~ChildProcess();

    /// Blocks until bytes arrive on the stream; 0 means the stream ended.
    /// Throws std::system_error on a read failure. Each stream may be read
    /// from its own thread.
    [[nodiscard]] size_t Read(Stream stream, char* buffer, size_t size);

    /// Reads both streams to their end at the same time and drops the text.
    void DiscardOutput();

    /// Reads both streams to their end at the same time and keeps the text.
    struct Output {
        std::string out;
        std::string err;
    };
    Output ReadOutputToEnd();

    /// Stops reading the stream: a child that writes to it later gets an
    /// error instead of waiting for a reader that is gone.
    void CloseStream(Stream stream);

    /// Ends the child at once (SIGKILL, TerminateProcess). Only for a child nobody waits for
    /// yet: once it has been waited for, its id may name another process.
    void Kill();

    /// Waits for the exit without a time limit; the exit status, or 128 plus
    /// the signal number when the child was killed. May run on its own thread.
    [[nodiscard]] int Wait();

private:
    /// The system's handles: a process id or handle, pipe ends; -1 for none.
    using Handle = std::intptr_t;

    ChildProcess(Handle process, Handle out, Handle err) : process_(process), out_(out), err_(err) {}
    Handle& Pipe(Stream stream) { return stream == Stream::Output ? out_ : err_; }
    /// Receives a chunk read from a stream (0 output, 1 error).
    using ChunkSink = std::function<void(size_t stream, const char* bytes, size_t size)>;
    /// Reads both streams at the same time until both have ended.
    void ReadBoth(const ChunkSink& keep);

    Handle process_ = -1;
    Handle out_ = -1;
    Handle err_ = -1;
    bool waited_ = false;
};

}  // namespace vorlimb::platform
