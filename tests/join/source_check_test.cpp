// What tells a source from the file it was when noted, and a source from an
// output: the checks on their own, with real files.
#include "join/source_check.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace vorlimb::testing {
namespace {

namespace fs = std::filesystem;

// Each case gets a fresh folder with two noted files and changes only the second. The answer must
// then be the path of that second file, or nothing when the case is no change.
TEST(FindChangedSource, AnyChangeOfFileSizeOrTimeCountsNothingElse) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> change;
        bool changed;
    };
    const std::vector<Case> cases{
        {"left alone", [](const std::string&) {}, false},
        {"read", [](const std::string& path) { std::ignore = ReadFile(path); }, false},
        {"grown", [](const std::string& path) { std::ofstream(path, std::ios::app) << "+"; }, true},
        {"rewritten in place at the same size, its time moved",
         [](const std::string& path) {
             // Opening for both reading and writing does not truncate, so "X" overwrites "A" and
             // the size stays at one byte. The time is then moved by hand, as a write this soon
             // after the first might leave the same timestamp.
             std::ofstream(path, std::ios::in | std::ios::out) << "X";
             fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(1));
         },
         true},
        {"replaced by another file of the same size and time",
         [](const std::string& path) {
             // The other file has one byte too and is given the old file's time before it is
             // renamed over it. Size and time therefore agree, and only the identity of the file
             // can tell the two apart.
             const std::string other = path + ".new";
             std::ofstream(other) << "A";
             fs::last_write_time(other, fs::last_write_time(path));
             fs::rename(other, path);
         },
         true},
        {"gone", [](const std::string& path) { fs::remove(path); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // Noted ahead of the changed source and never touched, so a check that named simply the
        // first source would fail.
        const std::string kept = dir.WriteFile("kept.mp4", "K");
        const std::string source = dir.WriteFile("a.mp4", "A");
        // The noting has to come before the change: it records the state that FindChangedSource
        // later compares the files on disk with.
        NotedSources noted = NoteSources({kept, source}, platform::FileOperations::System());
        ASSERT_EQ(noted.sources.size(), 2u);
        c.change(source);
        EXPECT_EQ(FindChangedSource(noted.sources, platform::FileOperations::System()),
                  c.changed ? std::optional<std::string>(source) : std::nullopt);
    }
}

// The paths of the sources that findings name.
std::vector<std::string> Named(const std::vector<Finding>& findings) {
    // Order and repeats are kept, so comparing the result also checks the order of the findings
    // and that none comes twice.
    std::vector<std::string> paths;
    for (const Finding& finding : findings) paths.push_back(finding.path);
    return paths;
}

