#pragma once
// The concat list file that tells the transcoder which files to join.
#include <optional>
#include <string>
#include <vector>

namespace vorlimb {

/// The list's text: one line "file '<absolute normalised path>'" per source,
/// in order, each ended by the platform's line end; a single quote in a path
/// is written as '\''.
std::string ConcatListText(const std::vector<std::string>& sources);

/// The first source whose path the list cannot carry: a line feed or
/// carriage return would end its line early and could add a directive.
[[nodiscard]] std::optional<std::string> FindUnlistablePath(const std::vector<std::string>& sources);

/// The path with its line breaks written as \n and \r, fit for one line.
std::string ShowLineBreaks(const std::string& path);

}  // namespace vorlimb
