/*
 * Looks up a text by key in a small fixed table, then picks the column from the language tag. The
 * views returned point at string literals, so they stay valid for the whole run.
 */
#include "textfmt/string_table.h"

#include <array>

namespace Pelnor::Extension {
namespace {

struct Entry {
    std::string_view key;
    std::string_view neutral;
    std::string_view english;
};

constexpr std::array<Entry, 5> kTable{{
    {"Size_Bytes", "字节", "Bytes"},
    {"Size_KB", "KB", "KB"},
    {"Size_MB", "MB", "MB"},
    {"Size_GB", "GB", "GB"},
    {"Size_TB", "TB", "TB"},
}};

// Letter case is ignored and the two letters must stand alone: "EN_gb" passes, "eng" fails at its
// third character.
bool IsEnglish(std::string_view language) {
    if (language.size() < 2) return false;
    auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); };
    return lower(language[0]) == 'e' && lower(language[1]) == 'n' &&
           (language.size() == 2 || language[2] == '-' || language[2] == '_');
}

}  // namespace

std::string_view SR::GetString(std::string_view key, std::string_view language) {
    for (const Entry& entry : kTable) {
        if (entry.key == key) return IsEnglish(language) ? entry.english : entry.neutral;
    }
    return {};
}

}  // namespace Pelnor::Extension
