#pragma once
// What the folder-walk tests share: found paths shown relative to the test's
// temporary folder, with "/" on every platform.
#include <algorithm>
#include <string>

#include "catalogue/discovery.h"
#include "platform/path.h"
#include "tests/support/test_support.h"

namespace vorlimb {

/// The found paths with the temporary folder's own path cut off the front,
/// written with "/" on every platform.
template <typename List>
List Relative(const testing::TempDir& dir, List paths) {
    for (std::string& path : paths) {
        if (path.rfind(dir.Path() + platform::kDirectorySeparator, 0) == 0) path.erase(0, dir.Path().size() + 1);
        std::replace(path.begin(), path.end(), platform::kDirectorySeparator, '/');
    }
    return paths;
}

/// What the walk finds under a path of the temporary folder, relative to it.
inline PathList ExpandIn(const testing::TempDir& dir, const std::string& relative) {
    return Relative(dir, ExpandInput(dir / relative));
}

}  // namespace vorlimb
