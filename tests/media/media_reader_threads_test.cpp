// A long list's headers, read by several threads at once: each as it reads
// alone, in the list's order, whatever kind of file it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/media_reader.h"
#include "tests/support/test_support.h"

namespace vorlimb::media {
namespace {

using testing::RunProgram;
using testing::TempDir;

// Builds a list of 300 paths from six kinds of entry, reads it in one ReadHeadersOrLibav call and
// then reads each path again with ReadHeaderOrLibav. Result i must equal the single reading of
// path i, so a result put in the wrong place or changed by another reading shows up.
TEST(MediaReaderThreads, AListReadsAsEachOfItsFilesAlone) {
    TempDir dir;
    for (const char* name : {"a.mp4", "b.mkv"}) {
        // Different lengths, 1 s and 2 s, make a mix-up of the two files visible in seconds.
        testing::RunResult made = RunProgram(
            "/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                std::string("testsrc=size=160x120:rate=10:duration=") + (name[0] == 'a' ? "1" : "2"),
                                "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", dir / name});
        ASSERT_EQ(made.status, 0) << made.err;
    }
    const std::string whole = testing::ReadFile(dir / "a.mp4");
    dir.WriteFile("cut.mp4", whole.substr(0, whole.size() / 2));  // left to libavformat
    dir.WriteFile("text.mp4", "ffconcat version 1.0\n");
    dir.MakeDir("folder.mp4");
    const std::vector<std::string> kinds{"a.mp4", "b.mkv", "cut.mp4", "text.mp4", "folder.mp4", "missing.mp4"};
    std::vector<std::string> list;
    // Since 7 leaves 1 when divided by 6, the kinds come round in order, 50 times each, and entry
    // 0 is a.mp4.
    for (size_t i = 0; i < 300; ++i) list.push_back(dir / kinds[(i * 7) % kinds.size()]);

    const std::vector<MediaHeader> read = ReadHeadersOrLibav(list);
    ASSERT_EQ(read.size(), list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        const MediaHeader alone = ReadHeaderOrLibav(list[i]);
        EXPECT_EQ(read[i].seconds, alone.seconds) << i << " " << list[i];
        EXPECT_EQ(read[i].streams, alone.streams) << i << " " << list[i];
    }
    // Keeps the comparison from passing with nothing read at all.
    EXPECT_TRUE(read[0].streams.has_value());
    EXPECT_TRUE(ReadHeadersOrLibav({}).empty());
}

}  // namespace
}  // namespace vorlimb::media
