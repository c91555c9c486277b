#include "verify/day_streams.h"

#include "verify/layout_difference.h"

namespace vorlimb::verify {

namespace {

// What tells one input's streams from another's for a join: not where each
// stream ends.
StreamLayouts WithoutLengths(StreamLayouts layouts) {
    for (media::StreamLayout& stream : layouts) stream.seconds.reset();
    return layouts;
}

// What differs between an input and the day in either direction, the
// input's side first; none when each could stand first for the other.
std::optional<std::string> DifferenceBothWays(const StreamLayouts& day, const StreamLayouts& input) {
    if (std::optional<LayoutDifference> d = FindLayoutDifference(day, input)) return d->other + "，本组为 " + d->first;
    if (std::optional<LayoutDifference> d = FindLayoutDifference(input, day)) return d->first + "，本组为 " + d->other;
    return std::nullopt;
}

}  // namespace

std::optional<std::size_t> MostSharedStreams(const std::vector<const StreamLayouts*>& inputs) {
    // Segments of one camera mostly share one layout: the inputs are
    // counted by layout, and only the layouts compared with each other.
    struct Kind {
        std::size_t first;
        StreamLayouts layout;
        std::size_t count;
    };
    std::vector<Kind> kinds;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i] == nullptr) continue;
        StreamLayouts layout = WithoutLengths(*inputs[i]);
        bool counted = false;
        for (Kind& kind : kinds) {
            if (kind.layout != layout) continue;
            ++kind.count;
            counted = true;
            break;
        }
        if (!counted) kinds.push_back({i, std::move(layout), 1});
    }
    // A layout counts every input that could join after it: a segment
    // without sound joins a day with sound, not the other way round, so it
    // never wins a tie and drops the day's sound.
    std::optional<std::size_t> best;
    std::size_t bestShared = 0;
    for (const Kind& kind : kinds) {
        std::size_t shared = 0;
        for (const Kind& other : kinds) {
            if (!FindLayoutDifference(kind.layout, other.layout)) shared += other.count;
        }
        if (!best || shared > bestShared) {
            best = kind.first;
            bestShared = shared;
        }
    }
    return best;
}

std::vector<Misfit> FindMisfits(const StreamLayouts& day, const std::vector<const StreamLayouts*>& inputs,
                                MadeAnew anew) {
    std::vector<Misfit> misfits;
    std::optional<StreamLayouts> decoder;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i] == nullptr) continue;
        const StreamLayouts& streams = *inputs[i];
        if (!decoder) {
            StreamLayouts reference = day;
            StreamLayouts compared = streams;
            for (std::size_t s = 0; s < reference.size(); ++s) {
                if (anew.timeBases) reference[s].timeBase.reset();
                if (!anew.soundCodec || s >= compared.size() || reference[s].kind != media::StreamKind::Audio ||
                    compared[s].kind != media::StreamKind::Audio)
                    continue;
                reference[s].codec = compared[s].codec;
                reference[s].audioObjectType = compared[s].audioObjectType;
                reference[s].channelConfiguration = compared[s].channelConfiguration;
            }
            if (anew.timeBases) {
                for (media::StreamLayout& stream : compared) stream.timeBase.reset();
            }
            if (std::optional<std::string> detail = DifferenceBothWays(reference, compared)) {
                misfits.push_back({i, *detail});
                continue;
            }
            decoder = streams;
            continue;
        }
        if (std::optional<LayoutDifference> d = FindLayoutDifference(*decoder, streams)) {
            misfits.push_back({i, d->other + "，本组为 " + d->first});
            continue;
        }
        CarryParameterSets(*decoder, streams);
    }
    return misfits;
}

}  // namespace vorlimb::verify
