/*
 * Parses two binary codec configurations for a decoder: the bit-packed AAC one and the
 * byte-aligned HEVC record. Both functions work on a view of bytes already in memory, keep no
 * state between calls and return nullopt when the input ends too early.
 */
#include "media/decoder_config.h"

#include "media/byte_source.h"

namespace vorlimb::media {

std::optional<AudioSpecificConfig> ReadAudioSpecificConfig(std::string_view bytes) {
    // Object type (5 bits, 31: 6 more follow), frequency index (4, 15: 24
    // bits of rate follow), channel configuration (4).
    std::uint64_t bits = BigEndian(bytes.substr(0, 8));
    int width = 8 * static_cast<int>(std::min<size_t>(8, bytes.size()));
    // Takes the next bits from the top; width counts those left below them. The bytes 12 10 (hex)
    // take it through 16, 11, 7 and 3 and give object type 2, index 4 (44100) and channel
    // configuration 2. Once negative it stays so and reads give 0, so one check at the end catches
    // a short input.
    auto take = [&](int count) {
        width -= count;
        return width < 0 ? 0u : static_cast<unsigned>(bits >> width & ((1u << count) - 1));
    };
    AudioSpecificConfig config;
    config.objectType = static_cast<int>(take(5));
    if (config.objectType == 31) config.objectType = 32 + static_cast<int>(take(6));
    static constexpr int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                     22050, 16000, 12000, 11025, 8000,  7350};
    unsigned index = take(4);
    if (index == 15) {
        config.sampleRate = static_cast<int>(take(24));
    } else if (index < 13) {
        config.sampleRate = kRates[index];
    }
    config.channelConfiguration = static_cast<int>(take(4));
    if (width < 0 || config.objectType == 0) return std::nullopt;
    // Configurations 0 and 8 to 15 leave the channel count unset.
    if (config.channelConfiguration >= 1 && config.channelConfiguration <= 7)
        config.channels = config.channelConfiguration == 7 ? 8 : config.channelConfiguration;
    return config;
}

std::optional<HevcConfig> ReadHevcConfig(std::string_view bytes) {
    if (bytes.size() < 23) return std::nullopt;
    static constexpr const char* kChroma[] = {"4:0:0", "4:2:0", "4:2:2", "4:4:4"};
    unsigned chroma = static_cast<unsigned char>(bytes[16]) & 3u;
    unsigned depth = (static_cast<unsigned char>(bytes[17]) & 7u) + 8;
    HevcConfig config{std::string(kChroma[chroma]) + " " + std::to_string(depth) + "-bit",
                      {},
                      (static_cast<unsigned char>(bytes[21]) & 3) + 1};
    // numOfArrays, then per array: type, count of NAL units, each with a
    // 16-bit length.
    size_t at = 23;
    unsigned arrays = static_cast<unsigned char>(bytes[22]);
    for (unsigned a = 0; a < arrays; ++a) {
        if (bytes.size() - at < 3) return std::nullopt;
        std::uint64_t count = BigEndian(bytes.substr(at + 1, 2));
        at += 3;
        for (std::uint64_t n = 0; n < count; ++n) {
            if (bytes.size() - at < 2) return std::nullopt;
            size_t length = static_cast<size_t>(BigEndian(bytes.substr(at, 2)));
            // The check above leaves at least two bytes, so this subtraction cannot wrap.
            if (bytes.size() - at - 2 < length) return std::nullopt;
            // The two length bytes are copied too, whatever lengthSize says.
            config.parameterSets.append(bytes.substr(at, 2 + length));
            at += 2 + length;
        }
    }
    return config;
}

}  // namespace vorlimb::media
