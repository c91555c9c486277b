/*
 * Guards a deque with one mutex, so lines leave in the order they were pushed, whichever thread
 * pushed them.
 */
#include "transcoder/message_queue.h"

namespace vorlimb {

void MessageQueue::Push(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
}

std::optional<std::string> MessageQueue::TryPop() {
    std::lock_guard lock(mutex_);
    if (lines_.empty()) return std::nullopt;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
}

}  // namespace vorlimb
