#pragma once
// What a decoder is opened with, read from the configuration a container
// stores for it (MP4's esds and hvcC, Matroska's CodecPrivate, libavformat's
// extradata): the same bytes in every container.
#include <optional>
#include <string>
#include <string_view>

namespace vorlimb::media {

/// The fields of an AAC AudioSpecificConfig that the decoder is set up by.
struct AudioSpecificConfig {
    int objectType = 0;
    std::optional<int> sampleRate;  ///< none for a reserved index
    int channelConfiguration = 0;   ///< 0: stated elsewhere in the stream
    std::optional<int> channels;    ///< from the configuration, when it names them
};
std::optional<AudioSpecificConfig> ReadAudioSpecificConfig(std::string_view bytes);

/// An HEVC decoder configuration record ("hvcC").
struct HevcConfig {
    /// "4:2:0 8-bit"
    std::string pictureFormat;
    /// The NAL units of all its arrays, each with its length, in order.
    std::string parameterSets;
    /// The bytes of the length in front of each NAL unit of a sample.
    int lengthSize = 4;
};
std::optional<HevcConfig> ReadHevcConfig(std::string_view bytes);

}  // namespace vorlimb::media
