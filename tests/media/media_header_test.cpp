// Durations read from container headers: real files made with ffmpeg agree
// with ffprobe, and damaged, cut or hand-built odd headers give none.
#include "media/media_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>

#include "tests/support/test_support.h"

namespace vorlimb::media {
namespace {

// The next two helpers drop everything from the parsed header but the duration. One takes a path
// and the other the bytes, so a test can set both routes of reading against each other.
std::optional<double> ReadHeaderSeconds(const std::string& path) { return ReadMediaHeader(path).seconds; }
std::optional<double> HeaderSecondsOf(std::string_view bytes) { return MediaHeaderOf(bytes).seconds; }

using testing::RunProgram;
using testing::TempDir;

// Runs ffmpeg on a lavfi test picture (and tone) with the given output
// arguments.
void Make(double seconds, const std::vector<std::string>& output, bool audio = true) {
    // std::to_string writes six decimals, so 2.5 becomes "2.500000". At 10 pictures a second that
    // asks for 25 pictures.
    std::string length = std::to_string(seconds);
    std::vector<std::string> args{"-nostdin", "-hide_banner", "-loglevel",
                                  "error",    "-y",           "-f",
                                  "lavfi",    "-i",           "testsrc=size=160x120:rate=10:duration=" + length};
    // ffmpeg applies options to the next file named, so the second input has to stand here, after
    // the picture's input and before the first output option.
    if (audio) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=" + length});
    // With a key picture at least every 10 pictures, one second at this rate, the fragmented files
    // below, which start a fragment at each key picture, get more than one fragment from 2 s.
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-pix_fmt", "yuv420p"});
    if (audio) args.insert(args.end(), {"-c:a", "aac"});
    // The caller's arguments go last because they end with the output path, and output options
    // count only if they stand before it.
    args.insert(args.end(), output.begin(), output.end());
    testing::RunResult r = RunProgram("/usr/bin/ffmpeg", args);
    // ASSERT needs a function that returns void. When it fails it leaves only Make, and the
    // calling test runs on without a usable file.
    ASSERT_EQ(r.status, 0) << r.err;
}

class HeaderDurations : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for every test, so each one has its own folder and names
    // such as "plain.mp4" can be used again.
    TempDir dir;
};

TEST_F(HeaderDurations, AgreeWithFfprobeOnRealFiles) {
    // The lengths differ from file to file, so a duration taken from the wrong file or a constant
    // would show. Between them the files put the index after the media and, with faststart, before
    // it.
    Make(2.0, {"-f", "mp4", dir / "plain.mp4"});
    Make(2.5, {"-f", "mov", dir / "plain.mov"});
    Make(3.0, {"-f", "matroska", dir / "plain.mkv"});
    Make(1.5, {"-movflags", "+faststart", "-f", "mp4", dir / "faststart.mp4"});
    // A movie time scale this fine needs the 64-bit header (version 1).
    Make(3.0, {"-movie_timescale", "2000000000", "-f", "mp4", dir / "version1.mp4"}, false);
    // A movie with a single track checks that the duration does not depend on there being sound.
    Make(1.0, {"-f", "mp4", dir / "video-only.mp4"}, false);
    // The concat list repeats the first file, so the joined length is about 2.0 + 1.5 + 2.0 = 5.5
    // s, which no single input has. The "/" binds tighter than "+", so each path is complete
    // before the quotes are put round it.
    std::string list = dir.WriteFile("list.txt", "file '" + dir / "plain.mp4" + "'\nfile '" + dir / "faststart.mp4" +
                                                     "'\nfile '" + dir / "plain.mp4" + "'\n");
    // "-safe 0" lets the list name absolute paths. The streams are copied, not encoded again, so
    // the new Matroska header has to state the length of the join.
    testing::RunResult joined =
        RunProgram("/usr/bin/ffmpeg", {"-nostdin", "-loglevel", "error", "-safe", "0", "-f", "concat", "-i", list,
                                       "-c:v", "copy", "-c:a", "copy", "-f", "matroska", dir / "joined.mkv"});
    ASSERT_EQ(joined.status, 0) << joined.err;

    for (const char* name :
         {"plain.mp4", "plain.mov", "plain.mkv", "faststart.mp4", "version1.mp4", "video-only.mp4", "joined.mkv"}) {
        std::string path = dir / name;
        std::optional<double> seconds = ReadHeaderSeconds(path);
        ASSERT_TRUE(seconds) << name;
        // ffprobe works out its figure by itself, hence the tolerance of a hundredth of a second.
        // The file and memory readings below must be equal to the last bit.
        EXPECT_NEAR(*seconds, testing::ProbeDuration(path), 0.01) << name;
        EXPECT_EQ(HeaderSecondsOf(testing::ReadFile(path)), seconds) << name;
    }
    std::string version1 = testing::ReadFile(dir / "version1.mp4");
    // The version byte comes right after the four letters of the box type, hence "+ 4". At
    // 2000000000 units a second, 3 s make 6000000000 units, more than the 4294967295 that 32 bits
    // hold.
    size_t mvhd = version1.find("mvhd");
    // Without this check a failed search would go unnoticed: npos + 4 wraps round to 3, and the
    // next line would look at a byte of the first box.
    ASSERT_NE(mvhd, std::string::npos);
    EXPECT_EQ(version1[mvhd + 4], '\1') << "the file does not test the 64-bit movie header";
}

TEST_F(HeaderDurations, GiveNoneWhereTheHeaderStatesNoDuration) {
    // With empty_moov the movie box is written before any picture, so it has no duration to state;
    // the pictures follow in fragments.
    Make(2.0, {"-movflags", "frag_keyframe+empty_moov", "-f", "mp4", dir / "fragmented.mp4"});
    Make(2.0, {"-f", "mpegts", dir / "stream.ts"});
    // Written to a pipe, the muxer cannot go back to fill in the duration.
    testing::RunResult piped =
        RunProgram("/bin/sh", {"-c",
                               "ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=160x120:rate=10:duration=2 "
                               "-c:v libx264 -preset ultrafast -f matroska - > '" +
                                   dir / "piped.mkv" + "'"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    dir.WriteFile("empty.mp4", "");
    // Read as a box, the first four letters "not " would be a size of 1852797984 bytes, far more
    // than the file has.
    dir.WriteFile("text.mp4", "not a video at all, just some text that is long enough");
    // A folder can bear a video's name, and "missing.mp4" below is never made. Both must give an
    // empty result like any unreadable header.
    dir.MakeDir("folder.mp4");
    for (const char* name :
         {"fragmented.mp4", "stream.ts", "piped.mkv", "empty.mp4", "text.mp4", "folder.mp4", "missing.mp4"}) {
        EXPECT_FALSE(ReadHeaderSeconds(dir / name)) << name;
    }
}

// Every prefix of a file shorter than the whole is what a camera still
// writing, a full disk or a copy cut short leaves: none of them may state a
// duration.
TEST_F(HeaderDurations, GiveNoneForEveryCutOfARealFile) {
    Make(1.0, {"-f", "mp4", dir / "a.mp4"});
    Make(1.0, {"-f", "matroska", dir / "a.mkv"});
    // This layout is the hardest of the three: the index is whole early on and its duration could
    // be read, yet the cut must be noticed from the media data that is not all there.
    Make(1.0, {"-movflags", "+faststart", "-f", "mp4", dir / "a-faststart.mp4"});
    for (const char* name : {"a.mp4", "a.mkv", "a-faststart.mp4"}) {
        std::string bytes = testing::ReadFile(dir / name);
        // Unless the whole file states a duration, the loop below would pass without proving
        // anything.
        ASSERT_TRUE(HeaderSecondsOf(bytes)) << name;
        // The loop starts at the empty file and stops one byte short of the whole. Taking views
        // avoids copying each prefix, and ASSERT ends the test at the first bad length instead of
        // reporting thousands.
        for (size_t length = 0; length < bytes.size(); ++length) {
            ASSERT_FALSE(HeaderSecondsOf(std::string_view(bytes).substr(0, length))) << name << " cut at " << length;
        }
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the next line reads it.
        std::ofstream(dir / "cut", std::ios::binary) << bytes.substr(0, bytes.size() * 2 / 3);
        EXPECT_FALSE(ReadHeaderSeconds(dir / "cut")) << name;
    }
}

// A file cut after its index (media data first, or fragments) is told from
// one cut before it, which states nothing, and from a whole one.
TEST_F(HeaderDurations, SayWhatACutAfterTheIndexLeavesOut) {
    Make(2.0, {"-f", "mp4", dir / "plain.mp4"});
    Make(2.0, {"-movflags", "+faststart", "-f", "mp4", dir / "faststart.mp4"});
    Make(2.0, {"-movflags", "frag_keyframe+empty_moov", "-f", "mp4", dir / "fragmented.mp4"});
    struct Case {
        const char* name;
        const char* missing;  // what the detail names; none for nothing cut short
    };
    // The expected words mean "media data" and "the last fragment". The plain file has its index
    // at the end, so a cut at two thirds takes the index away and there is nothing to measure the
    // loss against.
    for (const Case& c :
         {Case{"plain.mp4", nullptr}, Case{"faststart.mp4", "媒体数据"}, Case{"fragmented.mp4", "最后一个片段"}}) {
        SCOPED_TRACE(c.name);
        const std::string bytes = testing::ReadFile(dir / c.name);
        EXPECT_EQ(MediaHeaderOf(bytes).cutShort, std::nullopt) << "whole";
        const std::string cut = bytes.substr(0, bytes.size() * 2 / 3);
        MediaHeader header = MediaHeaderOf(cut);
        if (c.missing == nullptr) {
            EXPECT_EQ(header.cutShort, std::nullopt) << "cut before its index";
            EXPECT_FALSE(header.streams);
            continue;
        }
        // ASSERT, not EXPECT, because the lines below look inside the optional.
        ASSERT_TRUE(header.cutShort);
        EXPECT_NE(header.cutShort->find(c.missing), std::string::npos) << *header.cutShort;
        // The message must also give the size of the cut file, in words meaning "the file has only
        // N bytes", and not the size the index calls for.
        EXPECT_NE(header.cutShort->find("文件只有 " + std::to_string(cut.size()) + " 字节"), std::string::npos)
            << *header.cutShort;
    }
}

// --- Hand-built headers ---

struct Case {
    const char* name;
    // A plain literal turned into a string ends at its first zero byte, so rows with zeros inside
    // must give the length or use the builders below.
    std::string bytes;
    // Empty means that the header must yield no duration.
    std::optional<double> seconds;
};

// Taking the array by reference lets the compiler deduce N, so a row can be added without keeping
// a count.
template <size_t N>
void ExpectDurations(const Case (&cases)[N]) {
    for (const Case& c : cases) {
        std::optional<double> seconds = HeaderSecondsOf(c.bytes);
        // Whether there is a value is compared first; after that, a value on one side means one on
        // the other, and both can be read.
        ASSERT_EQ(seconds.has_value(), c.seconds.has_value()) << c.name;
        if (seconds) {
            EXPECT_DOUBLE_EQ(*seconds, *c.seconds) << c.name;
        }
    }
}

// Writes the highest byte first: BigEndian(512, 4) gives 00 00 02 00. Bits that do not fit in the
// given width are dropped, and the width must not exceed 8, as a shift by 64 or more is undefined.
std::string BigEndian(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i) & 0xFF);
    return out;
}

// The size counts the 8 bytes of size and type too, so an empty box says 8 and kMedia below says
// 108. The type must be four characters long.
std::string Box(const std::string& type, const std::string& body) {
    return BigEndian(8 + body.size(), 4) + type + body;
}

// A 32-bit size of 1 announces a 64-bit size after the type. The header is then 16 bytes, so a
// body of 50 bytes gives 66.
std::string LargeBox(const std::string& type, const std::string& body) {
    return BigEndian(1, 4) + type + BigEndian(16 + body.size(), 8) + body;
}

// The version fills the top byte of the first four and the flags stay zero. Any version but 1 gets
// the 32-bit layout, so the row for version 2 differs from a good header in that byte alone.
std::string MovieHeader(int version, std::uint64_t timescale, std::uint64_t duration) {
    std::string body = BigEndian(static_cast<std::uint64_t>(version) << 24, 4);
    if (version == 1) {
        // Version 1 widens the two dates and the duration to 8 bytes, while the time scale stays
        // at 4.
        body += BigEndian(0, 8) + BigEndian(0, 8) + BigEndian(timescale, 4) + BigEndian(duration, 8);
    } else {
        body += BigEndian(0, 4) + BigEndian(0, 4) + BigEndian(timescale, 4) + BigEndian(duration, 4);
    }
    // The 80 zeros stand for the fixed fields after the duration, which brings a version 0 box to
    // its full 108 bytes.
    return Box("mvhd", body + std::string(80, '\0'));
}

const std::string kFileType = Box("ftyp", "isom" + BigEndian(512, 4) + "isomiso2avc1mp41");
const std::string kMedia = Box("mdat", std::string(100, '\x55'));

TEST(MediaHeaderOf, ReadsHandBuiltMovies) {
    // 2500 units at 1000 a second are 2.5 s. The track holds only zeros, so the duration must come
    // from the movie header alone.
    const std::string movie = Box("moov", MovieHeader(0, 1000, 2500) + Box("trak", std::string(40, '\0')));
    std::string manyBoxes = kFileType;
    // Each empty box is valid and 8 bytes long, so it is their number, not their 16000 bytes, that
    // has the file refused.
    for (int i = 0; i < 2000; ++i) manyBoxes += Box("free", "");
    // Most rows change one thing in a good movie. A size of 0 means "to the end of the file", and
    // a duration of all ones means "unknown". The 30 hour row needs version 1: 90000 * 3600 * 30
    // is 9720000000, over 32 bits, and the ull suffix keeps that product from overflowing an int.
    const Case cases[] = {
        {"movie after the media", kFileType + kMedia + movie, 2.5},
        {"movie first", kFileType + movie + kMedia, 2.5},
        {"64-bit media size", kFileType + LargeBox("mdat", std::string(50, '\0')) + movie, 2.5},
        {"64-bit movie size", kFileType + LargeBox("moov", MovieHeader(0, 1000, 2500)) + kMedia, 2.5},
        {"media to the end of the file", kFileType + movie + BigEndian(0, 4) + "mdat" + std::string(30, '\0'), 2.5},
        {"64-bit movie header", kFileType + Box("moov", MovieHeader(1, 90000, 90000ull * 3600 * 30)) + kMedia,
         108000.0},
        {"no file type box", movie + kMedia, 2.5},
        {"fragmented: zero duration", kFileType + Box("moov", MovieHeader(0, 1000, 0)) + kMedia, std::nullopt},
        {"fragmented: movie extends",
         kFileType + Box("moov", MovieHeader(0, 1000, 2500) + Box("mvex", Box("trex", std::string(24, '\0')))) + kMedia,
         std::nullopt},
        {"duration unknown", kFileType + Box("moov", MovieHeader(0, 1000, 0xFFFFFFFF)) + kMedia, std::nullopt},
        {"time scale zero", kFileType + Box("moov", MovieHeader(0, 0, 2500)) + kMedia, std::nullopt},
        {"header version 2", kFileType + Box("moov", MovieHeader(2, 1000, 2500)) + kMedia, std::nullopt},
        {"header cut short", kFileType + Box("moov", Box("mvhd", std::string(10, '\0'))) + kMedia, std::nullopt},
        {"no movie header", kFileType + Box("moov", Box("trak", "")) + kMedia, std::nullopt},
        {"two movie headers", kFileType + Box("moov", MovieHeader(0, 1000, 2500) + MovieHeader(0, 1000, 9000)) + kMedia,
         std::nullopt},
        {"two movies", kFileType + movie + kMedia + movie, std::nullopt},
        {"no movie", kFileType + kMedia, std::nullopt},
        {"no media", kFileType + movie, std::nullopt},
        {"movie larger than the file", kFileType + kMedia + BigEndian(5000, 4) + "moov" + MovieHeader(0, 1000, 2500),
         std::nullopt},
        {"child larger than the movie",
         kFileType + Box("moov", BigEndian(500, 4) + "mvhd" + std::string(100, '\0')) + kMedia, std::nullopt},
        {"box smaller than its header", kFileType + BigEndian(4, 4) + "free" + movie + kMedia, std::nullopt},
        {"64-bit size smaller than its header", kFileType + BigEndian(1, 4) + "free" + BigEndian(8, 8) + movie + kMedia,
         std::nullopt},
        {"64-bit size beyond any file", kFileType + BigEndian(1, 4) + "mdat" + BigEndian(UINT64_MAX, 8) + movie,
         std::nullopt},
        {"stray bytes at the end", kFileType + movie + kMedia + "abc", std::nullopt},
        {"unknown first box", Box("abcd", "") + movie + kMedia, std::nullopt},
        {"too many boxes", manyBoxes + movie + kMedia, std::nullopt},
        {"nothing", "", std::nullopt},
    };
    ExpectDurations(cases);
}

// An EBML element with an 8-byte size (or an unknown one).
std::string Element(std::uint64_t id, const std::string& body, bool unknownSize = false) {
    // EBML ids carry their own length mark in the leading bits, so the value is written as it
    // stands in its fewest bytes: one for kVoid, two for kDuration, three for kScale, four for
    // kSegment.
    std::string idBytes = BigEndian(id, id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1);
    // A first size byte of 01 says that seven bytes of size follow, so a two-byte body gives 01
    // and then 00 00 00 00 00 00 02. All ones after the mark mean an unknown size.
    return idBytes +
           (unknownSize ? std::string("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8) : "\x01" + BigEndian(body.size(), 7)) +
           body;
}

std::string Float(float value) {
    std::uint32_t bits;
    // memcpy takes the bits of the number as they are; a cast would convert the value to an
    // integer.
    std::memcpy(&bits, &value, 4);
    return BigEndian(bits, 4);
}

// As Float, but in the 8-byte form: 2500 becomes 40 A3 88 00 00 00 00 00.
std::string Double(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, 8);
    return BigEndian(bits, 8);
}

constexpr std::uint64_t kSegment = 0x18538067, kInfo = 0x1549A966, kScale = 0x2AD7B1, kDuration = 0x4489,
                        kCluster = 0x1F43B675, kSeekHead = 0x114D9B74, kVoid = 0xEC;

std::string Header(const std::string& docType) {
    return Element(0x1A45DFA3, Element(0x4286, BigEndian(1, 1)) + Element(0x4282, docType));
}

TEST(MediaHeaderOf, ReadsHandBuiltMatroska) {
    const std::string matroska = Header("matroska");
    // The scale is in nanoseconds per tick: 2500 ticks of 1000000 ns are 2.5 s. Rows without a
    // scale rely on this same value as the default, so 1500 ticks give 1.5 s there.
    const std::string info = Element(kInfo, Element(kScale, BigEndian(1000000, 3)) + Element(kDuration, Double(2500)));
    const std::string cluster = Element(kCluster, std::string(20, '\0'));
    std::string manyVoids;
    // Each empty void takes 9 bytes, one of id and eight of size. They are allowed before the
    // info, so this row tests the limit on how many elements are walked.
    for (int i = 0; i < 100; ++i) manyVoids += Element(kVoid, "");
    // The info counts only if it comes before the first cluster. In the row with a child larger
    // than the info, the duration element is 18 bytes long and cut to 12, so it promises 8 bytes
    // of value and has 2. In the last but one row, a size starting with a zero byte has no length
    // mark within its first eight bits.
    const Case cases[] = {
        {"info after a seek head",
         matroska + Element(kSegment, Element(kSeekHead, "xx") + Element(kVoid, "") + info + cluster), 2.5},
        {"webm, 4-byte duration", Header("webm") + Element(kSegment, Element(kInfo, Element(kDuration, Float(4000)))),
         4.0},
        {"document type padded", Header(std::string("webm\0\0", 6)) + Element(kSegment, info), 2.5},
        {"no document type", Element(0x1A45DFA3, "") + Element(kSegment, info), 2.5},
        {"default time code scale", matroska + Element(kSegment, Element(kInfo, Element(kDuration, Double(1500)))),
         1.5},
        {"own time code scale",
         matroska + Element(kSegment,
                            Element(kInfo, Element(kScale, BigEndian(100000, 4)) + Element(kDuration, Float(25000)))),
         2.5},
        {"segment of unknown size", matroska + Element(kSegment, info + cluster, true), 2.5},
        {"void before the segment", matroska + Element(kVoid, "abc") + Element(kSegment, info), 2.5},
        {"other document type", Header("mkvx") + Element(kSegment, info), std::nullopt},
        {"no duration", matroska + Element(kSegment, Element(kInfo, Element(kScale, BigEndian(1000000, 3)))),
         std::nullopt},
        {"info after a cluster", matroska + Element(kSegment, cluster + info), std::nullopt},
        {"cluster of unknown size first", matroska + Element(kSegment, Element(kCluster, "", true) + info),
         std::nullopt},
        {"info of unknown size", matroska + Element(kSegment, Element(kInfo, Element(kDuration, Double(1500)), true)),
         std::nullopt},
        {"segment larger than the file", matroska + Element(kSegment, info + cluster).substr(0, 40), std::nullopt},
        {"child larger than the info",
         matroska + Element(kSegment, Element(kInfo, Element(kDuration, Double(1500)).substr(0, 12))), std::nullopt},
        {"duration zero", matroska + Element(kSegment, Element(kInfo, Element(kDuration, Double(0)))), std::nullopt},
        {"duration negative", matroska + Element(kSegment, Element(kInfo, Element(kDuration, Double(-5)))),
         std::nullopt},
        {"duration not a number",
         matroska +
             Element(kSegment, Element(kInfo, Element(kDuration, Double(std::numeric_limits<double>::quiet_NaN())))),
         std::nullopt},
        {"duration infinite",
         matroska +
             Element(kSegment, Element(kInfo, Element(kDuration, Double(std::numeric_limits<double>::infinity())))),
         std::nullopt},
        {"duration of 3 bytes", matroska + Element(kSegment, Element(kInfo, Element(kDuration, "abc"))), std::nullopt},
        {"time code scale zero",
         matroska + Element(kSegment, Element(kInfo, Element(kScale, BigEndian(0, 1)) + Element(kDuration, Double(5)))),
         std::nullopt},
        {"two durations",
         matroska + Element(kSegment, Element(kInfo, Element(kDuration, Double(5)) + Element(kDuration, Double(9)))),
         std::nullopt},
        {"too many elements before the info", matroska + Element(kSegment, manyVoids + info), std::nullopt},
        {"no segment", matroska + Element(kVoid, ""), std::nullopt},
        {"size of 9 bytes", matroska + std::string("\x18\x53\x80\x67\x00\x01", 6) + info, std::nullopt},
        {"header only", matroska, std::nullopt},
    };
    ExpectDurations(cases);
}

}  // namespace
}  // namespace vorlimb::media
