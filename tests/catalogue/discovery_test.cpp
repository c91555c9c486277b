// The folder walk on small real trees, the recordings kept from the found
// paths, and their grouping and order by day and by month.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

#include "catalogue/discovery.h"
#include "platform/directory.h"
#include "platform/files.h"
#include "platform/path.h"
#include "tests/catalogue/discovery_support.h"
#include "tests/support/test_support.h"

namespace vorlimb {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TempDir;
using ::testing::UnorderedElementsAre;

// A relative path written with "/" as the platform writes it.
std::string Native(std::string path) {
    // Where the separator is "/" itself this changes nothing, so the same expected values serve on
    // each platform.
    std::replace(path.begin(), path.end(), '/', platform::kDirectorySeparator);
    return path;
}

// Counts the "/" characters, so "v/a.mp4" gives 1 and "v/sub/deeper/f.mp4" gives 3. The result is
// a folder level only for relative paths written with "/", which is the form the checks below
// compare.
std::size_t Depth(const std::string& path) {
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
}

// The names of one folder's entries in the order the file system lists them.
std::vector<std::string> Listing(const std::string& folder) {
    // Each name goes into a string of its own before the reader moves on to the next entry.
    std::vector<std::string> names;
    platform::DirectoryReader reader(folder);
    while (auto entry = reader.Next()) names.emplace_back(entry->name);
    return names;
}

// Checks three things apart: which files are found, that shallower ones come first, and the order
// within one level. The last is measured against a fresh listing, since the order of a folder's
// entries differs between file systems.
TEST(ExpandInputTest, FindsMp4FilesCaseSensitivelyFilesBeforeSubfolders) {
    TempDir dir;
    // The names that must drop out differ from ".mp4" by case ("b.MP4", "h.Mp4"), by a further
    // ending ("c.mp4.old") or by another extension. A file called just ".mp4" counts as a match.
    for (const char* name : {"v/a.mp4", "v/b.MP4", "v/c.mp4.old", "v/d.mkv", "v/.mp4", "v/z.mp4", "v/sub/e.mp4",
                             "v/sub/deeper/f.mp4", "v/other/g.mp4", "v/other/h.Mp4", "v/other/i.mp4"}) {
        dir.WriteFile(name, "");
    }
    const PathList found = ExpandIn(dir, "v");
    EXPECT_THAT(found, UnorderedElementsAre("v/a.mp4", "v/.mp4", "v/z.mp4", "v/sub/e.mp4", "v/sub/deeper/f.mp4",
                                            "v/other/g.mp4", "v/other/i.mp4"));
    // Breadth first: no file of a deeper folder before one of a shallower.
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end(),
                               [](const std::string& a, const std::string& b) { return Depth(a) < Depth(b); }));
    // Within one level, the order the file system lists the entries in.
    std::vector<std::string> top, expectedTop;
    // One "/" means the file lies directly in v, and substr(2) cuts off the leading "v/" so that
    // the rest compares with plain listed names.
    for (const std::string& path : found) {
        if (Depth(path) == 1) top.push_back(path.substr(2));
    }
    for (const std::string& name : Listing(dir / "v")) {
        if (name == "a.mp4" || name == ".mp4" || name == "z.mp4") expectedTop.push_back(name);
    }
    EXPECT_EQ(top, expectedTop);
    // At the second level the order depends on two listings: that of v decides whether sub or
    // other comes first, and that of v/other orders g.mp4 and i.mp4. The file in sub/deeper has
    // depth 3 and stays out of both lists.
    std::vector<std::string> second, expectedSecond;
    for (const std::string& path : found) {
        if (Depth(path) == 2) second.push_back(path);
    }
    for (const std::string& name : Listing(dir / "v")) {
        if (name == "sub") expectedSecond.push_back("v/sub/e.mp4");
        if (name == "other") {
            for (const std::string& inner : Listing(dir / "v/other")) {
                if (inner == "g.mp4" || inner == "i.mp4") expectedSecond.push_back("v/other/" + inner);
            }
        }
    }
    EXPECT_EQ(second, expectedSecond);
}

