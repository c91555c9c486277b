#include "verify/join_check.h"

#include <algorithm>
#include <utility>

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

JoinCheck::JoinCheck(const std::vector<std::string>& inputs, std::vector<MediaHeader> headers)
    : inputs_(inputs), headers_(std::move(headers)) {}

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
        CarryParameterSets(*decoder, streams);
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
    const double lastStart = headers_.empty() ? 0 : StartOf(headers_.back());
    if (std::optional<std::string> shortfall = FindShortfall(written.seconds, seconds, lastStart)) return shortfall;
    return FindStreamMismatch(written.streams, headers_);
}

std::optional<size_t> JoinCheck::InputStoppedIn(std::optional<double> outputSeconds) const {
    // The concat input reads its inputs in order and stops at the first it
    // cannot read on in. The output of a read that stopped ends within that
    // one, or (when it stopped in its last packets, or the input states the
    // length of its whole fragments only) about where the one before it
    // ends: the search starts at that one before. Without lengths it starts
    // at the first input.
    size_t from = 0;
    double end = 0;
    for (size_t i = 0; outputSeconds && i < headers_.size(); ++i) {
        if (!headers_[i].seconds) break;
        end += *headers_[i].seconds;
        const double margin = std::min(0.25, *headers_[i].seconds / 4);
        if (end > *outputSeconds + margin) break;
        from = i;
    }
    for (size_t i = from; i < inputs_.size(); ++i) {
        if (headers_[i].cutShort) return i;
    }
    return std::nullopt;
}

std::optional<double> JoinCheck::OutputSeconds(const std::string& output) { return ReadHeaderOrLibav(output).seconds; }

}  // namespace vorlimb::verify
