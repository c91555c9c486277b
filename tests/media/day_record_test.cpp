// The record of what a joined file holds, and the fingerprint of each
// recording in it: written through the transcoder into both containers and
// read back by the header reader and by libavformat; fingerprints that tell
// apart recordings a camera writes alike.
#include "media/day_record.h"

#include <gtest/gtest.h>

#include <fstream>

#include "media/fingerprint.h"
#include "media/libav_reader.h"
#include "media/media_header.h"
#include "media/record_writer.h"

#include "tests/support/test_support.h"

namespace vorlimb::media {
namespace {

using testing::RunProgram;
using testing::TempDir;

void Ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"-nostdin", "-v", "error", "-y"});
    testing::RunResult r = RunProgram("/usr/bin/ffmpeg", args);
    ASSERT_EQ(r.status, 0) << r.err;
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DayRecord, EntriesKeepEveryNameAndStrayLinesArePassedOver) {
    struct Case {
        std::string name, kept;
    } cases[] = {
        {"20231005080000_20231005080200.mp4", "20231005080000_20231005080200.mp4"},
        {"a b = c; #d\\.mp4", "a b = c; #d\\.mp4"},
        {"百分之100%.mp4", "百分之100%25.mp4"},
        {"tab\tand\x7f.mp4", "tab%09and%7F.mp4"},
        {"latin1-\xe9t\xe9.mp4", "latin1-%E9t%E9.mp4"},
    };
    std::vector<RecordEntry> entries;
    for (const Case& c : cases) {
        EXPECT_EQ(RecordName(c.name), c.kept);
        entries.push_back({RecordName(c.name), "2023-10-05 08:00:00", 27657, "c40dab9ed8cfb7539a4a37319a4d9a75"});
    }
    std::string text = RecordText(entries);
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "2023-10-05 08:00:00 27657 c40dab9ed8cfb7539a4a37319a4d9a75 20231005080000_20231005080200.mp4");
    EXPECT_EQ(ParseRecord(text), entries);
    EXPECT_EQ(
        ParseRecord("not an entry\n2023-10-05 08:00:00 many c40d x.mp4\n2023-10-05 08:00:00 1 fp\n" + text + "\r\n"),
        entries);
}

// A record is trusted only by the file whose length it states.
TEST(DayRecord, ARecordIsReadOnlyAtTheLengthItWasWrittenAt) {
    const std::string lines = "2023-10-05 08:00:00 27657 c40d a.mp4\n2023-10-05 09:00:00 27657 c40e b.mp4";
    const std::string stamped = StampedRecord(lines, 6.0235);
    EXPECT_EQ(RecordOfLength(stamped, 6.0235), lines);
    EXPECT_EQ(RecordOfLength(stamped, 6.024), lines);
    EXPECT_EQ(RecordOfLength(stamped, 2.26), std::nullopt);
    EXPECT_EQ(RecordOfLength(stamped, std::nullopt), std::nullopt);
    EXPECT_EQ(RecordOfLength(lines, 6.0235), std::nullopt);
    EXPECT_EQ(RecordOfLength(StampedRecord("", 1.5), 1.5), "");
}

// A day of one-minute segments, in names with every character the record
// keeps, written into each container as the transcoder left it and read
// back by both readers.
TEST(DayRecord, AFinishedOutputTakesADaysRecordInEitherContainer) {
    TempDir dir;
    std::vector<RecordEntry> entries;
    for (int minute = 0; minute < 1440; ++minute) {
        entries.push_back({"cam=1;#\\ 20231005080000_20231005080100_" + std::to_string(minute) + ".mp4",
                           "2023-10-05 08:00:00", 1000 + minute, Hash128(std::to_string(minute))});
    }
    const std::string record = RecordText(entries);
    for (const std::string type : {"matroska", "mp4"}) {
        const std::string out = dir / ("day." + type);
        Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=2", "-f", "lavfi", "-i", "sine=duration=2",
                "-c:v", "libx264", "-c:a", "aac", "-f", type, out});
        const std::string before = Bytes(out);
        std::optional<std::vector<ByteEdit>> edits = RecordEdits(MemorySource(before), record);
        ASSERT_TRUE(edits) << type;
        std::string after = before;
        for (const ByteEdit& edit : *edits) {
            if (after.size() < edit.offset + edit.bytes.size()) after.resize(edit.offset + edit.bytes.size());
            after.replace(edit.offset, edit.bytes.size(), edit.bytes);
        }
        std::ofstream(out, std::ios::binary | std::ios::trunc) << after;
        MediaHeader header = MediaHeaderOf(after);
        EXPECT_EQ(header.record, record) << type;
        EXPECT_EQ(header.streams, MediaHeaderOf(before).streams) << type;
        EXPECT_EQ(header.seconds, MediaHeaderOf(before).seconds) << type;
        if (HasFallbackReader()) {
            EXPECT_EQ(ReadWithLibav(out).record, record) << type;
        }
        // Each write alone leaves the file as readable as before.
        for (size_t stop = 1; stop < edits->size(); ++stop) {
            std::string part = before;
            for (size_t k = 0; k < stop; ++k) {
                const ByteEdit& edit = (*edits)[k];
                if (part.size() < edit.offset + edit.bytes.size()) part.resize(edit.offset + edit.bytes.size());
                part.replace(edit.offset, edit.bytes.size(), edit.bytes);
            }
            EXPECT_EQ(MediaHeaderOf(part).streams, MediaHeaderOf(before).streams) << type << " after " << stop;
        }
    }
    EXPECT_FALSE(RecordEdits(MemorySource("not a container"), record));
    EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
}

