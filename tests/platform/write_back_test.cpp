// Write-back of a growing file: started stretch by stretch as the file
// grows, never beyond what was written, through a descriptor of its own
// that outlives the held file; a file that stays short costs the watcher
// nothing but its end.
#include "platform/write_back.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/path.h"
#include "tests/support/test_support.h"

namespace vorlimb::platform {
namespace {

constexpr std::int64_t kStretch = 64 * 1024;

void Append(const std::string& path, std::int64_t bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << std::string(static_cast<size_t>(bytes), 'v');
}

// Waits until write-back has been started for at least `bytes`.
bool WaitForStarted(const GrowingFileWriteBack& writeBack, std::int64_t bytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (writeBack.StartedBytes() < bytes && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return writeBack.StartedBytes() >= bytes;
}

TEST(GrowingFileWriteBackTest, StartsEachWholeStretchAsTheFileGrows) {
    if (kIsWindows) GTEST_SKIP() << "Windows leaves it all to the flush";
    for (bool closedEarly : {false, true}) {
        SCOPED_TRACE(closedEarly ? "held file closed while watched" : "held file open throughout");
        testing::TempDir dir;
        const std::string path = dir / "out.mkv";
        std::optional<HeldFile> file = HeldFile::Create(path);
        GrowingFileWriteBack writeBack(*file, kStretch);
        if (closedEarly) file.reset();

        Append(path, kStretch / 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        EXPECT_EQ(writeBack.StartedBytes(), 0) << "less than a stretch waits for the flush";
        Append(path, kStretch);
        ASSERT_TRUE(WaitForStarted(writeBack, kStretch));
        Append(path, 2 * kStretch);
        ASSERT_TRUE(WaitForStarted(writeBack, 3 * kStretch));
        EXPECT_EQ(writeBack.StartedBytes(), 3 * kStretch) << "never past the last whole stretch written";
    }
}

TEST(GrowingFileWriteBackTest, AFileThatStaysShortEndsQuietly) {
    testing::TempDir dir;
    const HeldFile file = HeldFile::Create(dir / "out.mkv");
    const auto start = std::chrono::steady_clock::now();
    {
        GrowingFileWriteBack writeBack(file, kStretch);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        EXPECT_EQ(writeBack.StartedBytes(), 0);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "the watcher did not end";
}

}  // namespace
}  // namespace vorlimb::platform