// The path as typed stays the prefix of the results: a trailing separator is not repeated, and
// "./v/../v" is not shortened to "v". ElementsAre can fix the order here because a.mp4 lies one
// level above b.mp4.
TEST(ExpandInputTest, AppendsToTheTypedPathWithoutDoublingItsSeparator) {
    TempDir dir;
    dir.WriteFile("v/a.mp4", "");
    dir.WriteFile("v/cam2/b.mp4", "");
    EXPECT_THAT(ExpandInput(dir / "v"), ElementsAre(dir / "v/a.mp4", dir / "v/cam2/b.mp4"));
    EXPECT_THAT(ExpandInput(dir / "v/"), ElementsAre(dir / "v/a.mp4", dir / "v/cam2/b.mp4"));
    EXPECT_THAT(ExpandInput(dir / "./v/../v"), ElementsAre(dir / "./v/../v/a.mp4", dir / "./v/../v/cam2/b.mp4"));

    // The working directory belongs to the whole process, so it is put back as soon as both
    // results are in, before they are checked.
    const fs::path before = fs::current_path();
    fs::current_path(dir.Path());
    PathList relative = ExpandInput("v");
    PathList here = ExpandInput(".");
    fs::current_path(before);
    // A relative input gives relative results, and "." stays in front as "./" rather than being
    // dropped.
    EXPECT_THAT(relative, ElementsAre(Native("v/a.mp4"), Native("v/cam2/b.mp4")));
    EXPECT_THAT(here, ElementsAre(Native("./v/a.mp4"), Native("./v/cam2/b.mp4")));
}

// The extension filter belongs to the walk alone: "clip.MP4" and "noext" come back when named
// directly, though the walk of a folder would leave them out.
TEST(ExpandInputTest, AFileNamedDirectlyIsTakenAsTypedAndNothingGivesNothing) {
    TempDir dir;
    for (const char* name : {"clip.MP4", "clip.mkv", "old.mp4.old", "noext"}) {
        dir.WriteFile(name, "");
        EXPECT_THAT(ExpandInput(dir / name), ElementsAre(dir / name));
    }
    // A path that leads nowhere gives an empty list rather than an exception, with or without a
    // trailing separator, and so does an empty input.
    EXPECT_THAT(ExpandInput(dir / "missing.mp4"), IsEmpty());
    EXPECT_THAT(ExpandInput(dir / "missing/"), IsEmpty());
    EXPECT_THAT(ExpandInput(""), IsEmpty());
    // A name longer than allowed leads nowhere.
    EXPECT_THAT(ExpandInput(dir / (std::string(300, 'n') + ".mp4")), IsEmpty());
}

TEST(ExpandInputTest, AFolderOfManyFilesGivesEachOnce) {
    // More than the found list takes in one step of its growth.
    TempDir dir;
    dir.MakeDir("v");
    // The numbered names are all different, so the set ends up with 4100 paths.
    std::set<std::string> made;
    for (int i = 0; i < 4100; ++i) {
        const std::string path = dir / ("v/" + std::to_string(i) + ".mp4");
        platform::CreateOrTruncateFile(path);
        made.insert(path);
    }
    const PathList found = ExpandInput(dir / "v");
    // The size is compared as well as the set, because turning the found list into a set would
    // hide a path that was given twice.
    EXPECT_EQ(found.size(), made.size());
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), made);
}

// What an entry is counts before what it is called: x.mp4 is a folder, so it is entered and never
// listed itself, whether the walk meets it or it is the typed input.
TEST(ExpandInputTest, AFolderNamedLikeAVideoIsWalked) {
    TempDir dir;
    dir.WriteFile("v/x.mp4/inner.mp4", "");
    dir.WriteFile("v/x.mp4/y.mp4/deep.mp4", "");
    EXPECT_THAT(ExpandIn(dir, "v"), ElementsAre("v/x.mp4/inner.mp4", "v/x.mp4/y.mp4/deep.mp4"));
    EXPECT_THAT(ExpandIn(dir, "v/x.mp4"), ElementsAre("v/x.mp4/inner.mp4", "v/x.mp4/y.mp4/deep.mp4"));
}

std::vector<std::string> Paths(const RecordingList& recordings) {
    std::vector<std::string> paths;
    for (const Recording& r : recordings) paths.push_back(r.path);
    return paths;
}

