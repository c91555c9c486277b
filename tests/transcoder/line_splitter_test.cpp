// Cutting a child's output into lines and decoding it as UTF-8.
#include "transcoder/line_splitter.h"

#include <gtest/gtest.h>

namespace vorlimb {
namespace {

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::string text;
};

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// A valid beginning that breaks off counts as one: E5 90 followed by z gives a single U+FFFD. If
// the second byte is already impossible, each byte counts alone, so the overlong E0 80 AF gives
// three. The byte that breaks a sequence is looked at again as a possible start: E5 C3 A9 gives
// one U+FFFD and then the valid C3 A9.
TEST(DecodeUtf8Lossy, ReplacesEachMaximalBrokenSubsequenceOnce) {
    const DecodeCase cases[] = {
        {"ascii", "frame=  10 fps=0.0", "frame=  10 fps=0.0"},
        {"valid multibyte", "合并 \xC3\xA9 \xF0\x9F\x8E\xA5", "合并 \xC3\xA9 \xF0\x9F\x8E\xA5"},
        {"lone continuation", "a\x80z", "a" + R + "z"},
        {"two continuations", "a\x80\xBFz", "a" + R + R + "z"},
        {"invalid lead bytes", "\xC0\xC1\xF5\xFF", R + R + R + R},
        {"cut-off three-byte sequence", "a\xE5\x90z", "a" + R + "z"},
        {"cut-off at the end", "a\xF0\x9F\x8E", "a" + R},
        {"overlong form", "\xE0\x80\xAF", R + R + R},
        {"surrogate", "\xED\xA0\x80", R + R + R},
        {"past U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"broken sequence then a valid one", "\xE5\xC3\xA9", R + "\xC3\xA9"},
        {"latin-1 text", "caf\xE9 ok", "caf" + R + " ok"},
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(DecodeUtf8Lossy(c.bytes), c.text) << c.name;
}

struct SplitCase {
    const char* name;
    std::vector<std::string> reads;
    std::vector<std::string> lines;  // empty lines included, as the splitter gives them
};

// An LF right after a CR belongs to the same line end, even when it comes in a later read with an
// empty one between. LF then CR are two ends and give an empty line. Decoding has to wait for the
// whole line, or a character split between reads would turn into replacement characters.
TEST(LineSplitter, EndsLinesAtLfCrAndCrLfAcrossReads) {
    const SplitCase cases[] = {
        {"lf", {"a\nb\n"}, {"a", "b"}},
        {"cr", {"frame=1\rframe=2\r"}, {"frame=1", "frame=2"}},
        {"crlf is one end", {"a\r\nb\r\n"}, {"a", "b"}},
        {"cr cr gives an empty line", {"a\r\rb\n"}, {"a", "", "b"}},
        {"lf cr gives an empty line", {"a\n\rb"}, {"a", "", "b"}},
        {"lf lf gives an empty line", {"a\n\nb\n"}, {"a", "", "b"}},
        {"cr and lf in different reads", {"a\r", "\nb\r", "\n"}, {"a", "b"}},
        {"cr, then a read of text", {"a\r", "b\n"}, {"a", "b"}},
        {"line over several reads", {"fra", "me=", "1\n"}, {"frame=1"}},
        {"last line without end", {"a\nlast"}, {"a", "last"}},
        {"nothing at all", {}, {}},
        {"only a cr lf", {"\r", "\n"}, {""}},
        {"utf-8 split between reads", {"\xE5\x90", "\x88\xE5\xB9\xB6\n"}, {"合并"}},
        {"broken utf-8 before an end", {"\xE5\x90\n"}, {R}},
        {"empty reads change nothing", {"a\r", "", "\nb"}, {"a", "b"}},
    };
    for (const SplitCase& c : cases) {
        LineSplitter splitter;
        std::vector<std::string> lines;
        for (const std::string& read : c.reads) splitter.Feed(read, lines);
        // Finish hands over a last line that has no end. After a line end it adds nothing, so
        // "a\nb\n" gives two lines and not three.
        splitter.Finish(lines);
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

TEST(LineSplitter, DeliversALineEndedByCrBeforeTheNextRead) {
    // A status line must show as soon as it is written, not when the next
    // one comes.
    LineSplitter splitter;
    std::vector<std::string> lines;
    // There is no Finish here: the line has to be present after Feed alone, although an LF of the
    // same end might still follow.
    splitter.Feed("frame=  1 time=00:00:00.10\r", lines);
    EXPECT_EQ(lines, std::vector<std::string>{"frame=  1 time=00:00:00.10"});
}

}  // namespace
}  // namespace vorlimb
