#pragma once
// The localised string table: each key has a neutral (Chinese) text and an
// English one. The tool runs culture-neutral, so the neutral texts are the
// ones it reads.
#include <string_view>

namespace Pelnor::Extension {

class SR {
public:
    /// The text of `key` for a user-interface language tag such as "en-US"
    /// or "zh-CN": English tags take the English column, every other tag and
    /// the neutral "" the neutral column. Empty for an unknown key.
    static std::string_view GetString(std::string_view key, std::string_view language);

    /// The language the tool looks texts up for: always culture-neutral,
    /// whatever the environment names.
    static std::string_view UiLanguage() { return ""; }

    /// Size unit names, for UiLanguage().
    static std::string_view Size_Bytes() { return GetString("Size_Bytes", UiLanguage()); }
    static std::string_view Size_KB() { return GetString("Size_KB", UiLanguage()); }
    static std::string_view Size_MB() { return GetString("Size_MB", UiLanguage()); }
    static std::string_view Size_GB() { return GetString("Size_GB", UiLanguage()); }
    static std::string_view Size_TB() { return GetString("Size_TB", UiLanguage()); }
};

}  // namespace Pelnor::Extension
