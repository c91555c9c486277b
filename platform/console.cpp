/*
 * Keeps console text as pieces marked as path or plain text, so that the difference survives
 * joining, and works out the terminal's character set from the locale variables.
 */
#include "platform/console.h"

#include <cctype>
#include <cstdlib>

namespace vorlimb::platform {

ConsoleText::ConsoleText(std::string_view text) {
    if (!text.empty()) pieces_.push_back({std::string(text), false});
}

ConsoleText ConsoleText::Path(std::string_view path) {
    ConsoleText text;
    if (!path.empty()) text.pieces_.push_back({std::string(path), true});
    return text;
}

ConsoleText& ConsoleText::operator+=(const ConsoleText& more) {
    for (const Piece& piece : more.pieces_) {
        // Neighbours of the same kind are merged, so a piece's kind differs from that of the one
        // before it.
        if (!pieces_.empty() && pieces_.back().isPath == piece.isPath) {
            pieces_.back().bytes += piece.bytes;
        } else {
            pieces_.push_back(piece);
        }
    }
    return *this;
}

std::string ConsoleText::Concatenated() const {
    std::string all;
    for (const Piece& piece : pieces_) all += piece.bytes;
    return all;
}

std::string Console::CharsetFromEnvironment() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        std::string locale(value);
        size_t dot = locale.find('.');
        // The first variable that is set and not empty decides, even without a charset: LC_ALL=C
        // gives "" whatever LANG says. "de_DE.UTF-8@euro" gives "UTF-8".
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
    // "UTF-8", "utf_8" and "utf8" all match, and an unnamed charset counts as UTF-8.
    return lower.empty() || lower == "utf8";
}

}  // namespace vorlimb::platform
