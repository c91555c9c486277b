#pragma once
// The one file that must not outlive an interrupted run: while a guard is
// alive, an interruption of the tool (Ctrl-C, SIGTERM, SIGHUP; on Windows
// Ctrl-C, Ctrl-Break, closing the console or logging off) removes its file
// before the tool ends as it otherwise would. One guard at a time: joins
// never run two at a time.
#include <functional>
#include <string>

namespace vorlimb::platform {

class RemovedOnInterrupt {
public:
    /// Runs `create`, which makes the file and gives its path, with
    /// interruptions held back until the guard stands, so that none can
    /// fall between the file's creation and its guard. What `create`
    /// raises passes on, and nothing is guarded.
    explicit RemovedOnInterrupt(const std::function<std::string()>& create);
    ~RemovedOnInterrupt();
    RemovedOnInterrupt(const RemovedOnInterrupt&) = delete;
    RemovedOnInterrupt& operator=(const RemovedOnInterrupt&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace vorlimb::platform
