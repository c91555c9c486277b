#include "platform/command_line.h"

namespace vorlimb::platform {

std::string QuoteWindowsArgument(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        return std::string(argument);
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only before a quote character.
        if (c == '"') {
            quoted.append(2 * backslashes + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted += c;
    }
    // The closing quote must not be taken as an escaped one.
    quoted.append(2 * backslashes, '\\');
    quoted += '"';
    return quoted;
}

std::string WindowsCommandLine(std::string_view program, const std::vector<std::string>& args) {
    std::string line = "\"";
    line += program;
    line += '"';
    for (const std::string& arg : args) {
        line += ' ';
        line += QuoteWindowsArgument(arg);
    }
    return line;
}

}  // namespace vorlimb::platform
