#include "join/source_verdicts.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "join/source_check.h"

namespace vorlimb {

const std::vector<FaultRow>& FaultTable() {
    using enum SourceFault;
    using enum Verdict;
    static const std::vector<FaultRow> table{
        // The other run may have joined and cleaned up some of the sources.
        {Gone, LeaveForLater, "  - 源文件已不存在或不是普通文件，跳过：", ""},
        // Listed once: a file reached twice would be joined twice.
        {Repeated, Join, "  - 源文件重复出现，只合并一次：", ""},
        {SourceIsOutput, RefuseGroup, "- 错误：输出文件也是本组的源文件，不合并：", ""},
        // A camera may still write it; said apart when its clock is ahead,
        // so that someone checks the other clock.
        {StillWritten, LeaveForLater, "  - 源文件仍在写入，留待下次合并：", ""},
        {ClockAhead, LeaveForLater, "  - 源文件的修改时间晚于本机时钟，留待下次合并：", ""},
        {Empty, SetAside, "  - 源文件为空，不合并此文件：", ""},
        {StreamsUnreadable, SetAside, "  - 无法读取源文件的流参数，不合并此文件：", ""},
        {Incomplete, SetAside, "  - 源文件不完整（", "），不合并此文件："},
        // Found by the transcoder, which names no other fault of the file.
        {NotOpened, SetAside, "  - 转码程序无法打开源文件，不合并此文件：", ""},
        {StreamsDiffer, SetAside, "  - 源文件的音视频格式与本组不同（", "），不合并此文件："},
        // Found out only after the join, these would leave the source to be
        // appended again by every later run.
        {CleanUpNameTaken, SetAside, "  - 重命名源文件所需的文件名已被占用，不合并此文件：", ""},
        {CannotCleanUp, SetAside, "  - 无法删除或重命名此源文件，不合并此文件：", ""},
        {FolderWithoutCleanUp, RefuseGroup, "- 错误：无法在源文件所在的文件夹中删除或重命名文件，不合并：", ""},
        // Whatever stopped its clean-up before: appended again, it would be
        // in the day twice.
        {Recorded, InDayFile, "  - 此录像已在合并文件中，不再合并：", ""},
        // The power went while the camera wrote it: what it holds is joined
        // from a copy, and the file itself stays, as it may hold more.
        {LacksIndex, Rebuild, "  - 源文件缺少索引，已按同组文件重建后合并（", "）："},
        // After the clean-up the day file is the only copy of its
        // recordings: none is written where another user could remove it.
        {OutputFolderShared, RefuseGroup, "- 错误：输出文件夹可由他人改动（可写入者：", "），不合并："},
        {OutputFolderNotWritable, RefuseGroup, "- 错误：无权在输出文件夹中写入（可写入者：", "），不合并："},
        {OutputNameTaken, RefuseGroup, "- 错误：输出文件名已被他物占用（", "），不合并："},
        {LockNotOwn, RefuseGroup, "- 错误：锁文件不是本用户的普通文件，他人可以占用（", "），不合并："},
        // A run stopped without ending would keep every later one waiting.
        {LockHeldTooLong, RefuseGroup, "- 错误：另一个运行持有此文件夹的锁已超过 10 分钟（持有者：", "），不合并："},
    };
    return table;
}

const FaultRow& RowOf(SourceFault fault) {
    const std::vector<FaultRow>& table = FaultTable();
    auto row = std::find_if(table.begin(), table.end(), [fault](const FaultRow& r) { return r.fault == fault; });
    if (row == table.end()) throw std::logic_error("a fault without its row");
    return *row;
}

platform::ConsoleText LineOf(const Finding& finding) {
    const FaultRow& row = RowOf(finding.fault);
    platform::ConsoleText line = std::string(row.line);
    if (!row.afterDetail.empty()) line += finding.detail + std::string(row.afterDetail);
    line += platform::ConsoleText::Path(finding.path);
    return line;
}

GroupVerdicts::GroupVerdicts(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) verdicts_.emplace(path, Verdict::Join);
}

void GroupVerdicts::Add(Finding finding) {
    const Verdict verdict = RowOf(finding.fault).verdict;
    if (verdict == Verdict::RefuseGroup) refused_ = true;
    if (auto at = verdicts_.find(finding.path); at != verdicts_.end()) at->second = std::max(at->second, verdict);
    findings_.push_back(std::move(finding));
}

void GroupVerdicts::Add(std::vector<Finding> findings) {
    for (Finding& finding : findings) Add(std::move(finding));
}

Verdict GroupVerdicts::Of(const std::string& path) const {
    auto at = verdicts_.find(path);
    return at == verdicts_.end() ? Verdict::Join : at->second;
}

bool GroupVerdicts::Refused() const { return refused_; }

std::vector<platform::ConsoleText> GroupVerdicts::Lines() const {
    std::vector<platform::ConsoleText> lines;
    for (const Finding& finding : findings_) {
        const Verdict verdict = RowOf(finding.fault).verdict;
        // A group's refusal always shows; a source's fault only when it
        // decides what becomes of the source.
        auto at = verdicts_.find(finding.path);
        // A fault that leaves the source joined says something of the
        // listing, never of the verdict: it always shows.
        if (verdict != Verdict::RefuseGroup && verdict != Verdict::Join && at != verdicts_.end() &&
            at->second != verdict)
            continue;
        lines.push_back(LineOf(finding));
    }
    return lines;
}

std::vector<NotedSource> GroupVerdicts::Joining(const std::vector<NotedSource>& sources) const {
    std::vector<NotedSource> joining;
    joining.reserve(sources.size());
    for (const NotedSource& source : sources) {
        const Verdict verdict = Of(source.path);
        if (verdict == Verdict::Join || verdict == Verdict::Rebuild) joining.push_back(source);
    }
    return joining;
}

std::vector<NotedSource> GroupVerdicts::InDayFile(const std::vector<NotedSource>& sources) const {
    std::vector<NotedSource> held;
    for (const NotedSource& source : sources) {
        if (Of(source.path) == Verdict::InDayFile) held.push_back(source);
    }
    return held;
}

}  // namespace vorlimb
