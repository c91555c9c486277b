// Write-back of a growing file: started stretch by stretch as the file
// grows, whether it exists at the start or appears later, never beyond what
// was written; a file that never appears, or is no regular file, costs the
// watcher nothing but its end.
#include "platform/write_back.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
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
    for (bool existsAtStart : {true, false}) {
        SCOPED_TRACE(existsAtStart ? "file there at the start" : "file created later");
        testing::TempDir dir;
        const std::string path = dir / "out.mkv";
        if (existsAtStart) CreateOrTruncateFile(path);
        GrowingFileWriteBack writeBack(path, kStretch);
        if (!existsAtStart) std::this_thread::sleep_for(std::chrono::milliseconds(150));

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

TEST(GrowingFileWriteBackTest, NothingToWatchEndsQuietly) {
    testing::TempDir dir;
    CreateDirectories(dir / "folder");
    for (const std::string& path : {dir / "never-written", dir / "folder"}) {
        SCOPED_TRACE(path);
        const auto start = std::chrono::steady_clock::now();
        {
            GrowingFileWriteBack writeBack(path, kStretch);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            EXPECT_EQ(writeBack.StartedBytes(), 0);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "the watcher did not end";
    }
}

}  // namespace
}  // namespace vorlimb::platform
