#pragma once
// A long list's items handled by a few threads at once, for work that is
// mostly the system's (opening and reading files, asking after names), so
// that a day's 1,440 segments do not wait on one another.
#include <cstddef>
#include <functional>

namespace vorlimb::platform {

/// Calls `work` once for each index below `count`: on the caller's thread
/// and, where the list is long enough to pay for them, up to three more
/// (doc/measurements.md). Returns when every call has returned; what calls
/// raise is raised for the lowest index that raised, as one call after
/// another would have raised it first.
void ForEachInThreads(std::size_t count, const std::function<void(std::size_t)>& work);

}  // namespace vorlimb::platform
