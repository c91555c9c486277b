#include "verify/completeness_check.h"

#include <algorithm>
#include <cmath>

#include "verify/layout_difference.h"

namespace vorlimb::verify {

using media::MediaHeader;
using media::StreamKind;
using media::StreamLayout;
using media::StreamLayouts;

namespace {

// Seconds with two decimals, independent of any locale.
std::string ShowSeconds(double seconds) {
    long hundredths = std::lround(seconds * 100);
    std::string fraction = std::to_string(hundredths % 100);
    if (fraction.size() < 2) fraction = "0" + fraction;
    return std::to_string(hundredths / 100) + "." + fraction;
}

// On intact joins every stream ends close to where the sources place it,
// however many joints (doc/measurements.md): the output's times are rounded
// once, to milliseconds, and each joint can add no more than its offset's
// rounding to a microsecond.
constexpr double kRounding = 0.005;
constexpr double kDriftPerJoint = 0.00001;

std::optional<double> Shortest(const std::vector<MediaHeader>& sources) {
    std::optional<double> shortest;
    for (const MediaHeader& source : sources) {
        if (source.seconds) shortest = std::min(shortest.value_or(*source.seconds), *source.seconds);
    }
    return shortest;
}

}  // namespace

double StartOf(const MediaHeader& source) {
    if (!source.streams || source.streams->empty()) return 0;
    double start = INFINITY;
    for (const StreamLayout& stream : *source.streams) start = std::min(start, stream.start.value_or(0));
    return start;
}

double StreamTolerance(size_t joints, double shortestSource) {
    return std::min(shortestSource / 2, kRounding + kDriftPerJoint * static_cast<double>(joints));
}

std::optional<std::string> FindShortfall(std::optional<double> outputSeconds,
                                         const std::vector<std::optional<double>>& sourceSeconds, double lastStart) {
    double sum = 0;
    std::optional<double> shortest;
    size_t known = 0;
    for (const std::optional<double>& seconds : sourceSeconds) {
        if (!seconds) continue;
        ++known;
        sum += *seconds;
        shortest = std::min(shortest.value_or(*seconds), *seconds);
    }
    if (!shortest) return std::nullopt;
    if (sourceSeconds.back()) sum -= lastStart;
    // The tool's own outputs are written whole to a file that can be
    // rewound, so their header states a duration once the join finished.
    if (!outputSeconds) return std::string("- 错误：无法读取合并结果的时长，合并结果无法核对");
    double margin = std::min(*shortest / 2, 1.0 + kDriftPerJoint * static_cast<double>(known - 1));
    if (*outputSeconds + margin >= sum) return std::nullopt;
    return "- 错误：合并结果不完整：时长 " + ShowSeconds(*outputSeconds) + " 秒，源文件合计 " + ShowSeconds(sum) +
           " 秒";
}

std::optional<std::string> FindStreamMismatch(const std::optional<StreamLayouts>& output,
                                              const std::vector<MediaHeader>& sources) {
    if (!output || sources.empty() || !sources[0].streams) return std::nullopt;
    std::optional<double> shortest = Shortest(sources);
    if (!shortest) return std::nullopt;
    for (size_t index : JoinedStreams(*sources[0].streams)) {
        StreamKind kind = (*sources[0].streams)[index].kind;
        // The output has one stream of each kind the join takes.
        auto written = std::find_if(output->begin(), output->end(),
                                    [kind](const StreamLayout& stream) { return stream.kind == kind; });
        if (written == output->end() || !written->seconds) continue;
        // The stream ends in the last source that has it, which starts
        // where the durations of the ones before it add up to.
        // Each source is taken from its earliest stream's start on; a
        // stream that starts later may lose as much of its last frame's
        // time (ffmpeg's MP4 reader ends it where its edit would without
        // the wait at its head).
        std::optional<double> expected;
        double cut = 0;
        double offset = 0;
        for (const MediaHeader& source : sources) {
            if (!source.streams) return std::nullopt;
            if (index < source.streams->size()) {
                const StreamLayout& stream = (*source.streams)[index];
                expected =
                    stream.seconds ? std::optional<double>(offset + *stream.seconds - StartOf(source)) : std::nullopt;
                cut = stream.start.value_or(0) - StartOf(source);
            }
            if (!source.seconds) {
                offset = NAN;
            } else {
                offset += *source.seconds;
            }
        }
        if (!expected || std::isnan(*expected)) continue;
        double tolerance = StreamTolerance(sources.size() - 1, *shortest);
        double lead = std::min(1.0, *shortest / 2);
        cut = std::min(cut, lead);
        if (*written->seconds >= *expected - tolerance - cut && *written->seconds <= *expected + tolerance + lead)
            continue;
        return std::string("- 错误：合并结果的") + (kind == StreamKind::Video ? "视频" : "音频") + "流时长 " +
               ShowSeconds(*written->seconds) + " 秒，源文件合计 " + ShowSeconds(*expected) + " 秒";
    }
    return std::nullopt;
}

std::optional<std::string> FindMissingBytes(std::int64_t outputBytes, std::optional<std::int64_t> payloadBytes) {
    if (!payloadBytes) return std::nullopt;
    std::int64_t least = *payloadBytes - *payloadBytes / 200 - 4 * 1024;
    if (outputBytes >= least) return std::nullopt;
    return "- 错误：合并结果不完整：文件大小 " + std::to_string(outputBytes) + " 字节，转码程序写出的数据 " +
           std::to_string(*payloadBytes) + " 字节";
}

}  // namespace vorlimb::verify
