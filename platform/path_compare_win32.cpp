#include "platform/path_compare.h"

#include "platform/win32_support.h"

namespace vorlimb::platform {

std::optional<std::size_t> MatchingPrefixLength(std::string_view prefix, std::string_view path) {
    // Case is folded one UTF-16 unit at a time, as NTFS folds names; the
    // same letter may take another number of bytes in UTF-8.
    const std::wstring start = win32::Widen(prefix);
    const std::wstring whole = win32::Widen(path);
    if (whole.size() < start.size()) return std::nullopt;
    const int length = static_cast<int>(start.size());
    if (length > 0 && ::CompareStringOrdinal(start.data(), length, whole.data(), length, TRUE) != CSTR_EQUAL) {
        return std::nullopt;
    }
    return win32::Narrow(std::wstring_view(whole).substr(0, start.size())).size();
}

}  // namespace vorlimb::platform
