/*
 * Checks how status lines of an encoder become the text shown to the user, and that this text
 * reaches standard output unchanged. A table in the test data gives the input, expected code and
 * expected text; it is run once in order and again from several threads at the same time.
 * RenderProgress is tested without any output, while TryPrintProgress is tested with standard
 * output redirected to a file. The remaining cases feed very long lines and bytes that are not
 * text.
 */
#include "progress/progress_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace vorlimb {
namespace {

// Erasing the line leaves the cursor where it was, so the carriage return is needed to start the
// new text at the left edge.
constexpr std::string_view kErase = "\x1b[2K\r";

struct Row {
    int lineNumber = 0;
    std::string input;
    int code = 0;
    std::string text;
};

// Turns the table's escapes into bytes: "\x1b" becomes the single byte 27. A backslash before any
// other character yields that character, so a doubled one gives one, and a lone backslash at the
// end is kept.
std::string Unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        char c = field[++i];
        if (c == 't') {
            out += '\t';
        } else if (c == 'r') {
            out += '\r';
        } else if (c == 'n') {
            // Needs two more characters after the x. With fewer, as in "\x1", the x is taken as an
            // ordinary character and the result is "x1".
            out += '\n';
        } else if (c == 'x' && i + 2 < field.size()) {
            out += static_cast<char>(std::stoi(field.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// status_lines.tsv: input TAB code [TAB text], '#' opens a comment line.
std::vector<Row> ReadCorpus() {
    std::ifstream in(std::string(VORLIMB_TEST_DATA) + "/progress/status_lines.tsv");
    std::vector<Row> rows;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        size_t tab1 = line.find('\t');
        size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        Row row;
        row.lineNumber = number;
        // The line is split at real tabs before anything is unescaped, so a tab written as an
        // escape stays inside its field.
        row.input = Unescape(line.substr(0, tab1));
        // Without a second tab the length computed here is far too large, and substr cuts it to
        // the rest of the line.
        row.code = std::stoi(line.substr(tab1 + 1, tab2 - tab1 - 1));
        if (tab2 != std::string::npos) row.text = Unescape(line.substr(tab2 + 1));
        rows.push_back(row);
    }
    return rows;
}

TEST(ProgressLine, RendersTheCorpusByteForByte) {
    std::vector<Row> rows = ReadCorpus();
    // A table that cannot be opened gives no rows, and the loop below would then pass without
    // checking anything.
    ASSERT_GT(rows.size(), 150u);
    int progress = 0, summary = 0, other = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE("status_lines.tsv:" + std::to_string(row.lineNumber));
        // Starts with old content to show that the text is replaced, even when the line is not a
        // status line.
        std::string text = "left over";
        EXPECT_EQ(RenderProgress(row.input, false, text), row.code);
        EXPECT_EQ(text, row.text);
        EXPECT_EQ(RenderProgress(row.input, true, text), row.code);
        // A line that is no status line gets no erase sequence either, so whatever is on the
        // screen stays there.
        EXPECT_EQ(text, row.code == 0 ? "" : std::string(kErase) + row.text);
        EXPECT_EQ(text.find('\n'), std::string::npos);
        (row.code == 1 ? progress : row.code == 2 ? summary : other)++;
    }
    // The table keeps all three kinds in good number.
    EXPECT_GT(progress, 50);
    EXPECT_GT(summary, 20);
    EXPECT_GT(other, 40);
}

TEST(ProgressLine, WritesExactlyTheRenderedBytesWithoutLineEnd) {
    testing::TempDir dir;
    const std::string path = dir / "stdout";
    const char* line = "frame=  250 fps=0.0 q=-1.0 size=    3880kB time=00:00:09.92 bitrate=3204.1kbits/s speed= 163x";
    const char* summary = "[out#0/matroska @ 0x55d0c0a2e040] video:3870KiB audio:0KiB muxing overhead: 0.26%";

    // Text still buffered by stdio would otherwise be flushed into the file once the descriptor is
    // switched.
    std::fflush(stdout);
    int saved = ::dup(STDOUT_FILENO);
    int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, STDOUT_FILENO);
    ::close(file);
    // A braced list is evaluated from left to right, so the file receives the writes in this
    // order. The checks wait until standard output is restored, which keeps failure messages out
    // of the file.
    int codes[4] = {TryPrintProgress(line, false), TryPrintProgress("Stream mapping:", true),
                    TryPrintProgress(line, true), TryPrintProgress(summary, true)};
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);

