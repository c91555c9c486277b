#pragma once
// Write-back of a file that a child is writing: while it grows, each new
// stretch is handed to the disk at once, instead of the whole file waiting
// for the flush after its end. Only a start of the writes, through the
// tool's own descriptor of the held file (sync_file_range on Linux):
// nothing waits for them, nothing is copied, and the flush still decides.
// Windows has no such call; there it watches nothing.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/held_folder.h"

namespace vorlimb::platform {

class GrowingFileWriteBack {
public:
    /// The flush is left at most this much and what the writer added since
    /// the last look; larger stretches made the flush after a join slower
    /// (doc/measurements.md).
    static constexpr std::int64_t kStretch = std::int64_t{8} << 20;

    /// Watches the file from a thread of its own, through a descriptor of
    /// its own, so that the file may be closed first. Without a thread or a
    /// descriptor to spare it watches nothing.
    explicit GrowingFileWriteBack(const HeldFile& file, std::int64_t stretch = kStretch);
    /// Watches the file `name` in `folder`, which the child makes there by
    /// name, from the first look that finds it (a link is not followed).
    GrowingFileWriteBack(const HeldFolder& folder, const std::string& name, std::int64_t stretch = kStretch);
    /// Stops watching; the rest is left to the flush.
    ~GrowingFileWriteBack();
    GrowingFileWriteBack(const GrowingFileWriteBack&) = delete;
    GrowingFileWriteBack& operator=(const GrowingFileWriteBack&) = delete;

    /// How many bytes from the start of the file write-back was started for.
    std::int64_t StartedBytes() const { return started_.load(std::memory_order_relaxed); }

private:
    void Watch();

    std::intptr_t handle_ = -1;  ///< the system's handle of the watched file
    std::intptr_t folder_ = -1;  ///< where it is looked for by name, until found
    std::string name_;
    const std::int64_t stretch_;
    std::atomic<std::int64_t> started_{0};
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;  ///< guarded by lock_
    std::thread watcher_;
};

}  // namespace vorlimb::platform
