#pragma once
// What a media file's container header states: its duration and its
// stream layout, read in the process from the movie box of MP4/MOV (ISO
// base media) and the segment information and tracks of Matroska/WebM.
// Starting the transcoder for every file of a day costs seconds; these
// headers take a few small reads.
#include <optional>
#include <string>
#include <string_view>

#include "media/byte_source.h"
#include "media/stream_layout.h"

namespace vorlimb::media {

struct MediaHeader {
    /// None when the header states none (a fragmented MP4, a Matroska file
    /// written without seeking back) or the file is damaged or cut short.
    std::optional<double> seconds;
    /// None when the header cannot be read whole.
    std::optional<StreamLayouts> streams;
    /// The file starts as an MPEG transport or program stream, which the
    /// transcoder joins and whose streams only libavformat states.
    bool mpegStream = false;
    /// The text of the container's record tag (media/day_record.h); none
    /// when the file carries none or the header cannot be read.
    std::optional<std::string> record;
    /// The file ends inside the media data its index points into, or inside
    /// its last fragment (a copy or a recording cut short after its index
    /// was written): what is missing, as the line that sets it aside shows
    /// it. None when the file is whole or its header is unknown.
    std::optional<std::string> cutShort = std::nullopt;
};

/// True when the bytes start as an MPEG transport stream (sync bytes every
/// 188 bytes, or every 192 after a 4-byte time stamp) or an MPEG program
/// stream (a pack header).
[[nodiscard]] bool IsMpegStream(const ByteSource& in);

/// The header of the file; nothing known when it is in another format, is
/// damaged or cannot be read.
MediaHeader ReadMediaHeader(const std::string& path);

/// The same for a whole file held in memory.
MediaHeader MediaHeaderOf(std::string_view bytes);

/// The same for any source of bytes; raises platform::FileSystemError when
/// a read fails.
MediaHeader MediaHeaderOf(const ByteSource& in);

}  // namespace vorlimb::media