    EXPECT_EQ(codes[0], kProgressWritten);
    EXPECT_EQ(codes[1], kNotStatusLine);
    EXPECT_EQ(codes[2], kProgressWritten);
    EXPECT_EQ(codes[3], kSummaryWritten);
    // Hours and minutes of zero are left out of the duration: 00:00:09.92 becomes 9s920ms.
    const std::string progressText = "帧数:250 处理速度:0.0帧/秒(163倍速) 视频时长:9s920ms 码率:3.1 MB/s";
    EXPECT_EQ(testing::ReadFile(path), progressText + std::string(kErase) + progressText + std::string(kErase) +
                                           "编码结果 => 视频大小:3.8 MB, 音频大小:0 字节");
}

TEST(ProgressLine, GivesTheSameTextsFromManyThreads) {
    const std::vector<Row> rows = ReadCorpus();
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    // Each thread adds to its own element, and the vector does not grow, so the references stay
    // valid and no lock is needed.
    for (int& count : mismatches) {
        threads.emplace_back([&rows, &count] {
            std::string text;
            for (int round = 0; round < 5; ++round) {
                for (const Row& row : rows) {
                    if (RenderProgress(row.input, false, text) != row.code || text != row.text) ++count;
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int count : mismatches) EXPECT_EQ(count, 0);
}

TEST(ProgressLine, HandlesHugeAndHostileLines) {
    std::string text;
    // Long runs that make the patterns scan far ahead: the line is handled.
    EXPECT_EQ(RenderProgress("size=" + std::string(200'000, 'a'), false, text), kSummaryWritten);
    EXPECT_EQ(RenderProgress("size=1kB speed=2x " + std::string(200'000, '['), false, text), kProgressWritten);
    // Missing time and bitrate keep their labels, with an empty value and zero, while missing
    // frame and fps vanish together with theirs.
    EXPECT_EQ(text, "处理速度:2倍速 视频时长: 码率:0 字节/s");
    EXPECT_EQ(RenderProgress(std::string(200'000, '[') + "size=", false, text), kSummaryWritten);
    EXPECT_EQ(RenderProgress("size=1kB speed=1x " + std::string(200'000, 'a') + "=", false, text), kProgressWritten);
    EXPECT_EQ(RenderProgress(std::string(100'000, ' ') + "size=", false, text), kSummaryWritten);
    // Bytes that are neither ASCII nor text. The value after "size=" cannot
    // be read, so the blank before "speed" is not swallowed and stays in
    // that key: no speed, a summary.
    EXPECT_EQ(RenderProgress(std::string("size=\xff\xfe\x00\x80 speed=\xc3(x", 19), false, text), kSummaryWritten);
    EXPECT_EQ(text, "编码结果 => 视频大小:0 字节, 音频大小:0 字节");
    // The length is passed because the literal contains a zero byte, where a string built from the
    // pointer alone would end.
    EXPECT_EQ(RenderProgress(std::string("speed=2x\xff size=\x00\xff", 18), false, text), kProgressWritten);
    EXPECT_EQ(text, "处理速度:2倍速 视频时长: 码率:0 字节/s");
    // A default string_view has a null data pointer, which must be accepted like an empty line.
    EXPECT_EQ(RenderProgress(std::string_view{}, true, text), kNotStatusLine);
    EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace vorlimb
