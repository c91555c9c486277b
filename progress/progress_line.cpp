/*
 * Turns one transcoder status line into a short Chinese text and writes it to the console. A
 * pattern first decides whether the line is a status line, then blanks and bracketed tags are cut
 * out, and the values read from the result choose between progress text and closing summary. Those
 * values are views into the cleaned string, which therefore has to outlive them.
 */
#include "progress/progress_line.h"

#include <optional>

#include "platform/console.h"
#include "progress/status_values.h"
#include "textfmt/date_time_extension.h"
#include "textfmt/pattern.h"
#include "textfmt/value_extension.h"

namespace vorlimb {
namespace {

using Pelnor::Extension::SkarvoDateTimeExtension;
using Pelnor::Extension::SkarvoValueExtension;

// Erase the whole terminal line and go back to its first column.
constexpr std::string_view kEraseLine = "\x1b[2K\r";

struct StatusPatterns {
    Pattern status{"(size=|overhead:)", {.ignoreCase = true, .singleLine = true}};
    // The lookbehind leaves ':' or '=' in place, so "size=   256kB" becomes "size=256kB". A
    // bracketed tag goes only when a blank follows it.
    Pattern cleanUp{R"(((?<=[:=])\s+|\[[^\]]+\]\s+))", {}};
};

const StatusPatterns& Patterns() {
    static const StatusPatterns patterns;
    return patterns;
}

// Blanks after ':' and '=' and bracketed tags with the blanks after them
// taken out.
std::string CleanUp(std::string_view line) {
    std::string cleaned;
    cleaned.reserve(line.size());
    Pattern::Match match;
    size_t pos = 0;
    // Both alternatives of the pattern take at least one blank, so every match moves `pos` forward
    // and the loop ends.
    while (pos < line.size() && Patterns().cleanUp.Find(line, pos, match)) {
        cleaned.append(line.substr(pos, match.begin - pos));
        pos = match.end;
    }
    cleaned.append(line.substr(pos));
    return cleaned;
}

// A missing value reads as size 0, so the text still gets a figure.
std::string SizeText(std::optional<std::string_view> value) {
    return SkarvoValueExtension::ToSizeDescription(static_cast<double>(ToSize(value.value_or(""))), 1);
}

// `v.speed` must be set, as it is dereferenced unchecked; RenderProgress tests it first. The
// factor loses its fraction: "8.05x" shows as 8.
void AppendProgressText(const StatusValues& v, std::string& text) {
    const std::string speed = std::to_string(ToSpeed(*v.speed));
    if (v.frame) {
        text += "帧数:";
        text += *v.frame;
        text += " ";
    }
    text += "处理速度:";
    if (v.fps) {
        text += *v.fps;
        text += "帧/秒(" + speed + "倍速) ";
    } else {
        text += speed + "倍速 ";
    }
    text += "视频时长:";
    text += SkarvoDateTimeExtension::ToFriendlyDisplayShort(ToOutputTime(v.time.value_or("")));
    text += " 码率:" + SizeText(v.bitrate) + "/s";
}

void AppendSummaryText(const StatusValues& v, std::string& text) {
    text += "编码结果 => 视频大小:" + SizeText(v.video) + ", 音频大小:" + SizeText(v.audio);
}

}  // namespace

int RenderProgress(std::string_view line, bool progressLineShown, std::string& text) {
    text.clear();
    Pattern::Match match;
    if (line.empty() || !Patterns().status.Find(line, 0, match)) return kNotStatusLine;

    const std::string cleaned = CleanUp(line);
    const StatusValues values = ReadStatusValues(cleaned);
    if (progressLineShown) text += kEraseLine;
    // A speed value marks a progress line; a status line without one is taken as the closing
    // summary.
    if (values.speed) {
        AppendProgressText(values, text);
        return kProgressWritten;
    }
    AppendSummaryText(values, text);
    return kSummaryWritten;
}

int TryPrintProgress(std::string_view line, bool progressLineShown) {
    std::string text;
    int result = RenderProgress(line, progressLineShown, text);
    if (!text.empty()) platform::Console::Write(text);
    return result;
}

}  // namespace vorlimb