// The stem is the file name without its last extension, whatever that extension is. So
// "00M10S_1700000000.mp4.mp4" leaves "00M10S_1700000000.mp4", which carries no time, while the dot
// in the folder "v.d" must not be taken for the start of an extension. The order is that of the
// input: 17 May stays ahead of 16 May, as sorting is left to GroupRecordings.
TEST(CollectRecordingsTest, KeepsThePathsWhoseStemCarriesATimeInOrder) {
    const PathList paths = {
        "v/20230517083000_20230517083500.mp4",
        "v/20230517083000_20230517083500.b.mp4",  // stem keeps ".b"
        "v.d/20230516083000_20230516083500",      // no extension at all
        "v/00M10S_1700000000.mp4.mp4",
        "v/.mp4",
        "v/notes.mp4",
        "20230518083000_20230518083500.MP4",
        "v/00M10S_1700000000.mp4",
        "v/x.y/",
    };
    RecordingList recordings = CollectRecordings(paths);
    EXPECT_THAT(Paths(recordings),
                ElementsAre("v/20230517083000_20230517083500.mp4", "v.d/20230516083000_20230516083500",
                            "20230518083000_20230518083500.MP4", "v/00M10S_1700000000.mp4"));
    // Stops the test on a wrong count, as the lines below index the list directly.
    ASSERT_EQ(recordings.size(), 4u);
    // The expected start comes from the parser and not from a written date, because a name of the
    // "00M10S_" kind gives a different local time in each time zone.
    EXPECT_EQ(recordings[0].start, ParseDateTimeFromFileName("20230517083000_20230517083500"));
    EXPECT_EQ(recordings[3].start, ParseDateTimeFromFileName("00M10S_1700000000"));
    EXPECT_THAT(CollectRecordings({}), IsEmpty());
}

// Uses one time for both halves of the name: "20230601000000" becomes
// "20230601000000_20230601000000". Only the first half decides the start.
std::string Stamp(const char* start) { return std::string(start) + "_" + start; }

// Recordings made from "yyyyMMddHHmmss" starts, the path tagged by `tag`.
RecordingList Made(const std::vector<std::pair<const char*, const char*>>& starts) {
    RecordingList recordings;
    // The parse result is dereferenced unchecked, so each start given here must be a real date and
    // time.
    for (const auto& [tag, start] : starts) {
        recordings.push_back(
            {std::string(tag) + "/" + Stamp(start) + ".mp4", *ParseDateTimeFromFileName(Stamp(start))});
    }
    return recordings;
}

// Turns the groups into plain pairs of key and paths, so that one matcher can compare the keys,
// the paths and the order of both.
std::vector<std::pair<GroupKey, std::vector<std::string>>> Shape(const std::vector<RecordingGroup>& groups) {
    std::vector<std::pair<GroupKey, std::vector<std::string>>> shape;
    for (const RecordingGroup& group : groups) shape.emplace_back(group.key, group.list);
    return shape;
}

// The input is out of order on purpose. Recordings b, c and g share midnight of 1 June and must
// keep their input order, while a, one second earlier, belongs to 31 May.
TEST(GroupRecordingsTest, DaysAscendingAndRecordingsByStartWithTiesInDiscoveryOrder) {
    const auto recordings = Made({{"b", "20230601000000"},
                                  {"a", "20230531235959"},
                                  {"c", "20230601000000"},
                                  {"d", "20230531080000"},
                                  {"e", "20230501000000"},
                                  {"f", "20221231120000"},
                                  {"g", "20230601000000"}});
    using Group = std::pair<GroupKey, std::vector<std::string>>;
    // A day key is year * 512 + month * 32 + day. A day stays below 32 and month * 32 + day
    // reaches at most 12 * 32 + 31 = 415, below 512, so the parts never run into each other.
    EXPECT_THAT(Shape(GroupRecordings(recordings, false)),
                ElementsAre(Group{2022 * 512 + 12 * 32 + 31, {"f/20221231120000_20221231120000.mp4"}},
                            Group{2023 * 512 + 5 * 32 + 1, {"e/20230501000000_20230501000000.mp4"}},
                            Group{2023 * 512 + 5 * 32 + 31,
                                  {"d/20230531080000_20230531080000.mp4", "a/20230531235959_20230531235959.mp4"}},
                            Group{2023 * 512 + 6 * 32 + 1,
                                  {"b/20230601000000_20230601000000.mp4", "c/20230601000000_20230601000000.mp4",
                                   "g/20230601000000_20230601000000.mp4"}}));
    // By month the day part is 0, so the two May groups fall together, and their recordings are
    // ordered by start across the days: e, d, a.
    EXPECT_THAT(Shape(GroupRecordings(recordings, true)),
                ElementsAre(Group{2022 * 512 + 12 * 32, {"f/20221231120000_20221231120000.mp4"}},
                            Group{2023 * 512 + 5 * 32,
                                  {"e/20230501000000_20230501000000.mp4", "d/20230531080000_20230531080000.mp4",
                                   "a/20230531235959_20230531235959.mp4"}},
                            Group{2023 * 512 + 6 * 32,
                                  {"b/20230601000000_20230601000000.mp4", "c/20230601000000_20230601000000.mp4",
                                   "g/20230601000000_20230601000000.mp4"}}));
}

