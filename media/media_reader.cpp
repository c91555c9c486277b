#include "media/media_reader.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

#include "media/libav_reader.h"

namespace vorlimb::media {
namespace {

// Threads besides the caller's, and the files each must have to be worth
// its start (bench/media_reader_bench, doc/measurements.md).
constexpr std::size_t kHelpers = 3;
constexpr std::size_t kFilesPerThread = 64;

}  // namespace

MediaHeader ReadHeaderOrLibav(const std::string& path) {
    MediaHeader header = ReadMediaHeader(path);
    if (header.seconds && header.streams) return header;
    MediaHeader fallback = ReadWithLibav(path);
    if (!header.seconds) header.seconds = fallback.seconds;
    if (!header.streams) header.streams = std::move(fallback.streams);
    return header;
}

std::vector<MediaHeader> ReadHeadersOrLibav(const std::vector<std::string>& paths) {
    std::vector<MediaHeader> headers(paths.size());
    std::vector<std::exception_ptr> failures(paths.size());
    std::atomic<std::size_t> next{0};
    auto read = [&] {
        for (std::size_t at = next++; at < paths.size(); at = next++) {
            try {
                headers[at] = ReadHeaderOrLibav(paths[at]);
            } catch (...) {
                failures[at] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> helpers;
    const std::size_t wanted = std::min(kHelpers, paths.size() / kFilesPerThread);
    for (std::size_t i = 0; i < wanted; ++i) {
        try {
            helpers.emplace_back(read);
        } catch (const std::system_error&) {
            break;  // no thread to be had: the others read its share
        }
    }
    read();
    for (std::thread& helper : helpers) helper.join();
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
    return headers;
}

}  // namespace vorlimb::media
