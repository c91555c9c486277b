// Any bytes as a media file: reading the duration from the header neither
// crashes nor reads out of bounds, and what it states is a real duration.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "transcoder/container_duration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<double> seconds = vorlimb::ContainerDurationOf(bytes);
    if (seconds && (!std::isfinite(*seconds) || *seconds <= 0)) std::abort();
    return 0;
}
