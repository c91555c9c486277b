#include "verify/join_check.h"

#include <algorithm>

#include "media/libav_reader.h"
#include "media/media_reader.h"
#include "verify/completeness_check.h"
#include "verify/layout_difference.h"

namespace vorlimb::verify {

using media::MediaHeader;
using media::ReadHeaderOrLibav;
using media::ReadHeadersOrLibav;
using media::StreamLayouts;

JoinCheck::JoinCheck(const std::vector<std::string>& inputs) : inputs_(inputs), headers_(ReadHeadersOrLibav(inputs)) {}

std::optional<platform::ConsoleText> JoinCheck::Refusal() const {
    using platform::ConsoleText;
    // The first input sets the parameters. An input whose streams no reader
    // can state cannot be shown to come through, and may be no media file
    // at all (a playlist that names other files); an MPEG stream in a build
    // without a reader of it is left to the checks after the join.
    std::optional<StreamLayouts> decoder;
    bool firstUnread = false;  // the parameters the join takes are unknown
    for (size_t i = 0; i < headers_.size(); ++i) {
        if (!headers_[i].streams) {
            if (headers_[i].mpegStream && !media::HasFallbackReader()) {
                firstUnread = firstUnread || i == 0;
                continue;
            }
            return "- 错误：无法读取文件的流参数，无法核对合并：" + ConsoleText::Path(inputs_[i]);
        }
        const StreamLayouts& streams = *headers_[i].streams;
        if (firstUnread) continue;
        if (!decoder) {
            decoder = streams;
            continue;
        }
        if (std::optional<LayoutDifference> difference = FindLayoutDifference(*decoder, streams)) {
            return "- 错误：流参数与第一个文件不同，无法无损合并：" + ConsoleText::Path(inputs_[i]) + "（" +
                   difference->other + "），第一个文件 " + ConsoleText::Path(inputs_[0]) + "（" + difference->first +
                   "）";
        }
        // Parameter sets in an input's key frames stay with the decoder for
        // the inputs after it.
        for (size_t index : JoinedStreams(*decoder)) {
            if (index < streams.size() && streams[index].parameterSetsInKeyFrames)
                (*decoder)[index].parameterSets = streams[index].parameterSets;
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
    MediaHeader written = ReadHeaderOrLibav(output);
    if (std::optional<std::string> shortfall = FindShortfall(written.seconds, seconds)) return shortfall;
    return FindStreamMismatch(written.streams, headers_);
}

}  // namespace vorlimb::verify
