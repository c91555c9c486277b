#include "platform/write_back.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <system_error>

#include "platform/posix_support.h"

namespace vorlimb::platform {
namespace {

// Often enough that write-back trails the writer by little even at the page
// cache's speed; a stat each time costs next to nothing.
constexpr std::chrono::milliseconds kLookEvery{100};

}  // namespace

GrowingFileWriteBack::GrowingFileWriteBack(std::string path, std::int64_t stretch)
    : path_(std::move(path)), stretch_(stretch) {
    try {
        watcher_ = std::thread([this] { Watch(); });
    } catch (const std::system_error&) {
        // Without it the flush writes everything, as it would anyway.
    }
}

GrowingFileWriteBack::~GrowingFileWriteBack() {
    if (!watcher_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(lock_);
        stopping_ = true;
    }
    wake_.notify_one();
    watcher_.join();
}

void GrowingFileWriteBack::Watch() {
    posix::OwnedDescriptor file;
    bool givenUp = false;
    std::unique_lock<std::mutex> lock(lock_);
    while (!givenUp && !wake_.wait_for(lock, kLookEvery, [this] { return stopping_; })) {
        lock.unlock();
        if (!file.Valid()) {
            // The writer creates the file: until then there is nothing to watch.
            file = posix::OwnedDescriptor(::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        }
        const int fd = file.Get();
        struct stat st {};
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) givenUp = true;
        const std::int64_t started = started_.load(std::memory_order_relaxed);
        const std::int64_t end = fd >= 0 && !givenUp ? st.st_size / stretch_ * stretch_ : 0;
        if (end > started) {
            // Only a start: waiting here would take a write error for this
            // descriptor, and the flush that decides would not hear of it.
            if (::sync_file_range(fd, started, end - started, SYNC_FILE_RANGE_WRITE) == 0) {
                started_.store(end, std::memory_order_relaxed);
            } else {
                givenUp = true;  // the file system cannot: the flush writes it all
            }
        }
        lock.lock();
    }
}

}  // namespace vorlimb::platform
