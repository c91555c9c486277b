#pragma once
// The streams of a day, and which of its inputs can join them. A copying
// join takes its streams from its first input, so one odd input in first
// place would decide the streams of the whole day (a segment without sound
// would drop the day's sound); elsewhere an odd input loses or garbles its
// own frames. The day's streams are those of the day file when there is
// one, otherwise those most of the inputs share.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "media/stream_layout.h"

namespace vorlimb::verify {

using media::StreamLayouts;

/// The input whose streams most of the inputs could join after it (each
/// input counted whose streams the join carries intact), the earliest of
/// equals; none when no input's streams are known (null).
[[nodiscard]] std::optional<std::size_t> MostSharedStreams(const std::vector<const StreamLayouts*>& inputs);

/// An input that cannot join the day's streams, and what differs: its side,
/// then the day's, as the line that sets it aside shows them.
struct Misfit {
    std::size_t input;
    std::string detail;
};

/// What a join into a day file makes anew, so that the day file's side of
/// it is not compared with the first input's: the time bases, where the
/// container sets its own (Matroska); the sound's codec, which the codec
/// retry may re-encode (the append's own check judges what comes out).
struct MadeAnew {
    bool timeBases = false;
    bool soundCodec = false;
};

/// Each input (in join order; null for one whose streams are unknown, which
/// is passed over) that cannot join a day of `day`'s streams: the first one
/// joined must fit the day both ways, as it decides the streams; every later
/// one must fit what the join carries by then, as the check before the join
/// judges it.
[[nodiscard]] std::vector<Misfit> FindMisfits(const StreamLayouts& day, const std::vector<const StreamLayouts*>& inputs,
                                              MadeAnew anew = {});

}  // namespace vorlimb::verify
