#pragma once
// The checks of one join's inputs and result, the one entry point of this
// folder for the merge invocation: before the join, that every input can
// be copied under the stream parameters of the first; after it, that the
// output holds every input, each stream as long as in the inputs.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media/media_header.h"
#include "platform/console.h"

namespace vorlimb::verify {

class JoinCheck {
public:
    /// Reads every input's header (in the process; nothing is started).
    explicit JoinCheck(const std::vector<std::string>& inputs);
    /// With the inputs' headers read already, in their order.
    JoinCheck(const std::vector<std::string>& inputs, std::vector<media::MediaHeader> headers);

    /// The line that refuses the join: the first input whose streams no
    /// reader can state, or that differ from the first input's in a way a
    /// copying join damages, with both sides (the names as the file system
    /// spells them). None when they fit; a detail that a header does not
    /// state is not compared.
    [[nodiscard]] std::optional<platform::ConsoleText> Refusal() const;

    /// The line that fails a finished join whose output cannot hold every
    /// input: smaller than the media data the transcoder says it wrote
    /// (`payloadBytes`, none without its summary), shorter than the known
    /// durations of the inputs, or with a picture or sound stream that does
    /// not last as long as it lasts in the inputs.
    [[nodiscard]] std::optional<std::string> Shortfall(const std::string& output, std::int64_t outputBytes,
                                                       std::optional<std::int64_t> payloadBytes) const;

    /// The input a join that stopped reading early stopped in: the first one
    /// whose header says it is cut short among those the output (of
    /// `outputSeconds`) does not hold whole by the inputs' known durations,
    /// or the last one it holds whole. None when no such input ends early:
    /// the fault cannot be told from one file.
    [[nodiscard]] std::optional<size_t> InputStoppedIn(std::optional<double> outputSeconds) const;

    /// The output's length as its header states it; none when unknown.
    [[nodiscard]] static std::optional<double> OutputSeconds(const std::string& output);

private:
    std::vector<std::string> inputs_;
    std::vector<media::MediaHeader> headers_;
};

}  // namespace vorlimb::verify
