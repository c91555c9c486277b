// Which streams a day takes, and which of its inputs cannot join them, on
// hand-made layouts.
#include "verify/day_streams.h"

#include <gtest/gtest.h>

namespace vorlimb::verify {
namespace {

using media::StreamKind;
using media::StreamLayout;

StreamLayout Video(int width) {
    StreamLayout stream;
    stream.kind = StreamKind::Video;
    stream.codec = "hevc";
    stream.width = width;
    stream.height = 120;
    stream.timeBase = media::TimeBase::Of(1, 12800);
    return stream;
}

StreamLayout Audio(int rate) {
    StreamLayout stream;
    stream.kind = StreamKind::Audio;
    stream.codec = "aac";
    stream.sampleRate = rate;
    stream.channels = 1;
    return stream;
}

const StreamLayouts kDay{Video(160), Audio(8000)};
const StreamLayouts kSilent{Video(160)};
const StreamLayouts kWide{Video(320), Audio(8000)};
const StreamLayouts kOtherRate{Video(160), Audio(22050)};

TEST(MostSharedStreams, MostInputsDecideTiesGoToTheEarliest) {
    StreamLayouts longer = kDay;
    longer[0].seconds = 9.5;  // where a stream ends is no part of its kind
    struct Case {
        const char* what;
        std::vector<const StreamLayouts*> inputs;
        std::optional<std::size_t> chosen;
    };
    const std::vector<Case> cases{
        {"one odd first", {&kSilent, &kDay, &longer}, 1},
        {"a tie", {&kWide, &kDay}, 0},
        {"no sound wins no tie against sound", {&kSilent, &kDay}, 1},
        {"unknown ones passed over", {nullptr, &kOtherRate, &kDay, &kDay}, 2},
        {"none known", {nullptr, nullptr}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(MostSharedStreams(c.inputs), c.chosen) << c.what;
}

TEST(FindMisfits, TheFirstMustFitBothWaysTheRestWhatTheJoinCarries) {
    std::vector<Misfit> misfits = FindMisfits(kDay, {&kSilent, &kDay, nullptr, &kSilent, &kOtherRate});
    ASSERT_EQ(misfits.size(), 2u);
    EXPECT_EQ(misfits[0].input, 0u) << "no sound in first place would drop the day's";
    EXPECT_EQ(misfits[0].detail, "没有这一路流，本组为 音频 aac 8000 Hz 1 声道");
    EXPECT_EQ(misfits[1].input, 4u) << "no sound later joins with a gap";
    EXPECT_EQ(misfits[1].detail, "音频 aac 22050 Hz 1 声道，本组为 音频 aac 8000 Hz 1 声道");

    // A day file in a container of its own time bases.
    StreamLayouts dayFile = kDay;
    dayFile[0].timeBase = media::TimeBase::Of(1, 1000);
    EXPECT_TRUE(FindMisfits(dayFile, {&kDay}, {.timeBases = true}).empty());
    ASSERT_EQ(FindMisfits(dayFile, {&kDay}).size(), 1u);
    EXPECT_EQ(FindMisfits(dayFile, {&kWide, &kDay}, {.timeBases = true}).size(), 1u);
    // Sound the codec retry may re-encode: its codec is not held against the
    // day file's, its rate is.
    StreamLayouts alaw = kDay;
    alaw[1].codec = "pcm_alaw";
    EXPECT_EQ(FindMisfits(kDay, {&alaw}).size(), 1u);
    EXPECT_TRUE(FindMisfits(kDay, {&alaw}, {.soundCodec = true}).empty());
    alaw[1].sampleRate = 16000;
    ASSERT_EQ(FindMisfits(kDay, {&alaw}, {.soundCodec = true}).size(), 1u);
    EXPECT_EQ(FindMisfits(kDay, {&alaw}, {.soundCodec = true})[0].detail,
              "音频 pcm_alaw 16000 Hz 1 声道，本组为 音频 pcm_alaw 8000 Hz 1 声道");
}

}  // namespace
}  // namespace vorlimb::verify