TEST(Fingerprint, RecordingsWithTheSameInitSegmentAndSampleSizesStayApart) {
    TempDir dir;
    const std::vector<std::string> fragmented{"-movflags", "frag_keyframe+empty_moov", "-f", "mp4"};
    // A camera's fragmented recordings: one init segment for all of them.
    auto camera = [&](const std::string& name, int offset) {
        std::vector<std::string> args{"-f",   "lavfi",
                                      "-i",   "testsrc=size=160x120:rate=10:duration=6",
                                      "-ss",  std::to_string(offset),
                                      "-t",   "2",
                                      "-c:v", "libx264",
                                      "-g",   "10"};
        args.insert(args.end(), fragmented.begin(), fragmented.end());
        args.push_back(dir / name);
        Ffmpeg(args);
    };
    camera("a.mp4", 0);
    camera("b.mp4", 2);
    // Sound whose samples all have one size: every fragment's index alike.
    auto recorder = [&](const std::string& name, int frequency) {
        std::vector<std::string> args{
            "-f",   "lavfi",     "-i",        "sine=frequency=" + std::to_string(frequency) + ":duration=2",
            "-c:a", "pcm_s16le", "-movflags", "frag_keyframe+empty_moov",
            "-f",   "mov",       dir / name};
        Ffmpeg(args);
    };
    recorder("c.mp4", 300);
    recorder("d.mp4", 400);
    auto init = [](const std::string& bytes) { return bytes.substr(0, bytes.find("moof") - 4); };
    EXPECT_EQ(init(Bytes(dir / "a.mp4")), init(Bytes(dir / "b.mp4")));
    EXPECT_EQ(Bytes(dir / "c.mp4").size(), Bytes(dir / "d.mp4").size());

    std::optional<std::string> a = ReadFingerprint(dir / "a.mp4");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->size(), 32u);
    EXPECT_NE(a, ReadFingerprint(dir / "b.mp4"));
    EXPECT_NE(ReadFingerprint(dir / "c.mp4"), ReadFingerprint(dir / "d.mp4"));
    // The same bytes under another name are the same recording.
    std::ofstream(dir / "copy.mp4", std::ios::binary) << Bytes(dir / "a.mp4");
    EXPECT_EQ(a, ReadFingerprint(dir / "copy.mp4"));
    // A file that is no MP4 still has one, from its ends.
    std::ofstream(dir / "text.mp4") << "no media here";
    EXPECT_TRUE(ReadFingerprint(dir / "text.mp4"));
    EXPECT_FALSE(ReadFingerprint(dir / "missing.mp4"));
}

// Pictures and sound of one fixed sample size: the index of two such
// recordings is alike, and so are the first KiB of each media data box and
// the file's end; only some pictures in between differ.
TEST(Fingerprint, FixedSizeRecordingsDifferingPastTheirFirstKibStayApart) {
    TempDir dir;
    for (const std::string layout : {"moov last", "fragmented"}) {
        auto record = [&](const std::string& name, const std::string& picture) {
            std::vector<std::string> args{"-f",       "lavfi",   "-i",   "color=c=red:s=160x120:r=10:d=1" + picture,
                                          "-f",       "lavfi",   "-i",   "anullsrc=r=8000:cl=mono",
                                          "-t",       "1",       "-c:v", "rawvideo",
                                          "-pix_fmt", "uyvy422", "-c:a", "pcm_s16le"};
            if (layout == "fragmented") args.insert(args.end(), {"-movflags", "frag_keyframe+empty_moov"});
            args.insert(args.end(), {"-f", "mov", dir / name});
            Ffmpeg(args);
        };
        record("red.mp4", "");
        record("blue.mp4", ",drawbox=y=60:h=60:color=blue:t=fill:enable='between(t,0.3,0.6)'");
        const std::string red = Bytes(dir / "red.mp4"), blue = Bytes(dir / "blue.mp4");
        ASSERT_EQ(red.size(), blue.size()) << layout;
        const size_t media = red.find("mdat") + 4;
        EXPECT_EQ(red.substr(0, media + 1024), blue.substr(0, media + 1024)) << layout;
        EXPECT_EQ(red.substr(red.size() - 4096), blue.substr(blue.size() - 4096)) << layout;
        EXPECT_NE(red, blue) << layout;
        EXPECT_NE(ReadFingerprint(dir / "red.mp4"), ReadFingerprint(dir / "blue.mp4")) << layout;
    }
}

}  // namespace
}  // namespace vorlimb::media
