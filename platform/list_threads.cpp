#include "platform/list_threads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace vorlimb::platform {
namespace {

// Threads besides the caller's, and the items each must have to be worth
// its start (doc/measurements.md).
constexpr std::size_t kHelpers = 3;
constexpr std::size_t kItemsPerThread = 64;

}  // namespace

void ForEachInThreads(std::size_t count, const std::function<void(std::size_t)>& work) {
    std::vector<std::exception_ptr> failures(count);
    std::atomic<std::size_t> next{0};
    auto take = [&] {
        for (std::size_t at = next++; at < count; at = next++) {
            try {
                work(at);
            } catch (...) {
                failures[at] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> helpers;
    const std::size_t wanted = std::min(kHelpers, count / kItemsPerThread);
    for (std::size_t i = 0; i < wanted; ++i) {
        try {
            helpers.emplace_back(take);
        } catch (const std::system_error&) {
            break;  // no thread to be had: the others take its share
        }
    }
    take();
    for (std::thread& helper : helpers) helper.join();
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

}  // namespace vorlimb::platform
