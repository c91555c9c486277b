#include "platform/console.h"

#include <cctype>
#include <cstdlib>

namespace vorlimb::platform {

std::string Console::CharsetFromEnvironment() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        std::string locale(value);
        size_t dot = locale.find('.');
        if (dot == std::string::npos) return "";
        std::string charset = locale.substr(dot + 1);
        size_t at = charset.find('@');
        if (at != std::string::npos) charset.resize(at);
        return charset;
    }
    return "";
}

bool Console::IsUtf8Name(const std::string& charset) {
    std::string lower;
    for (char c : charset) {
        if (c != '-' && c != '_') lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower.empty() || lower == "utf8";
}

}  // namespace vorlimb::platform
