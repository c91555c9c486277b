/*
 * Reduces time bases to lowest terms and puts a stream's known properties into one line of text.
 */
#include "media/stream_layout.h"

#include <numeric>

namespace vorlimb::media {

std::optional<TimeBase> TimeBase::Of(std::uint64_t num, std::uint64_t den) {
    if (num == 0 || den == 0) return std::nullopt;
    // 1000000/1000000000 becomes 1/1000, so equal units compare equal however they were written.
    // The zero check above keeps the divisor from being 0.
    std::uint64_t common = std::gcd(num, den);
    return TimeBase{num / common, den / common};
}

std::string DescribeStream(const StreamLayout& stream) {
    std::string text;
    switch (stream.kind) {
        case StreamKind::Video: text = "视频"; break;
        case StreamKind::Audio: text = "音频"; break;
        case StreamKind::Other: text = "其他流"; break;
    }
    // Appended piece by piece: GCC 12 warns falsely of overlapping copies
    // for " " + std::string in optimised builds.
    auto add = [&text](const std::string& piece) {
        text += ' ';
        text += piece;
    };
    add(stream.codec.empty() ? std::string("未知编码") : stream.codec);
    // The size needs both sides; unknown properties are left out, while a missing codec is named
    // as unknown.
    if (stream.width && stream.height) add(std::to_string(*stream.width) + "x" + std::to_string(*stream.height));
    if (stream.pictureFormat) add(*stream.pictureFormat);
    if (stream.sampleRate) add(std::to_string(*stream.sampleRate) + " Hz");
    if (stream.channels) add(std::to_string(*stream.channels) + " 声道");
    return text;
}

}  // namespace vorlimb::media
