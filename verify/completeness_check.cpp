#include "verify/completeness_check.h"

#include <algorithm>
#include <cmath>

namespace vorlimb::verify {

namespace {

// Seconds with two decimals, independent of any locale.
std::string ShowSeconds(double seconds) {
    long hundredths = std::lround(seconds * 100);
    std::string fraction = std::to_string(hundredths % 100);
    if (fraction.size() < 2) fraction = "0" + fraction;
    return std::to_string(hundredths / 100) + "." + fraction;
}

}  // namespace

std::optional<std::string> FindShortfall(std::optional<double> outputSeconds,
                                         const std::vector<std::optional<double>>& sourceSeconds) {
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
    // The tool's own outputs are written whole to a file that can be
    // rewound, so their header states a duration once the join finished.
    if (!outputSeconds) return std::string("- 错误：无法读取合并结果的时长，合并结果无法核对");
    double margin = std::min(1.0, *shortest / 2) + 0.005 * static_cast<double>(known + 1);
    if (*outputSeconds + margin >= sum) return std::nullopt;
    return "- 错误：合并结果不完整：时长 " + ShowSeconds(*outputSeconds) + " 秒，源文件合计 " + ShowSeconds(sum) +
           " 秒";
}

std::optional<std::string> FindMissingBytes(std::int64_t outputBytes, std::optional<std::int64_t> payloadBytes) {
    if (!payloadBytes) return std::nullopt;
    std::int64_t least = *payloadBytes - *payloadBytes / 200 - 4 * 1024;
    if (outputBytes >= least) return std::nullopt;
    return "- 错误：合并结果不完整：文件大小 " + std::to_string(outputBytes) + " 字节，转码程序写出的数据 " +
           std::to_string(*payloadBytes) + " 字节";
}

}  // namespace vorlimb::verify
