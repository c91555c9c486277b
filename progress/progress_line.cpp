#include "progress/progress_line.h"

#include "platform/console.h"

namespace vorlimb {

int RenderProgress(std::string_view, bool, std::string& text) {
    text.clear();
    return kNotStatusLine;
}

int TryPrintProgress(std::string_view line, bool progressLineShown) {
    std::string text;
    int result = RenderProgress(line, progressLineShown, text);
    if (!text.empty()) platform::Console::Write(text);
    return result;
}

}  // namespace vorlimb
