#pragma once
// The one file that must not outlive an interrupted run: while a guard is
// alive, an interruption of the tool (Ctrl-C, SIGTERM, SIGHUP; on Windows
// Ctrl-C, Ctrl-Break, closing the console or logging off) removes its file
// before the tool ends as it otherwise would. One guard at a time: joins
// never run two at a time.
#include <string>

namespace vorlimb::platform {

class RemovedOnInterrupt {
public:
    explicit RemovedOnInterrupt(const std::string& path);
    ~RemovedOnInterrupt();
    RemovedOnInterrupt(const RemovedOnInterrupt&) = delete;
    RemovedOnInterrupt& operator=(const RemovedOnInterrupt&) = delete;
};

}  // namespace vorlimb::platform