// Only what a camera may still be writing is left for later: the newest
// recording of its folder while it was modified a moment ago, or its name
// says it began within the hour; any file modified a moment ago whose name
// says it began within the hour; and any file a process holds open for
// writing. A card copied a moment ago joins, all but its newest file.
TEST(FindStillWritten, OnlyTheNewestOfAFolderAndWhatIsOpenForWriting) {
    using std::chrono::seconds;
    // One reading of the clock serves both the names of the files and the check itself, so the
    // ages in the table do not drift while the files are made.
    const auto now = std::chrono::system_clock::now();
    const std::int64_t present = std::chrono::duration_cast<seconds>(now.time_since_epoch()).count();
    struct File {
        std::string name;
        std::int64_t namedAgo;  // seconds before now that its name says it began
        seconds modifiedAgo;    // negative: by a clock ahead
        bool openForWriting = false;
    };
    struct Case {
        const char* what;
        std::vector<File> files;
        // Holds the short names of the table, because the real paths depend on the current time;
        // they are translated through pathOf before the comparison.
        std::vector<std::pair<std::string, SourceFault>> found;
        std::int64_t laterInFolder = 0;  // >0: the run has a recording of the folder so many seconds ago
    };
    const seconds old(3600);
    // A name from 86400 s ago is a day old and far outside the hour, while 660 and 600 lie inside
    // it. The smaller number is the later recording, so "b" is the newest of its folder in each
    // case that has no later recording elsewhere.
    const std::vector<Case> cases{
        {"a card copied a moment ago",
         {{"a", 86400, seconds(1)}, {"b", 86340, seconds(1)}},
         {{"b", SourceFault::StillWritten}}},
        {"all settled", {{"a", 86400, old}, {"b", 86340, old}}, {}},
        {"the newest named within the hour, paused with its file closed",
         {{"a", 660, old}, {"b", 600, seconds(70)}},
         {{"b", SourceFault::StillWritten}}},
        {"the newest held open, paused for 70 s",
         {{"a", 86400, old}, {"b", 86340, seconds(70), true}},
         {{"b", SourceFault::StillWritten}}},
        {"an older one held open", {{"a", 86400, old, true}, {"b", 86340, old}}, {{"a", SourceFault::StillWritten}}},
        {"an older one named within the hour and modified a moment ago (a second camera in the folder)",
         {{"a", 660, seconds(1)}, {"b", 600, old}},
         {{"a", SourceFault::StillWritten}, {"b", SourceFault::StillWritten}}},
        {"clocks ahead",
         {{"a", 86400, seconds(-3600)}, {"b", 86340, seconds(-3600)}},
         {{"b", SourceFault::ClockAhead}}},
        {"the newest by its name, not by the order given",
         {{"b", 86340, seconds(1)}, {"a", 86400, seconds(1)}},
         {{"b", SourceFault::StillWritten}}},
        {"a later recording of the folder elsewhere in the run",
         {{"a", 86400, seconds(1)}, {"b", 86340, seconds(1)}},
         {},
         3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        RecordingGroup group{0, {}};
        // Keeps the files open while the check runs. Being declared after dir, the streams are
        // closed before the folder object is destroyed.
        std::vector<std::ofstream> writers;
        std::map<std::string, std::string> pathOf;
        for (const File& f : c.files) {
            // The start time goes into the name as seconds since the epoch: with namedAgo 600 the
            // name says the recording began ten minutes before now. The short name serves as
            // content only.
            const std::string path =
                dir.WriteFile("cam/00M00S_" + std::to_string(present - f.namedAgo) + ".mp4", f.name);
            // Set after the file is written, since writing would move the time to the present
            // again. A negative age gives a time in the future, which is how the case of clocks
            // ahead is made.
            fs::last_write_time(path, fs::file_time_type::clock::now() - f.modifiedAgo);
            // Append mode neither truncates nor writes anything at opening, so the modification
            // time set just before stays as it is.
            if (f.openForWriting) writers.emplace_back(path, std::ios::app);
            group.list.push_back(path);
            pathOf[f.name] = path;
        }
        std::vector<RecordingGroup> run{group};
        // The later recording is only a path in a second group and no such file is made, so the
        // newest of a folder has to come from the names. At 3600 s ago it is later than "b" at
        // 86340 s ago, and "b" is no longer held back.
        if (c.laterInFolder > 0) {
            run.push_back({1, {dir / ("cam/00M00S_" + std::to_string(present - c.laterInFolder) + ".mp4")}});
        }
        // Only the group under test is noted, while NewestOfEachFolder is given the whole run. A
        // group can so learn that its folder has a later recording in another group.
        NotedSources noted = NoteSources(group.list, platform::FileOperations::System());
        std::vector<std::pair<std::string, SourceFault>> found;
        for (const Finding& finding :
             FindStillWritten(noted.sources, NewestOfEachFolder(run), now, platform::FileOperations::System())) {
            found.emplace_back(finding.path, finding.fault);
        }
        std::vector<std::pair<std::string, SourceFault>> expected;
        for (const auto& [name, fault] : c.found) expected.emplace_back(pathOf[name], fault);
        EXPECT_EQ(found, expected);
    }
}

// The second argument lists the entries to keep. The second "/in/a.mp4" is reported because the
// listing has that path once, and "/links/b.mp4" because it is not listed at all, while
// "/in/b.mp4" stays.
TEST(FindRepeatedFiles, EachEntryLeftOutOfTheListingOnce) {
    const std::vector<std::string> list{"/in/a.mp4", "/in/a.mp4", "/links/b.mp4", "/in/b.mp4", "/in/c.mp4"};
    std::vector<std::string> paths;
    for (const Finding& finding : FindRepeatedFiles(list, {"/in/a.mp4", "/in/b.mp4", "/in/c.mp4"})) {
        EXPECT_EQ(finding.fault, SourceFault::Repeated);
        paths.push_back(finding.path);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/in/a.mp4", "/links/b.mp4"}));
}

TEST(FindSourcesAmongOutputs, TheSameFileOrTheSamePathButNotTheSameName) {
    TempDir dir;
    const std::string target = dir.WriteFile("out/05.mkv", "OLD");
    const std::string link = dir / "in/05.mkv";
    fs::create_directories(dir / "in");
    fs::create_hard_link(target, link);
    const std::string alike = dir.WriteFile("other/05.mkv", "OLD");  // same name and content, another file
    // While this file is missing it has no identity on disk, so FindSourcesAmongOutputs must
    // accept an output that does not exist yet.
    const std::string work = dir / "out/05.mkv.tmp";                 // not made yet
    const std::string byAnotherWay = dir / "in/../out/./05.mkv";
    const std::vector<std::string> outputs{target, work};
    // Notes the paths anew at each call, so the second use sees the working file that was written
    // in between.
    auto among = [&](const std::vector<std::string>& paths) {
        return Named(FindSourcesAmongOutputs(NoteSources(paths, platform::FileOperations::System()).sources, outputs,
                                             platform::FileOperations::System()));
    };
    // The hard link shares the identity of the target under another path, and the path with dots
    // leads to the target itself. The file that is merely alike has the same name and bytes but an
    // identity of its own, and is not named.
    EXPECT_EQ(among({link, alike, byAnotherWay}), (std::vector<std::string>{link, byAnotherWay}))
        << "a hard link to the target and the target by another way, both named";
    dir.WriteFile("out/05.mkv.tmp", "PARTIAL");
    EXPECT_EQ(among({alike, work}), std::vector<std::string>{work}) << "a working file left behind";
}

TEST(FirstOfEachFile, KeepsTheFirstEntryOfEachFileByWhateverPath) {
    TempDir dir;
    const std::string a = dir.WriteFile("in/a.mp4", "A");
    const std::string b = dir.WriteFile("in/b.mp4", "A");  // alike, but another file
    fs::create_hard_link(a, dir / "in/hard.mp4");
    const std::string gone = dir / "in/gone.mp4";
    // Two names of one file, a detour to it, an exact repeat and a missing path given twice. The
    // missing path is expected back both times: with no file there, nothing shows that the two
    // entries are one.
    std::vector<std::string> paths{a, b, dir / "in/hard.mp4", dir / "in/../in/a.mp4", gone, b, gone};
    std::error_code noLinks;  // wine makes no symbolic links
    fs::create_symlink(a, dir / "soft.mp4", noLinks);
    if (!noLinks) paths.push_back(dir / "soft.mp4");
    EXPECT_EQ(FirstOfEachFile(paths, platform::FileOperations::System()), (std::vector<std::string>{a, b, gone, gone}));
    if (noLinks) return;
    // A link first: the file's own name takes its place, as the clean-up
    // renames the name it is given.
    EXPECT_EQ(FirstOfEachFile({dir / "soft.mp4", b, dir / "in/hard.mp4", a}, platform::FileOperations::System()),
              (std::vector<std::string>{dir / "in/hard.mp4", b}));
}

TEST(FindTakenCleanUpNames, AnythingUnderTheNameTakesItAndEverySourceIsNamed) {
    TempDir dir;
    const std::string a = dir.WriteFile("a.mp4", "A");
    const std::string b = dir.WriteFile("b.mp4", "B");
    const std::string c = dir.WriteFile("c.mp4", "C");
    const std::string other = dir / "c-link.mp4";
    fs::create_hard_link(c, other);
    const NotedSources noted = NoteSources({a, b, c}, platform::FileOperations::System());
    // The clean-up list is the sources plus the second name of "c", which carries the identity of
    // "c". Through that identity a finding about the other name can be led back to its source.
    std::vector<NotedSource> cleanUp = noted.sources;
    cleanUp.push_back({other, noted.sources[2].identity, true});
    // Checked before any ".old" name exists, so the findings further down can come only from what
    // is put there in between.
    EXPECT_TRUE(FindTakenCleanUpNames(noted.sources, cleanUp).empty());
    std::error_code noLinks;  // wine makes no symbolic links
    // A link to nowhere still occupies its name, though a check that follows links would say
    // nothing is there. Where links cannot be made, an empty file takes the name instead.
    fs::create_symlink(dir / "nowhere", b + ".old", noLinks);
    if (noLinks) dir.WriteFile("b.mp4.old", "");
    fs::create_directory(a + ".old");
    dir.WriteFile("c-link.mp4.old", "");
    // For the third source the taken name is that of its other link, yet the finding must name "c"
    // and not "c-link", because it is the source that gets set aside.
    const std::vector<Finding> found = FindTakenCleanUpNames(noted.sources, cleanUp);
    EXPECT_EQ(Named(found), (std::vector<std::string>{a, b, c}))
        << "a folder, a dangling link, and another name's, which sets its source aside";
    for (const Finding& finding : found) EXPECT_EQ(finding.fault, SourceFault::CleanUpNameTaken);
    // Of the four clean-up entries only those of "a" and "b" remain. Leaving "c" out of the
    // sources drops its second name too, so no name of a source that is not joined gets cleaned
    // up.
    EXPECT_EQ(CleanUpFor({noted.sources[0], noted.sources[1]}, cleanUp).size(), 2u)
        << "the other name goes with its source";
}

}  // namespace
}  // namespace vorlimb::testing
