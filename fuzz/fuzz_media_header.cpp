// Any bytes as a media file: reading the header neither crashes nor reads
// out of bounds, what it states is a real duration, the streams it states
// have sizes, rates, time bases and lengths a file can have, and a join of
// the file with itself is judged intact.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "media/media_header.h"
#include "media/stream_layout.h"
#include "verify/completeness_check.h"
#include "verify/layout_difference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vorlimb::media;
    using vorlimb::verify::FindLayoutDifference;
    using vorlimb::verify::FindStreamMismatch;
    using vorlimb::verify::JoinedStreams;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    MediaHeader header = MediaHeaderOf(bytes);
    if (header.seconds && (!std::isfinite(*header.seconds) || *header.seconds <= 0)) std::abort();
    if (header.streams) {
        for (const StreamLayout& stream : *header.streams) {
            if (stream.width && (*stream.width < 0 || *stream.width > 0xFFFFF)) std::abort();
            if (stream.height && (*stream.height < 0 || *stream.height > 0xFFFFF)) std::abort();
            if (stream.sampleRate && *stream.sampleRate < 0) std::abort();
            if (stream.channels && *stream.channels < 0) std::abort();
            if (stream.timeBase && (stream.timeBase->num == 0 || stream.timeBase->den == 0)) std::abort();
            if (stream.seconds && (!std::isfinite(*stream.seconds) || *stream.seconds < 0)) std::abort();
            if (stream.channelConfiguration && (*stream.channelConfiguration < 0 || *stream.channelConfiguration > 15))
                std::abort();
            if (stream.audioObjectType && *stream.audioObjectType <= 0) std::abort();
            std::ignore = DescribeStream(stream);
        }
        if (FindLayoutDifference(*header.streams, *header.streams)) std::abort();
        for (size_t index : JoinedStreams(*header.streams)) {
            if (index >= header.streams->size()) std::abort();
        }
        std::ignore = FindStreamMismatch(header.streams, std::vector<MediaHeader>{header, header});
    }
    return 0;
}
