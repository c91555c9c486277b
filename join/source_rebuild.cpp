#include "join/source_rebuild.h"

#include <optional>
#include <tuple>

#include "join/run_lines.h"
#include "media/segment_rebuild.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/path.h"

namespace vorlimb {

namespace {

// Seconds as the line shows them: two decimals.
std::string SecondsText(double seconds) {
    const auto hundredths = static_cast<long long>(seconds * 100 + 0.5);
    std::string text = std::to_string(hundredths / 100) + ".";
    const long long rest = hundredths % 100;
    return text + (rest < 10 ? "0" : "") + std::to_string(rest);
}

}  // namespace

RebuiltCopies::~RebuiltCopies() { RemoveAll(); }

void RebuiltCopies::RemoveAll() noexcept {
    for (const std::string& name : names_) {
        try {
            std::ignore = files_.RemoveFile(folder_, name);  // false: nothing was left
        } catch (const platform::FileSystemError& failure) {
            // Said: once its source is cleaned up, no later run makes a copy
            // of that name again to replace it.
            try {
                platform::Console::WriteLine(Line(RunLine::WorkNotRemoved, {failure.FullReportText()}));
            } catch (...) {
            }
        }
    }
    names_.clear();
}

std::vector<Finding> RebuildDamagedSources(const std::vector<NotedSource>& sources,
                                           const std::vector<media::MediaHeader>& headers, const std::string& target,
                                           platform::FileOperations& files, const platform::HeldFolder& folder,
                                           RebuiltCopies& copies, NotedSources& noted) {
    std::vector<Finding> findings;
    if (!media::CanRebuild()) return findings;
    std::vector<bool> damaged(sources.size());
    bool any = false;
    for (size_t i = 0; i < sources.size(); ++i) {
        // A day without a damaged file reads nothing more than its headers.
        damaged[i] = i < headers.size() && !headers[i].streams && media::LacksIndex(sources[i].path);
        any = any || damaged[i];
    }
    if (!any) return findings;
    for (size_t i = 0; i < sources.size(); ++i) {
        if (!damaged[i]) continue;
        const std::string& path = sources[i].path;
        // The file keeps its bytes under its ".old" name, in either mode.
        if (files.IsExistingFile(path + std::string(kKeptSuffix))) continue;
        // The nearest healthy source of its folder, the one before first.
        const std::string home = platform::ParentFolder(path);
        std::vector<size_t> references;
        for (size_t distance = 1; distance < sources.size(); ++distance) {
            if (i >= distance && !damaged[i - distance]) references.push_back(i - distance);
            if (i + distance < sources.size() && !damaged[i + distance]) references.push_back(i + distance);
        }
        std::erase_if(references, [&](size_t r) { return platform::ParentFolder(sources[r].path) != home; });
        if (references.size() > 2) references.resize(2);
        for (size_t reference : references) {
            const std::string name = std::string(platform::FileName(target)) + ".tmp.rebuilt" + std::to_string(i + 1);
            copies.Add(name);
            media::RebuildOutcome outcome;
            try {
                platform::HeldFile copy = files.CreateHeldFile(folder, name);
                outcome = media::RebuildSegment(path, sources[reference].path, copy);
            } catch (const platform::FileSystemError&) {
                // A file that cannot be read, or a copy that cannot be
                // written (a full disk): judged as if there were no copy.
                break;
            }
            if (!outcome.rebuilt) continue;
            noted.rebuiltAs.insert_or_assign(path, folder.PathOf(name));
            findings.push_back(
                {path, SourceFault::LacksIndex,
                 std::to_string(outcome.rebuilt->pictures) + " 帧，" + SecondsText(outcome.rebuilt->seconds) + " 秒"});
            break;
        }
    }
    return findings;
}

std::vector<std::string> JoinedPaths(const NotedSources& noted) {
    std::vector<std::string> paths;
    paths.reserve(noted.sources.size());
    for (const NotedSource& source : noted.sources) {
        auto copy = noted.rebuiltAs.find(source.path);
        paths.push_back(copy != noted.rebuiltAs.end() ? copy->second : source.path);
    }
    return paths;
}

}  // namespace vorlimb
