#pragma once
// The real decoders of a reference file's streams, in the process, which the
// rebuild of a file whose index was lost takes its measures from: the length
// of each sound frame, and the order in which the pictures are shown. Builds
// without libavcodec (Windows) have none, and rebuild nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlimb::media {

/// True when this build has the decoders and they can be loaded.
bool HaveDecoders();

class StreamDecoders {
public:
    /// Opened as the first picture and the first sound stream of
    /// `reference` are; null when this build has no decoder, the file
    /// cannot be read or a decoder cannot be opened.
    static std::unique_ptr<StreamDecoders> Open(const std::string& reference);
    virtual ~StreamDecoders() = default;

    /// The length of the sound frame at the start of `bytes`, which decodes
    /// whole into `samples` samples without error; none when none does.
    virtual std::optional<std::uint64_t> SoundFrameLength(std::string_view bytes, int samples) = 0;

    /// Decodes `count` pictures in decoding order (`picture(i)` gives the
    /// bytes of the i-th) and answers, for each picture shown in turn, its
    /// index; none on any decode error or when not every picture comes out.
    virtual std::optional<std::vector<std::size_t>> ShowingOrder(const std::function<std::string(std::size_t)>& picture,
                                                                 std::size_t count) = 0;
};

/// A packet as libavformat reads it from a file.
struct DemuxedPacket {
    int stream = 0;
    std::int64_t position = -1;
    std::int64_t size = 0;
    std::optional<std::int64_t> pts;
    std::optional<std::int64_t> dts;
};

struct DemuxedStream {
    bool picture = false;
    bool sound = false;
    double timeBase = 0;                ///< seconds per unit
    std::optional<std::int64_t> start;  ///< first presentation time, in units
};

struct DemuxedFile {
    std::vector<DemuxedStream> streams;
    std::vector<DemuxedPacket> packets;
    bool readError = false;
};

/// The packets of the file in the order libavformat reads them; none when
/// it cannot open the file or this build has no libavformat.
std::optional<DemuxedFile> DemuxFile(const std::string& path);

}  // namespace vorlimb::media
