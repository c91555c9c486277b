#pragma once
// Which differences between the stream layouts of a join's inputs a copying
// join damages. It writes every input under the stream parameters of the
// first, matched by stream number, and carries only the streams the
// transcoder picks from the first input, so an input whose streams differ
// from those in a way the output cannot carry loses or garbles frames,
// samples or their times.
#include <optional>
#include <string>
#include <vector>

#include "media/stream_layout.h"

namespace vorlimb::verify {

using media::StreamLayouts;

/// The streams a join takes from its first input, as the transcoder picks
/// them when its arguments name none: the video stream of the largest
/// picture and the audio stream of the most channels, the earlier of equals.
std::vector<size_t> JoinedStreams(const StreamLayouts& first);

/// What makes `other` damage a copying join that takes its parameters from
/// `first`: the text of `other`'s side and of `first`'s side; none when the
/// join carries `other` intact. Only what both headers state is compared.
struct LayoutDifference {
    std::string other;
    std::string first;
};
[[nodiscard]] std::optional<LayoutDifference> FindLayoutDifference(const StreamLayouts& first,
                                                                   const StreamLayouts& other);

/// The decoder configuration a join carries on after `streams`: parameter
/// sets in an input's key frames stay with the decoder for the inputs after
/// it.
void CarryParameterSets(StreamLayouts& decoder, const StreamLayouts& streams);

}  // namespace vorlimb::verify
