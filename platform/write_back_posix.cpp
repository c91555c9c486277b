#include "platform/write_back.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <system_error>
#include <tuple>

#include "platform/posix_support.h"

namespace vorlimb::platform {
namespace {

// Often enough that write-back trails the writer by little even at the page
// cache's speed; a stat each time costs next to nothing.
constexpr std::chrono::milliseconds kLookEvery{100};

}  // namespace

GrowingFileWriteBack::GrowingFileWriteBack(const HeldFile& file, std::int64_t stretch) : stretch_(stretch) {
    posix::OwnedDescriptor own(::fcntl(static_cast<int>(file.Handle()), F_DUPFD_CLOEXEC, 0));
    if (!own.Valid()) return;  // the flush writes everything, as it would anyway
    handle_ = own.Get();
    try {
        watcher_ = std::thread([this] { Watch(); });
        std::ignore = own.Release();  // the watcher closes it
    } catch (const std::system_error&) {
        handle_ = -1;
    }
}

GrowingFileWriteBack::GrowingFileWriteBack(const HeldFolder& folder, const std::string& name, std::int64_t stretch)
    : name_(name), stretch_(stretch) {
    posix::OwnedDescriptor own(::fcntl(static_cast<int>(folder.Handle()), F_DUPFD_CLOEXEC, 0));
    if (!own.Valid()) return;
    folder_ = own.Get();
    try {
        watcher_ = std::thread([this] { Watch(); });
        std::ignore = own.Release();  // the watcher closes it
    } catch (const std::system_error&) {
        folder_ = -1;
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
    const posix::OwnedDescriptor folder(static_cast<int>(folder_));
    posix::OwnedDescriptor file(static_cast<int>(handle_));
    std::unique_lock<std::mutex> lock(lock_);
    while (!wake_.wait_for(lock, kLookEvery, [this] { return stopping_; })) {
        lock.unlock();
        if (!file.Valid()) {
            file = posix::OwnedDescriptor(
                ::openat(folder.Get(), name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (!file.Valid()) {
                lock.lock();
                continue;  // not made yet
            }
        }
        struct stat st {};
        if (::fstat(file.Get(), &st) != 0) return;
        const std::int64_t started = started_.load(std::memory_order_relaxed);
        const std::int64_t end = st.st_size / stretch_ * stretch_;
        // Only a start: waiting here would take a write error for this
        // file, and the flush that decides would not hear of it.
        if (end > started && ::sync_file_range(file.Get(), started, end - started, SYNC_FILE_RANGE_WRITE) != 0) {
            return;  // the file system cannot: the flush writes it all
        }
        if (end > started) started_.store(end, std::memory_order_relaxed);
        lock.lock();
    }
}

}  // namespace vorlimb::platform
