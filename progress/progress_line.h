#pragma once
// The live progress line: one transcoder status line rewritten as a short
// Chinese text over the previous one on the terminal line.
#include <string>
#include <string_view>

namespace vorlimb {

/// Results of TryPrintProgress.
inline constexpr int kNotStatusLine = 0;
inline constexpr int kProgressWritten = 1;
inline constexpr int kSummaryWritten = 2;

/// Builds into `text` what TryPrintProgress would write (erase sequence
/// included) and returns the result code; `text` is empty for code 0.
[[nodiscard]] int RenderProgress(std::string_view line, bool progressLineShown, std::string& text);

/// Shows a status line as progress text or closing summary; no line end.
[[nodiscard]] int TryPrintProgress(std::string_view line, bool progressLineShown);

}  // namespace vorlimb
