#pragma once
// The two camera file-name schemes, "^\d+M\d+S_(\d+)$" and
// "^(\d{14})_\d{14}$", matched by hand: caseless M and S, ASCII digits, the
// whole name. A regex engine per name would dominate a walk of a million
// files.
#include <optional>
#include <string_view>

namespace vorlimb {

/// Group 1 of the seconds scheme (the seconds since 1970), or none.
[[nodiscard]] std::optional<std::string_view> MatchSecondsScheme(std::string_view name);

/// Group 1 of the stamp scheme (the first fourteen digits), or none.
[[nodiscard]] std::optional<std::string_view> MatchStampScheme(std::string_view name);

}  // namespace vorlimb
