/*
 * Builds both comparisons on MatchingPrefixLength, which each platform defines, so that the rule
 * for case stays there.
 */
#include "platform/path_compare.h"

#include "platform/path.h"

namespace vorlimb::platform {

bool SamePath(std::string_view a, std::string_view b) {
    const std::optional<std::size_t> length = MatchingPrefixLength(a, b);
    return length && *length == b.size();
}

std::optional<std::string> PathBelow(std::string_view folder, std::string_view path) {
    const std::optional<std::size_t> length = MatchingPrefixLength(folder, path);
    if (!length) return std::nullopt;
    // Without a boundary "/a/bc" would count as below "/a/b"; testing the length first keeps the
    // index in range.
    if (*length == path.size() || IsDirectorySeparator(path[*length]) ||
        (!folder.empty() && IsDirectorySeparator(folder.back()))) {
        return std::string(path.substr(*length));
    }
    return std::nullopt;
}

}  // namespace vorlimb::platform
