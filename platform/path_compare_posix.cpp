/*
 * Compares bytes as they stand, so the matched length is the prefix's own.
 */
#include "platform/path_compare.h"

namespace vorlimb::platform {

std::optional<std::size_t> MatchingPrefixLength(std::string_view prefix, std::string_view path) {
    if (!path.starts_with(prefix)) return std::nullopt;
    return prefix.size();
}

}  // namespace vorlimb::platform
