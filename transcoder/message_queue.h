#pragma once
// The lines of one transcoder attempt on their way from the two readers to
// the printer.
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace vorlimb {

/// Unbounded first-in-first-out queue of text lines, safe for several
/// threads adding and one taking at the same time. Each operation holds a
/// short lock; nobody ever waits on the queue.
class MessageQueue {
public:
    /// Adds the line at the end.
    void Push(std::string line);
    /// The oldest line, taken out; none when the queue is empty.
    std::optional<std::string> TryPop();

private:
    std::mutex mutex_;
    std::deque<std::string> lines_;
};

}  // namespace vorlimb
