#pragma once
// The console: every text the tool shows goes through here. Texts are UTF-8
// inside the program; the console converts them to the character set the
// locale environment names (on Windows, when none is named, to the
// console's code page, or UTF-8 when the output is redirected) and flushes
// after every write.
#include <string>
#include <string_view>

namespace vorlimb::platform {

class Console {
public:
    /// Writes UTF-8 text to standard output as it stands, converted, flushed.
    static void Write(std::string_view text);
    /// Writes text and the platform's line end in one write.
    static void WriteLine(std::string_view text);
    /// Writes one line to standard error (for failures that end the run).
    static void WriteErrorLine(std::string_view text);

    /// The character set named by LC_ALL, LC_CTYPE or LANG (first set one),
    /// the part after '.', without any "@modifier"; empty means UTF-8.
    static std::string CharsetFromEnvironment();
    /// True for an empty name and for the spellings of UTF-8.
    static bool IsUtf8Name(const std::string& charset);
};

}  // namespace vorlimb::platform
