/*
 * Builds the concat list text and screens paths for it. ConcatListText does not look for line
 * breaks, so FindUnlistablePath has to run before it.
 */
#include "transcoder/concat_list.h"

#include "platform/path.h"

namespace vorlimb {

std::string ConcatListText(const std::vector<std::string>& sources) {
    std::string text;
    for (const std::string& source : platform::MakeAbsoluteNormalised(sources)) {
        text += "file '";
        for (char c : source) {
            if (c == '\'') {
                // A quote cannot be escaped inside quotes, so close them, add an escaped one and
                // reopen: a'b becomes 'a'\''b'.
                text += "'\\''";
            } else {
                text += c;
            }
        }
        text += "'";
        text += platform::kLineEnd;
    }
    return text;
}

std::optional<std::string> FindUnlistablePath(const std::vector<std::string>& sources) {
    for (const std::string& source : sources) {
        if (source.find_first_of("\r\n") != std::string::npos) return source;
    }
    return std::nullopt;
}

std::string ShowLineBreaks(const std::string& path) {
    std::string shown;
    for (char c : path) {
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else {
            // Backslashes stay single, so the result cannot be turned back into the path.
            shown += c;
        }
    }
    return shown;
}

}  // namespace vorlimb
