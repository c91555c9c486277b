// Paths compared as the file system compares names: byte for byte on
// Linux, without regard to case on Windows.
#include "platform/path_compare.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/path.h"

namespace vorlimb::platform {
namespace {

// PathBelow gives what remains of the path after the folder, in the path's own spelling. The rest
// keeps its leading separator unless the folder already ends in one: "/cam" leaves "/2026-12-20",
// while "/cam/" leaves "2026-12". An empty rest means the folder itself and nullopt means not
// below it, so the two must not be mixed up.
TEST(PathCompareTest, APathLiesBelowAFolderSpelledAsTheSystemComparesNames) {
    struct Case {
        std::string folder, path;
        std::optional<std::string> rest;
    };
    // A common prefix is not enough: "/camera/2026-12" begins with "/cam", but the match ends in
    // the middle of a name, so the answer is nullopt.
    const std::vector<Case> cases = kIsWindows ? std::vector<Case>{
        {"D:\\Cam", "d:\\cam\\2026-12-20", "\\2026-12-20"},
        {"D:\\Cam", "D:\\CAM", ""},
        {"D:\\Cam\\", "d:\\cAm\\2026-12", "2026-12"},
        {"D:\\Cam", "D:\\Camera\\2026-12", std::nullopt},
        {"D:\\Ärger", "d:\\ärger\\05.mkv", "\\05.mkv"},
        {"D:\\相机", "D:\\相机\\05.mkv", "\\05.mkv"},
        // Ordinal folding maps one unit to one: ß is not SS.
        {"D:\\Straße", "D:\\STRASSE\\05.mkv", std::nullopt},
        {"D:\\Cam\\day", "D:\\Cam", std::nullopt},
    } : std::vector<Case>{
        {"/cam", "/cam/2026-12-20", "/2026-12-20"},
        {"/cam", "/cam", ""},
        {"/cam/", "/cam/2026-12", "2026-12"},
        {"/cam", "/camera/2026-12", std::nullopt},
        {"/Cam", "/cam/2026-12", std::nullopt},
        {"/Ärger", "/ärger/05.mkv", std::nullopt},
        {"/cam/day", "/cam", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(PathBelow(c.folder, c.path), c.rest) << c.folder << " / " << c.path;
}

// Each table also holds a pair where one path is the start of the other, so a comparison that
// stopped at the shorter length would fail here.
TEST(PathCompareTest, TwoSpellingsAreOnePathOnlyWhereTheSystemFoldsCase) {
    struct Case {
        std::string a, b;
        bool same;
    };
    const std::vector<Case> cases = kIsWindows ? std::vector<Case>{
        {"C:\\Cam\\2026-12\\05.MKV.tmp", "c:\\cam\\2026-12\\05.mkv.TMP", true},
        {"C:\\Cam\\05.mkv", "C:\\Cam\\05.mkv.tmp", false},
        {"C:\\Cam\\05.mkv.tmp", "C:\\Cam\\05.mkv", false},
    } : std::vector<Case>{
        {"/cam/2026-12/05.mkv", "/cam/2026-12/05.mkv", true},
        {"/cam/2026-12/05.MKV", "/cam/2026-12/05.mkv", false},
        {"/cam/05.mkv", "/cam/05.mkv.tmp", false},
    };
    for (const Case& c : cases) EXPECT_EQ(SamePath(c.a, c.b), c.same) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace vorlimb::platform
