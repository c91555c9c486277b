#pragma once
// The console: every text the tool shows goes through here. Texts are UTF-8
// inside the program; the console converts them to the character set the
// locale environment names, a character the set lacks becoming "?" (on
// Windows a console takes the text as UTF-16 whatever its code page; a
// file or pipe gets the named set, or UTF-8 when none is named), and
// flushes after every write.
#include <string>
#include <string_view>
#include <vector>

namespace vorlimb::platform {

/// A text for the console made of the tool's own text (UTF-8) and paths.
/// A path is the file system's name as it stands: on Linux its bytes are
/// already in the locale's character set and are written unconverted, so
/// that a person can copy the name back; on Windows names are UTF-8 inside
/// the tool like any text.
class ConsoleText {
public:
    struct Piece {
        std::string bytes;
        bool isPath = false;
    };

    ConsoleText() = default;
    ConsoleText(const char* text) : ConsoleText(std::string_view(text)) {}
    ConsoleText(const std::string& text) : ConsoleText(std::string_view(text)) {}
    ConsoleText(std::string_view text);
    /// A path, to be written as its bytes stand.
    static ConsoleText Path(std::string_view path);

    ConsoleText& operator+=(const ConsoleText& more);
    friend ConsoleText operator+(ConsoleText text, const ConsoleText& more) { return text += more; }

    const std::vector<Piece>& Pieces() const { return pieces_; }
    /// All pieces end to end, as the tool holds them.
    std::string Concatenated() const;

private:
    std::vector<Piece> pieces_;
};

class Console {
public:
    /// Writes UTF-8 text to standard output as it stands, converted, flushed.
    static void Write(std::string_view text);
    /// Writes text and the platform's line end in one write.
    static void WriteLine(const ConsoleText& text);
    /// Writes one line to standard error (for failures that end the run).
    static void WriteErrorLine(const ConsoleText& text);

    /// The character set named by LC_ALL, LC_CTYPE or LANG (first set one),
    /// the part after '.', without any "@modifier"; empty means UTF-8.
    static std::string CharsetFromEnvironment();
    /// True for an empty name and for the spellings of UTF-8.
    static bool IsUtf8Name(const std::string& charset);
};

}  // namespace vorlimb::platform
