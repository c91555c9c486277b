#include "join/run_lines.h"

#include "join/source_verdicts.h"

namespace vorlimb {

namespace {

NightMeaning MeaningOf(Verdict verdict) {
    switch (verdict) {
        case Verdict::Join: return NightMeaning::Fine;
        case Verdict::InDayFile: return NightMeaning::Fine;
        case Verdict::SetAside: return NightMeaning::NeedsPerson;
        case Verdict::LeaveForLater: return NightMeaning::LeftForLater;
        case Verdict::RefuseGroup: return NightMeaning::Failed;
    }
    return NightMeaning::Failed;
}

std::vector<RunLine> BuildRunLines() {
    using enum NightMeaning;
    std::vector<RunLine> lines{
        {"- 合并成功！", Fine},
        {"- 二次合并完成！", Fine},
        {"- 删除源文件完成！", Fine},
        {"- 重命名源文件完成！", Fine},
        {"- 另一个运行正在写入此文件夹，等待其结束：", Fine},
        {"警告：检测到编码错误，尝试强制转码音频！", Fine},
        {"- 没有可合并的源文件，跳过本组", Fine},
        {"- 上次运行删除源文件时中断，此文件留待核对后手动删除：", NeedsPerson},
        {"  - 此文件已不是合并时的文件，保留：", LeftForLater},
        {"- 合并失败", Failed},
        {"- 二次合并失败！", Failed},
        {"- 写入磁盘失败", Failed},
        {"- 错误：", Failed},
        {"错误：", Failed},
        {" => 创建文件夹失败：", Failed},
        {"  - 删除失败：", Failed},
        {"  - 重命名失败：", Failed},
        {"请通过参数指定要合并的文件或文件夹！", Failed},
    };
    for (const FaultRow& row : FaultTable()) lines.push_back({row.line, MeaningOf(row.verdict)});
    return lines;
}

// A group key before its line: the digits are not part of the fixed start.
std::string_view AfterGroupKey(std::string_view line) {
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    return digits > 0 ? line.substr(digits) : line;
}

}  // namespace

std::string_view NameOf(NightMeaning meaning) {
    switch (meaning) {
        case NightMeaning::Fine: return "fine";
        case NightMeaning::LeftForLater: return "later";
        case NightMeaning::NeedsPerson: return "person";
        case NightMeaning::Failed: return "failed";
    }
    return "failed";
}

const std::vector<RunLine>& RunLines() {
    static const std::vector<RunLine> lines = BuildRunLines();
    return lines;
}

NightMeaning NightMeaningOf(std::string_view line) {
    const RunLine* best = nullptr;
    for (const RunLine& row : RunLines()) {
        std::string_view text = row.text;
        std::string_view against = text.starts_with(" => ") ? AfterGroupKey(line) : line;
        if (!against.starts_with(text)) continue;
        if (best == nullptr || text.size() > best->text.size()) best = &row;
    }
    return best == nullptr ? NightMeaning::Fine : best->meaning;
}

}  // namespace vorlimb
