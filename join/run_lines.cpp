/*
 * Keeps the wording of a run's messages and what each means for the night in one table, used in
 * both directions. Line fills a row's placeholders to print it, while RowOfLine takes a printed
 * line and finds its row again by matching the fixed text around the placeholders. Printing reads
 * the fixed rows directly; recognising and exporting go through RunLines, which adds a row per
 * source fault on first use. A change to a text therefore alters what is printed, recognised and
 * exported together.
 */
#include "join/run_lines.h"

#include <stdexcept>
#include <string>

#include "join/source_verdicts.h"

namespace vorlimb {
namespace {

using M = NightMeaning;
using L = RunLine;

// Each line other than SourceVerdict needs exactly one row, because Line looks its text up here.
// Fixed text must not hold a '<' followed later by a '>', which would be read as a placeholder.
// Row order matters too: RunLines keeps it, and the fault rows are inserted at CodecRetry.
constexpr RunLineRow kFixedRows[] = {
    {L::MissingOptionValue, "错误： <detail> 选项后缺少参数值。", M::Failed},
    {L::BadFileType, "错误： -t 指定的格式需要为 mp4 或 mkv 其中之一。", M::Failed},
    {L::NoTranscoder,
     "错误：未检测到 ffempg。本程序依赖ffmpeg。请确保相关软件包已安装，或当前目录下存在 <path> 且可正常执行。",
     M::Failed},
    {L::Searching, "正在搜索文件和目录...", M::Fine},
    {L::Found, "搜索到了 <n> 个文件，正在预处理 ...", M::Fine},
    {L::NoRecordings, "请通过参数指定要合并的文件或文件夹！", M::Failed},
    {L::OutputFolderDefaulted, "未指定输出目录，自动设定为当前目录", M::Fine},
    {L::OutputFolder, "合并后的文件位置在：<path>", M::Fine},
    {L::WillDelete, "合并后将会删除源文件", M::Fine},
    {L::WillRename, "合并后将会重命名源文件", M::Fine},
    {L::WillJoin, "将要合并 <n> 个视频", M::Fine},
    {L::AsideLeftover, "- 上次运行删除源文件时中断，此文件留待核对后手动删除：<path>", M::NeedsPerson},
    {L::FirstJoinTarget, "=> 初次合并，目标路径：<path>", M::Fine},
    {L::Contains, "=> 包含 <n> 视频：", M::Fine},
    {L::ListEntry, "  [<n>] <path>", M::Fine},
    {L::FolderNotCreated, "<n> => 创建文件夹失败：<detail>", M::Failed},
    {L::FolderLinkOthersCouldPlant, "- 错误：目标文件夹是他人可以放置的链接，不合并：<path>", M::Failed},
    {L::CannotLockFolder, "- 错误：无法锁定输出文件夹，不合并：<path>", M::Failed},
    {L::WaitingForOtherRun, "- 另一个运行正在写入此文件夹，等待其结束：<path>", M::Fine},
    {L::NothingToJoin, "- 没有可合并的源文件，跳过本组", M::Fine},
    {L::CodecRetry, "警告：检测到编码错误，尝试强制转码音频！", M::Fine},
    {L::PathWithLineBreak, "- 错误：源文件路径含有换行符，无法写入合并列表：<path>", M::Failed},
    {L::StreamsUnknown, "- 错误：无法读取文件的流参数，无法核对合并：<path>", M::Failed},
    {L::StreamsDiffer,
     "- 错误：流参数与第一个文件不同，无法无损合并：<path>（<detail>），第一个文件 <path>（<detail>）", M::Failed},
    {L::PermissionDenied, "- 错误：创建文件权限被拒绝！", M::Failed},
    {L::SourceNotOpened, "- 错误：无法打开源文件：<path>", M::Failed},
    {L::SourceReadError, "- 错误：转码程序读取源文件时出错：<detail>", M::Failed},
    {L::SourceReadErrorNamed, "- 错误：转码程序读取此源文件时出错（<detail>）：<path>", M::Failed},
    {L::DiskFull, "- 错误：磁盘空间不足，合并结果无法写完", M::Failed},
    {L::TrailerNotWritten, "- 错误：合并结果的结尾无法写入", M::Failed},
    {L::OutputNotClosed, "- 错误：合并结果无法写完并关闭", M::Failed},
    {L::StoppedByKey, "- 错误：合并被标准输入上的按键 q 停止", M::Failed},
    {L::OutputIncomplete, "- 错误：合并结果不完整：<detail>", M::Failed},
    {L::OutputStreamShort, "- 错误：合并结果的<detail>", M::Failed},
    {L::OutputLengthUnknown, "- 错误：无法读取合并结果的时长，合并结果无法核对", M::Failed},
    {L::WorkReplaced, "- 合并失败：工作文件已被替换：<path>", M::Failed},
    {L::Joined, "- 合并成功！", M::Fine},
    {L::JoinFailed, "- 合并失败！", M::Failed},
    {L::SecondJoin, "- 已存在原始合并文件，二次合并！", M::Fine},
    {L::SecondJoined, "- 二次合并完成！", M::Fine},
    {L::SecondJoinFailed, "- 二次合并失败！", M::Failed},
    {L::SourceChanged, "- 合并失败：源文件在合并期间被改动，保留所有源文件：<path>", M::Failed},
    {L::HeldByAnotherProgram, "- 合并失败：文件正被另一个程序使用，保留所有源文件：<path>", M::Failed},
    {L::NotFlushed, "- 写入磁盘失败，保留源文件：<detail>", M::Failed},
    {L::WorkNotRemoved, "- 错误：无法删除工作文件：<detail>", M::Failed},
    {L::Deleting, "- 正在删除源文件", M::Fine},
    {L::Deleted, "- 删除源文件完成！", M::Fine},
    {L::DeleteFailed, "  - 删除失败：<detail>", M::Failed},
    {L::Renaming, "- 正在重命名源文件", M::Fine},
    {L::Renamed, "- 重命名源文件完成！", M::Fine},
    {L::RenameFailed, "  - 重命名失败：<detail>", M::Failed},
    {L::CleanUpEntry, "  - <path>", M::Fine},
    {L::NotTheJoinedFile, "  - 此文件已不是合并时的文件，保留：<path>", M::LeftForLater},
    // Lines of the same kind that no row above gives (the reports of a stop
    // on standard error, the option walk's, a newer tool's), by their start.
    {L::OtherFailure, "- 错误：<detail>", M::Failed},
    {L::RunStopped, "错误：<detail>", M::Failed},
    {L::InternalError, "错误：未知的内部错误", M::Failed},
};

// With no default case, a compiler can warn when a new verdict is not handled; a value outside the
// enumeration counts as Failed, so it is noticed rather than passed over.
NightMeaning MeaningOf(Verdict verdict) {
    switch (verdict) {
        case Verdict::Join: return NightMeaning::Fine;
        case Verdict::InDayFile: return NightMeaning::Fine;
        case Verdict::SetAside: return NightMeaning::NeedsPerson;
        case Verdict::Rebuild: return NightMeaning::Fine;
        case Verdict::LeaveForLater: return NightMeaning::LeftForLater;
        case Verdict::RefuseGroup: return NightMeaning::Failed;
    }
    return NightMeaning::Failed;
}

// The rows of the sources' faults go where their lines come in a run: after
// the group's listing, before the join.
std::vector<RunLineRow> BuildRows() {
    // Owns the texts that the fault rows only view, so it must outlive them. It is never cleared:
    // a second call would append again, leaving earlier views dangling and running the index below
    // past the end of FaultTable.
    static std::vector<std::string> texts;
    for (const FaultRow& row : FaultTable()) {
        texts.push_back(std::string(row.line) +
                        (row.afterDetail.empty() ? "<path>" : "<detail>" + std::string(row.afterDetail) + "<path>"));
    }
    // Views are taken only now that texts is complete, since growing the vector moves its strings
    // and would invalidate views into them.
    std::vector<RunLineRow> rows;
    for (const RunLineRow& row : kFixedRows) {
        // Without a CodecRetry row the fault rows would be left out entirely.
        if (row.line == L::CodecRetry) {
            for (size_t i = 0; i < texts.size(); ++i)
                rows.push_back({L::SourceVerdict, texts[i], MeaningOf(FaultTable()[i].verdict)});
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

const std::vector<RunLineRow>& RunLines() {
    // Built once, on the first call, even with several threads; the row pointers RowOfLine returns
    // stay valid because the vector never changes afterwards.
    static const std::vector<RunLineRow> rows = BuildRows();
    return rows;
}

// Parts are matched by position alone, not by placeholder name. ListEntry, "  [<n>] <path>", given
// 3 and a path, yields "  [", 3, "] " and the path. SourceVerdict has no fixed row, so its text
// stays empty and passing parts for it throws.
platform::ConsoleText Line(RunLine line, std::initializer_list<platform::ConsoleText> parts) {
    std::string_view text;
    for (const RunLineRow& row : kFixedRows) {
        if (row.line == line) text = row.text;
    }
    platform::ConsoleText result;
    auto part = parts.begin();
    while (!text.empty()) {
        size_t open = text.find('<');
        size_t close = open == std::string_view::npos ? open : text.find('>', open);
        if (close == std::string_view::npos) {
            result += platform::ConsoleText(text);
            break;
        }
        result += platform::ConsoleText(text.substr(0, open));
        // Checked before the dereference below, which would otherwise read past the end of the
        // list.
        if (part == parts.end()) throw std::logic_error("too few parts for the line: " + std::string(text));
        result += *part++;
        text.remove_prefix(close + 1);
    }
    if (part != parts.end()) throw std::logic_error("too many parts for a line");
    return result;
}

namespace {

// How much fixed text of `pattern` the line matches: its pieces between the
// placeholders in order, the first at the line's start and the last at its
// end; -1 when it does not match.
long MatchedText(std::string_view pattern, std::string_view printed) {
    long matched = 0;
    bool first = true;
    for (;;) {
        size_t open = pattern.find('<');
        size_t close = open == std::string_view::npos ? open : pattern.find('>', open);
        std::string_view piece = close == std::string_view::npos ? pattern : pattern.substr(0, open);
        const bool last = close == std::string_view::npos;
        if (first) {
            // substr stops at the end of a shorter line, so the comparison fails without reading
            // beyond it.
            if (printed.substr(0, piece.size()) != piece) return -1;
            printed.remove_prefix(piece.size());
        } else if (last) {
            // Compares only what earlier pieces left over, so no text is counted twice. A pattern
            // ending in a placeholder has an empty last piece, which accepts any remainder.
            if (printed.size() < piece.size() || printed.substr(printed.size() - piece.size()) != piece) return -1;
            printed = {};
        } else {
            // Taking the leftmost occurrence leaves the most text for the later pieces, so no
            // other position needs trying.
            size_t at = printed.find(piece);
            if (at == std::string_view::npos) return -1;
            printed.remove_prefix(at + piece.size());
        }
        matched += static_cast<long>(piece.size());
        // A piece both first and last means no placeholders, and then the whole line must be
        // equal: even a trailing line break makes it fail.
        if (last) return first && !printed.empty() ? -1 : matched;
        first = false;
        pattern.remove_prefix(close + 1);
    }
}

}  // namespace

const RunLineRow* RowOfLine(std::string_view printed) {
    const RunLineRow* best = nullptr;
    long most = -1;
    for (const RunLineRow& row : RunLines()) {
        long matched = MatchedText(row.text, printed);
        // Starting from -1 keeps out rows that do not match, and the strict comparison leaves a
        // tie with the earlier row. In UTF-8, the full-disk line matches OtherFailure with 11
        // bytes and DiskFull with 56, so the specific row wins wherever it stands.
        if (matched > most) {
            most = matched;
            best = &row;
        }
    }
    return best;
}

NightMeaning NightMeaningOf(std::string_view printed) {
    const RunLineRow* row = RowOfLine(printed);
    return row ? row->meaning : NightMeaning::Fine;
}

std::string_view NameOf(NightMeaning meaning) {
    switch (meaning) {
        case NightMeaning::Fine: return "fine";
        case NightMeaning::LeftForLater: return "later";
        case NightMeaning::NeedsPerson: return "person";
        case NightMeaning::Failed: return "failed";
    }
    return "failed";
}

void WriteRunLinesTable(std::ostream& out) {
    // Tab and line break separate the fields and rows, so no row's text may contain either.
    for (const RunLineRow& row : RunLines()) out << NameOf(row.meaning) << '\t' << row.text << '\n';
}

}  // namespace vorlimb
