// Any bytes as the media data of a file whose index was lost: the walk
// neither crashes nor reads out of bounds, and the samples it names lie
// inside the data, one after another, in the order it gives, with the first
// picture a key picture. The first byte chooses the sound: AAC-like frames
// whose length the next byte states, or plain samples.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "media/byte_source.h"
#include "media/mdat_walker.h"
#include "media/nal_units.h"

namespace {

// The configuration of a 320x240 H.264 stream as libx264 writes it.
constexpr unsigned char kAvcConfig[] = {0x01, 0x64, 0x00, 0x0d, 0xff, 0xe1, 0x00, 0x17, 0x67, 0x64, 0x00,
                                        0x0d, 0xac, 0xb2, 0x02, 0x83, 0xf6, 0x02, 0x20, 0x00, 0x00, 0x03,
                                        0x00, 0x20, 0x00, 0x00, 0x06, 0x41, 0xe2, 0x85, 0x49, 0x01, 0x00,
                                        0x06, 0x68, 0xeb, 0xc3, 0xcb, 0x22, 0xc0, 0xfd, 0xf8, 0xf8, 0x00};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vorlimb::media;
    if (size < 1) return 0;
    static const PictureSyntax syntax =
        *PictureSyntax::FromAvcConfig(std::string_view(reinterpret_cast<const char*>(kAvcConfig), sizeof(kAvcConfig)));
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    MemorySource in(bytes);
    SoundFraming sound;
    if (data[0] & 1) {
        sound.longestFrame = 64;
        sound.frameAt = [&](std::uint64_t at) -> std::optional<std::uint64_t> {
            if (at >= bytes.size()) return std::nullopt;
            auto length = static_cast<unsigned char>(bytes[at]);
            if (length < 2 || length > 64 || (length & 3) != 0) return std::nullopt;
            return length;
        };
    } else {
        sound.sampleBytes = 1 + (data[0] >> 1 & 1);
        sound.longestRun = 256;
    }
    MdatWalk walk = WalkMediaData(in, 0, bytes.size(), syntax, 4096, sound);
    if (walk.order.size() != walk.pictures.size() + walk.sounds.size()) std::abort();
    if (!walk.pictures.empty() && !walk.pictures[0].key) std::abort();
    size_t picture = 0, frame = 0;
    std::uint64_t at = 0;
    for (bool isPicture : walk.order) {
        const WalkedSample& sample = isPicture ? walk.pictures[picture++] : walk.sounds[frame++];
        if (sample.offset != at || sample.size == 0 || sample.offset + sample.size > bytes.size()) std::abort();
        at = sample.offset + sample.size;
    }
    if (walk.stoppedAt > bytes.size()) std::abort();
    return 0;
}