// Uses std::stable_sort as the reference: the groups read one after another must give the same
// sequence, ties included.
TEST(GroupRecordingsTest, MatchesAStableSortOnAShuffledArchive) {
    // The seed is fixed, so a failure comes back on each run.
    std::mt19937 random(17);
    RecordingList recordings;
    const RecordingTime base = *ParseDateTimeFromFileName(Stamp("20230530220000"));
    for (int i = 0; i < 20000; ++i) {
        // About three days, many equal starts.
        const auto start = base + std::chrono::minutes(random() % (3 * 24 * 60));
        // The path carries the index, so two recordings with equal starts in the wrong order show
        // up as different paths.
        recordings.push_back({"r" + std::to_string(i), start});
    }
    for (bool byMonth : {false, true}) {
        std::vector<Recording> expected(recordings.begin(), recordings.end());
        std::stable_sort(expected.begin(), expected.end(),
                         [](const Recording& a, const Recording& b) { return a.start < b.start; });
        std::vector<RecordingGroup> groups = GroupRecordings(recordings, byMonth);
        std::size_t at = 0;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            ASSERT_FALSE(groups[g].list.empty());
            // Strictly rising keys also rule out one day or month being split over two groups.
            if (g > 0) {
                EXPECT_LT(groups[g - 1].key, groups[g].key);
            }
            for (const std::string& path : groups[g].list) {
                // Ends the test before a surplus path would read past the end of the reference.
                ASSERT_LT(at, expected.size());
                EXPECT_EQ(path, expected[at].path);
                EXPECT_EQ(groups[g].key, ToGroupKey(expected[at].start, byMonth));
                ++at;
            }
        }
        // Catches recordings that were lost, which the loop alone would not notice.
        EXPECT_EQ(at, expected.size());
        // The starts run from 30 May 22:00 to at most 4319 minutes later, 2 June 21:59. That
        // touches four days and two months.
        EXPECT_EQ(groups.size(), byMonth ? 2u : 4u);
    }
}

// Nothing removes duplicates between inputs. The folder v gives both files, then the clip and
// v/sub give one each again, and the missing input adds none; sorting by start puts the equal
// paths side by side.
TEST(DiscoveryTest, AFileReachedThroughTwoInputsIsJoinedTwiceInOneGroup) {
    TempDir dir;
    const std::string clip = dir.WriteFile("v/20230517083000_20230517083500.mp4", "");
    dir.WriteFile("v/sub/20230517090000_20230517090500.mp4", "");
    PathList all;
    for (const std::string& input : {dir / "v", clip, dir / "v/sub", dir / "missing"}) {
        // The returned list lives until the loop ends, so its strings can be moved out.
        for (std::string& path : ExpandInput(input)) all.push_back(std::move(path));
    }
    std::vector<RecordingGroup> groups = GroupRecordings(CollectRecordings(all), false);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_THAT(Relative(dir, groups[0].list),
                ElementsAre("v/20230517083000_20230517083500.mp4", "v/20230517083000_20230517083500.mp4",
                            "v/sub/20230517090000_20230517090500.mp4", "v/sub/20230517090000_20230517090500.mp4"));
}

}  // namespace
}  // namespace vorlimb
