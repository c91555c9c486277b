#include "verify/join_check.h"

#include "verify/completeness_check.h"
#include "verify/media_reader.h"

namespace vorlimb::verify {

JoinCheck::JoinCheck(const std::vector<std::string>& inputs) : inputs_(inputs) {
    headers_.reserve(inputs.size());
    for (const std::string& input : inputs) headers_.push_back(ReadMedia(input));
}

std::optional<platform::ConsoleText> JoinCheck::Refusal() const {
    // The first input sets the parameters; when its layout is unknown, any
    // two later inputs that differ still mean that one differs from it.
    std::optional<size_t> first;
    for (size_t i = 0; i < headers_.size(); ++i) {
        if (!headers_[i].streams) continue;
        if (!first) {
            first = i;
            continue;
        }
        if (std::optional<LayoutDifference> difference =
                FindLayoutDifference(*headers_[*first].streams, *headers_[i].streams)) {
            using platform::ConsoleText;
            return "- 错误：流参数与第一个文件不同，无法无损合并：" + ConsoleText::Path(inputs_[i]) + "（" +
                   difference->other + "），第一个文件 " + ConsoleText::Path(inputs_[*first]) + "（" +
                   difference->first + "）";
        }
    }
    return std::nullopt;
}

std::optional<std::string> JoinCheck::Shortfall(const std::string& output, std::int64_t outputBytes,
                                                std::optional<std::int64_t> payloadBytes) const {
    if (std::optional<std::string> missing = FindMissingBytes(outputBytes, payloadBytes)) return missing;
    std::vector<std::optional<double>> seconds;
    seconds.reserve(headers_.size());
    for (const MediaHeader& header : headers_) seconds.push_back(header.seconds);
    return FindShortfall(ReadMedia(output).seconds, seconds);
}

}  // namespace vorlimb::verify
