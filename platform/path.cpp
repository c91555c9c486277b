/*
 * Treats paths as plain text and leaves only the step to an absolute path to the system, through
 * FullPathName or FullPathNames. RootLength decides how much of a path is root; ParentFolder and
 * Normalised work behind that length, so neither cuts into a root. PathParts returns views into
 * its argument, which must outlive them.
 */
#include "platform/path.h"

#include <vector>

#include "platform/files.h"

namespace vorlimb::platform {
namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Only the Windows build calls it; the Linux build still compiles it.
[[maybe_unused]] std::size_t WindowsRootLength(std::string_view path) {
    // "C:\a" gives 3 and "C:a" gives 2, as no separator belongs to the second root.
    if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':') {
        return path.size() >= 3 && IsDirectorySeparator(path[2]) ? 3 : 2;
    }
    if (path.size() >= 2 && IsDirectorySeparator(path[0]) && IsDirectorySeparator(path[1])) {
        // \\server\share\ (or \\?\C:\ and the like): the root takes two parts.
        std::size_t at = 2;
        // For \\srv\share\x, `at` goes from 2 to 6 behind the server and to 12 behind the share; a
        // path that ends sooner is root throughout.
        for (int part = 0; part < 2 && at < path.size(); ++part) {
            while (at < path.size() && !IsDirectorySeparator(path[at])) ++at;
            if (at < path.size()) ++at;
        }
        return at;
    }
    return !path.empty() && IsDirectorySeparator(path[0]) ? 1 : 0;
}

std::size_t LastSeparator(std::string_view path, std::size_t from) {
    // `at` stays one above the index it looks at, so the unsigned count can reach 0 without
    // wrapping.
    for (std::size_t at = path.size(); at > from; --at) {
        if (IsDirectorySeparator(path[at - 1])) return at - 1;
    }
    return std::string_view::npos;
}

// Windows resolves "E:dir" below drive E's own current folder and drops
// trailing dots and blanks: the system's answer (FullPathName) names what it
// opens, and only that answer is normalised here.
std::string Normalised(const std::string& full) {
    const std::size_t root = RootLength(full);
    std::string result = full.substr(0, root);
    if constexpr (kIsWindows) {
        for (char& c : result) {
            if (c == '/') c = '\\';
        }
    }
    std::vector<std::string_view> parts;
    for (std::string_view part : PathParts(std::string_view(full).substr(root))) {
        // A ".." takes back the part before it and is dropped at the root: "/a/../../b" becomes
        // "/b".
        if (part != "..") {
            parts.push_back(part);
        } else if (!parts.empty()) {
            parts.pop_back();
        }
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The separator goes only between parts, so one at the end of the input is lost: "/a/b/"
        // gives "/a/b".
        if (i > 0) result += kDirectorySeparator;
        result += parts[i];
    }
    return result;
}

}  // namespace

std::size_t RootLength(std::string_view path) {
    if constexpr (kIsWindows) {
        return WindowsRootLength(path);
    } else {
        return !path.empty() && path[0] == '/' ? 1 : 0;
    }
}

bool IsAbsolutePath(std::string_view path) { return RootLength(path) > 0; }

std::string AppendPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    // "C:" alone names the current folder of drive C, which a separator would change.
    const bool bareDrive = kIsWindows && folder.size() == 2 && folder.back() == ':';
    if (!folder.empty() && !IsDirectorySeparator(folder.back()) && !bareDrive) path += kDirectorySeparator;
    path += name;
    return path;
}

std::string ParentFolder(std::string_view path) {
    const std::size_t root = RootLength(path);
    // The search stops at the root: "/a" has no separator behind it and gives "/", "a" gives "."
    // and "/a/b" gives "/a".
    const std::size_t last = LastSeparator(path, root);
    if (last == std::string_view::npos) return root > 0 ? std::string(path.substr(0, root)) : ".";
    return std::string(path.substr(0, last));
}

std::string_view FileName(std::string_view path) {
    // A path that ends in a separator has an empty name.
    const std::size_t last = LastSeparator(path, 0);
    return last == std::string_view::npos ? path : path.substr(last + 1);
}

std::vector<std::string_view> PathParts(std::string_view path) {
    std::vector<std::string_view> parts;
    // `start` may equal the size: that last pass finds an empty part, which is dropped, and ends
    // the loop.
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = start;
        while (end < path.size() && !IsDirectorySeparator(path[end])) ++end;
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

std::string MakeAbsoluteNormalised(const std::string& path) { return Normalised(FullPathName(path)); }

std::vector<std::string> MakeAbsoluteNormalised(const std::vector<std::string>& paths) {
    std::vector<std::string> normalised = FullPathNames(paths);
    for (std::string& path : normalised) path = Normalised(path);
    return normalised;
}

}  // namespace vorlimb::platform
