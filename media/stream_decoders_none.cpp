/*
 * Answers for a build without decoders: no decoder and no demuxed file, whatever the path.
 */
#include "media/stream_decoders.h"

namespace vorlimb::media {

bool HaveDecoders() { return false; }

std::unique_ptr<StreamDecoders> StreamDecoders::Open(const std::string&) { return nullptr; }

std::optional<DemuxedFile> DemuxFile(const std::string&) { return std::nullopt; }

}  // namespace vorlimb::media
