#include "media/stream_decoders.h"

namespace vorlimb::media {

std::unique_ptr<StreamDecoders> StreamDecoders::Open(const std::string&) { return nullptr; }

std::optional<DemuxedFile> DemuxFile(const std::string&) { return std::nullopt; }

}  // namespace vorlimb::media
