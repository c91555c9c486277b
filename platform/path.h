#pragma once
// Paths as text: which platform the tool is built for, its separator and
// line end, and the few path rules the tool needs (appending a name to a
// folder, the folder and the name of a path, absolute and normalised paths).
// Linux paths use "/" alone; Windows paths take "\" and "/" alike and
// write "\".
#include <string>
#include <string_view>
#include <vector>

namespace vorlimb::platform {

/// True when the tool is built for Windows.
inline constexpr bool kIsWindows =
#ifdef _WIN32
    true;
#else
    false;
#endif

/// The platform's directory separator.
inline constexpr char kDirectorySeparator = kIsWindows ? '\\' : '/';

/// The platform's line end.
inline constexpr std::string_view kLineEnd = kIsWindows ? "\r\n" : "\n";

/// True for a character that separates folders in a path.
constexpr bool IsDirectorySeparator(char c) { return c == '/' || (kIsWindows && c == '\\'); }

/// The length of the path's root: "/" on Linux; "C:\", "C:", "\" or
/// "\\server\share\" on Windows; 0 for a relative path.
std::size_t RootLength(std::string_view path);

/// True when the path does not depend on the current folder (on Windows a
/// path rooted at "\" counts too, so that it is never put below a folder).
bool IsAbsolutePath(std::string_view path);

/// The folder and the name with one separator between them, none added
/// when the folder ends in one; the name alone when the folder is empty.
std::string AppendPath(std::string_view folder, std::string_view name);

/// The folder part of a path: "." when it has none, the root for a name
/// directly below it.
std::string ParentFolder(std::string_view path);

/// The last part of a path, after its last separator.
std::string_view FileName(std::string_view path);

/// The parts of a path between its separators, in order, with empty and
/// "." parts left out (".." is kept: what it means is the caller's).
std::vector<std::string_view> PathParts(std::string_view path);

/// The path made absolute as the system resolves it (FullPathName), without
/// "." or ".." segments and doubled separators (links untouched); empty for
/// an empty path.
std::string MakeAbsoluteNormalised(const std::string& path);
/// The same of each path, in order, through FullPathNames: a list of
/// sources asks for the current folder once.
std::vector<std::string> MakeAbsoluteNormalised(const std::vector<std::string>& paths);

}  // namespace vorlimb::platform
