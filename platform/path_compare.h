#pragma once
// Paths compared as the file system compares names: byte for byte on
// Linux; on Windows without regard to case, as its file systems do, so that
// "D:\Cam" and "d:\cam\2026-12" lie in one folder.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorlimb::platform {

/// The length in bytes of the start of `path` that spells `prefix` as the
/// system compares names; none when `path` does not start so.
[[nodiscard]] std::optional<std::size_t> MatchingPrefixLength(std::string_view prefix, std::string_view path);

/// True when the two spell one path alike, as the system compares names.
[[nodiscard]] bool SamePath(std::string_view a, std::string_view b);

/// The rest of `path` after `folder` (from the separator after it), empty
/// for the folder itself; none when `path` is neither the folder nor below
/// it.
[[nodiscard]] std::optional<std::string> PathBelow(std::string_view folder, std::string_view path);

}  // namespace vorlimb::platform
