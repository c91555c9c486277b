// Any bytes as a media file: reading the header neither crashes nor reads
// out of bounds, what it states is a real duration, and the streams it
// states have sizes and rates a file can have.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <tuple>

#include "verify/media_header.h"
#include "verify/stream_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    vorlimb::verify::MediaHeader header = vorlimb::verify::MediaHeaderOf(bytes);
    if (header.seconds && (!std::isfinite(*header.seconds) || *header.seconds <= 0)) std::abort();
    if (header.streams) {
        for (const vorlimb::verify::StreamLayout& stream : *header.streams) {
            if (stream.width && (*stream.width < 0 || *stream.width > 0xFFFFF)) std::abort();
            if (stream.height && (*stream.height < 0 || *stream.height > 0xFFFFF)) std::abort();
            if (stream.sampleRate && *stream.sampleRate < 0) std::abort();
            if (stream.channels && *stream.channels < 0) std::abort();
            std::ignore = vorlimb::verify::DescribeStream(stream);
        }
        std::ignore = vorlimb::verify::FindLayoutDifference(*header.streams, *header.streams);
    }
    return 0;
}
