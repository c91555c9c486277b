// The join run as a user meets it: the built tool over real segments made
// with ffmpeg, its exact console text and what it leaves on disk.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/join/join_support.h"

namespace vorlimb::testing {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// Makes small dated video segments, runs the tool on them, then compares its console text, its
// exit status, the joined files and the sources left behind. The fixture's lists day5 and day6
// link the two halves of a test: the expected listing and clean-up lines are built from their
// paths, the expected durations from their seconds, so they must be filled before either is
// computed. Joined lengths are compared within kSeamSlack. TakenName adds a two-run scenario on
// top of the same fixture, and loops that make the same paths again clear them first.
class JoinRun : public JoinEndToEnd {};

// Five .mp4 files are found but four are segments: clip.mp4 counts as found, belongs to no day and
// keeps its name. The two counts given to Preamble are these two numbers.
TEST_F(JoinRun, TwoDaysTranscriptLineByLine) {
    MakeTwoDays();
    UseQuietStandIn();
    RunResult r = Run({"-v", dir / "in"});
    // Without -o the day folders go into the working directory, which the tool prints as a
    // resolved path, so the expected text needs the canonical form too.
    std::string cwd = Canonical(work);
    ExpectSameLines(r.out, Preamble("5", cwd, false, "4", true) + Listing(cwd + "/2023-10/05.mkv", day5) +
                               "stand-in: joining\n- 合并成功！\n" + CleanUp(false, day5) +
                               Listing(cwd + "/2023-10/06.mkv", day6) + "stand-in: joining\n- 合并成功！\n" +
                               CleanUp(false, day6));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ListTree(work), (Paths{"2023-10", "2023-10/05.mkv", "2023-10/06.mkv"}));
    // The default clean-up renames each joined source by adding .old, in subfolders as well;
    // clip.mp4 was not joined and stays as it was.
    EXPECT_EQ(ListTree(dir / "in"),
              (Paths{"cam", "cam/00M02S_1696583400.mp4.old", "cam/20231005080000_20231005080200.mp4.old",
                     "cam/20231006090000_20231006090200.mp4.old", "cam/clip.mp4", "cam/sub",
                     "cam/sub/00M02S_1696494120.mp4.old"}));
    EXPECT_NEAR(ProbeDuration(work + "/2023-10/05.mkv"), Sum(day5), kSeamSlack);
    EXPECT_NEAR(ProbeDuration(work + "/2023-10/06.mkv"), Sum(day6), kSeamSlack);
    EXPECT_EQ(ProbeCodec(work + "/2023-10/05.mkv", "video"), "h264");
}

// Uses the default output without -v, where a changing progress text is mixed into the transcript.
// That text has to be stripped before the lines can be compared.
TEST_F(JoinRun, RealFfmpegWithProgressDeleteModeAndRelativeOutput) {
    day5 = {Make("work/cam/20231005080000_20231005080200.mp4"), Make("work/cam/20231005090000_20231005090200.mp4")};
    RunResult r = Run({"cam", "-d", "-o", "out"});
    // The tool echoes source paths as they were given, here relative to the working directory. The
    // paths are shortened after the run, for the expected text; the durations stay as measured.
    for (MadeSegment& s : day5) s.path = fs::relative(s.path, work).string();
    // If stripping changes nothing, no progress was printed, and the comparison below would pass
    // without noticing.
    EXPECT_NE(StripProgress(r.out), r.out) << "no progress text shown";
    ExpectSameLines(StripProgress(r.out), Preamble("2", "out", true, "2", false) + Listing("out/2023-10/05.mkv", day5) +
                                              "- 合并成功！\n" + CleanUp(true, day5));
    EXPECT_EQ(r.status, 0);
    // Delete mode removes the two sources but leaves their emptied folder cam in place.
    EXPECT_EQ(ListTree(work), (Paths{"cam", "out", "out/2023-10", "out/2023-10/05.mkv"}));
    EXPECT_NEAR(ProbeDuration(work + "/out/2023-10/05.mkv"), Sum(day5), kSeamSlack);
}

// Some set up ffmpeg as a wrapper that starts the real one without the
// tool's descriptors: in a folder of the user's own the output goes by its
// name, which any program in ffmpeg's place can open.
TEST_F(JoinRun, AWrapperThatPassesOnNoDescriptorsJoinsInTheUsersOwnFolder) {
    day5 = {Make("in/20231005080000_20231005080200.mp4"), Make("in/20231005081000_20231005081200.mp4")};
    dir.MakeDir("bin");
    // Python's subprocess.run closes inherited descriptors above 2 by default, so the real ffmpeg
    // gets its arguments and standard streams but no file the tool had opened. Its return code is
    // passed back, so a failed join would still be seen as one.
    WriteScript(dir / "bin/ffmpeg",
                "exec /usr/bin/python3 -c \"import subprocess, sys; "
                "sys.exit(subprocess.run(['/usr/bin/ffmpeg', *sys.argv[1:]]).returncode)\" \"$@\"");
    std::string out = dir.MakeDir("out");
    RunResult r = Run({"-v", "-d", "-o", out, dir / "in"});
    EXPECT_EQ(r.status, 0) << r.err;
    // With -v ffmpeg's own report reaches the output, and it quotes the name it was told to write.
    // That shows the join going to the working name beside the day file, not to a descriptor path.
    // The format must have been given explicitly, as .tmp tells ffmpeg nothing.
    EXPECT_NE(r.out.find("Output #0, matroska, to '" + out + "/2023-10/05.mkv.tmp':"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("- 删除源文件完成！\n"), std::string::npos) << r.out;
    EXPECT_NEAR(ProbeDuration(out + "/2023-10/05.mkv"), Sum(day5), kSeamSlack);
    EXPECT_EQ(ListTree(dir / "in"), Paths{});
}

// Berlin's clocks went back at 03:00 on 29 October 2023: the hour from 02:00
// came twice. Its recordings, each a different picture, join in the order
// they were made, not alternating between the two hours.
TEST_F(JoinRun, TheHourRepeatedWhenTheClocksGoBackJoinsInRealOrder) {
    constexpr long kFirstPass = 1698537600;  // 2023-10-29 02:00 CEST, 00:00 UTC
    std::vector<MadeSegment> made;
    // Minutes after the first 02:00. By wall clock the order would be 02:05, 02:10, 02:35, 02:40,
    // which is the third, first, fourth and second file; by real time it is the order of this
    // list.
    for (long minutes : {10, 40, 65, 95}) {  // 02:10, 02:40 CEST; 02:05, 02:35 CET
        const std::string name = "in/00M02S_" + std::to_string(kFirstPass + minutes * 60) + ".mp4";
        made.push_back(Make(name, {.video = made.size() % 2 == 0 ? "color=c=red" : "color=c=blue"}));
    }
    std::string out = dir.MakeDir("out");
    RunOptions options;
    options.cwd = work;
    // The zone has to be Berlin for the repeated hour to exist at all, so this run sets its own
    // environment instead of using Run.
    options.env = {{"TZ", "Europe/Berlin"}, {"LC_ALL", "C.UTF-8"}, {"PATH", SystemPath()}};
    RunResult r = RunTool({"-o", out, dir / "in"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string listing;
    // Numbers are padded to five digits, as in [00001]; the fixed four zeros are enough for up to
    // nine entries. The listing order stands for the join order here.
    for (size_t i = 0; i < made.size(); ++i) listing += "  [0000" + std::to_string(i + 1) + "] " + made[i].path + "\n";
    EXPECT_NE(r.out.find("=> 包含 4 视频：\n" + listing), std::string::npos) << r.out;
    EXPECT_NEAR(ProbeDuration(out + "/2023-10/29.mkv"), Sum(made), kSeamSlack);
}

// With -gm the target is one file per month directly in the output folder, 2023-10.mkv, without a
// month folder. The November segment lies under an hour and a half after the last October one, yet
// must start a file of its own.
TEST_F(JoinRun, MonthModeJoinsTheDaysOfAMonthInOrderIntoOneFile) {
    day5 = {Make("in/20231005080000_20231005080200.mp4", {.video = "color=c=red"})};
    // Here day6 simply holds the second October segment, from the 31st.
    day6 = {Make("in/20231031230000_20231031230200.mp4", {.video = "color=c=blue"})};
    MadeSegment november = Make("in/00M02S_1698796800.mp4");  // 2023-11-01 00:00:00
    std::string out = dir.MakeDir("out");
    RunResult r = Run({"-gm", "-d", "-o", out, dir / "in"});
    EXPECT_NE(r.out.find("=> 初次合并，目标路径：" + out + "/2023-10.mkv\n=> 包含 2 视频：\n"), std::string::npos);
    EXPECT_EQ(ListTree(out), (Paths{"2023-10.mkv", "2023-11.mkv"}));
    EXPECT_TRUE(ListTree(dir / "in").empty());
    EXPECT_NEAR(ProbeDuration(out + "/2023-10.mkv"), day5[0].seconds + day6[0].seconds, kSeamSlack);
    // Duration alone would not reveal a swapped order, so the colours do: red belongs to the 5th
    // and blue to the 31st. Each sample is taken half a second into its part, clear of the seam.
    EXPECT_EQ(ColourAt(out + "/2023-10.mkv", 0.5), "red");
    EXPECT_EQ(ColourAt(out + "/2023-10.mkv", day5[0].seconds + 0.5), "blue");
    EXPECT_NEAR(ProbeDuration(out + "/2023-11.mkv"), november.seconds, kSeamSlack);
}

// A relative -f template is placed below the -o folder and may create several folder levels; an
// absolute one replaces the -o folder altogether. The extension comes from -t, or is mkv without
// it.
TEST_F(JoinRun, TemplatesWithSubfoldersOrAnAbsolutePath) {
    struct Case {
        Paths options;
        std::string target;  // below dir
    };
    std::string elsewhere = dir.MakeDir("elsewhere");
    for (const Case& c :
         std::vector<Case>{{{"-f", "cams/yyyy/MM-dd", "-o", "out"}, "work/out/cams/2023/10-05.mkv"},
                           {{"-f", elsewhere + "/yyyyMMdd", "-t", "mp4", "-o", "out"}, "elsewhere/20231005.mp4"}}) {
        // Both cases make the same source name. The .old file left by the first would otherwise
        // occupy the clean-up name in the second, and the source would be set aside instead of
        // joined.
        fs::remove_all(work + "/in");
        MadeSegment segment = Make("work/in/20231005080000_20231005080200.mp4");
        Paths args = c.options;
        args.push_back("in");
        RunResult r = Run(args);
        // The printed target is relative when -o was relative: work/out/cams/2023/10-05.mkv loses
        // its first five characters and is expected as out/cams/2023/10-05.mkv. The absolute
        // template is printed in full.
        EXPECT_NE(r.out.find("=> 初次合并，目标路径：" +
                             (c.target.rfind("work/", 0) == 0 ? c.target.substr(5) : dir / c.target) + "\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NEAR(ProbeDuration(dir / c.target), segment.seconds, kSeamSlack) << c.target;
        EXPECT_TRUE(fs::exists(segment.path + ".old"));
    }
    // A template replaces the default month folder, so 2023-10 must not appear beside the custom
    // path.
    EXPECT_FALSE(fs::exists(work + "/out/2023-10"));
    EXPECT_EQ(ProbeCodec(dir / "elsewhere/20231005.mp4", "video"), "h264");
}

// New segments are first joined among themselves, then that result is appended to the existing day
// file. Content therefore follows the order of the runs, not the time of day.
TEST_F(JoinRun, LaterRunAppendsAfterTheExistingContent) {
    // The afternoon first, then the morning: the morning goes after it.
    std::vector<MadeSegment> afternoon = {Make("in/20231005150000_20231005150200.mp4", {.video = "color=c=red"})};
    std::string out = dir.MakeDir("out");
    ASSERT_EQ(Run({"-o", out, dir / "in"}).status, 0);
    std::string target = out + "/2023-10/05.mkv";
    // The measured length of the existing file is the base for the later sums and sample points,
    // so the slack of the first join is not carried into them.
    double before = ProbeDuration(target);
    ASSERT_NEAR(before, Sum(afternoon), kSeamSlack);

    std::vector<MadeSegment> morning = {Make("in/20231005080000_20231005080200.mp4", {.video = "color=c=blue"}),
                                        Make("in/20231005081000_20231005081200.mp4", {.video = "color=c=blue"})};
    RunResult r = Run({"-o", out, dir / "in"});
    // The second run counts two files, not three: the afternoon source now ends in .old and is no
    // longer found.
    ExpectSameLines(StripProgress(r.out), Preamble("2", out, false, "2", false) + Listing(target, morning) +
                                              "- 合并成功！\n- 已存在原始合并文件，二次合并！\n- 二次合并完成！\n" +
                                              CleanUp(false, morning));
    // Neither the working file of the join nor that of the second join may remain beside the day
    // file.
    EXPECT_EQ(ListTree(out), (Paths{"2023-10", "2023-10/05.mkv"}));
    EXPECT_NEAR(ProbeDuration(target), before + Sum(morning), kSeamSlack);
    // Red at the start, then blue just after the old end and just before the new end: the old
    // content stays first and both morning parts lie behind it.
    EXPECT_EQ(ColourAt(target, 0.5), "red");
    EXPECT_EQ(ColourAt(target, before + 0.5), "blue");
    EXPECT_EQ(ColourAt(target, before + Sum(morning) - 0.5), "blue");
}

// The tool's line for a file left under its aside name, asking the user to check and delete it by
// hand. It has no line end: callers add the path and a newline, then pass the whole to Preamble as
// its notice.
constexpr const char* kStoppedDeletion = "- 上次运行删除源文件时中断，此文件留待核对后手动删除：";

// Runs one scenario for both clean-up modes; the suffix decides which name is taken, .old for
// renaming or .vorlimb-deleting for deletion, and has to match deleteMode.
class TakenName : public JoinRun {
protected:
    // Over two runs, a source whose clean-up name is taken is set aside
    // before the join, named each run and left as it is; the rest of its day
    // and the other day are joined once. Returns the output folder.
    std::string ExpectTheSourceSetAsideOverTwoRuns(bool deleteMode, const std::string& suffix) {
        MakeTwoDays();
        // This is the path of day5[1] with the suffix added. The text in it is a marker: reading
        // it back later proves that the clean-up did not overwrite the file.
        dir.WriteFile("in/cam/sub/00M02S_1696494120.mp4" + suffix, "an earlier source");
        std::string out = dir.MakeDir("out");
        const MadeSegment aside = day5[1];
        const std::string held = ReadFile(aside.path);
        const std::string taken = aside.path + suffix;
        Paths args = {"-o", out, dir / "in"};
        if (deleteMode) args.insert(args.begin(), "-d");
        const std::string line = "  - 重命名源文件所需的文件名已被占用，不合并此文件：" + aside.path + "\n";
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            RunResult r = Run(args);
            // A name set aside for deletion is named by the search as well.
            const std::string noticed = suffix == ".vorlimb-deleting" ? kStoppedDeletion + taken + "\n" : "";
            std::string expected;
            if (run == 1) {
                // The listing still shows the full day, and the line about the taken name follows
                // it. The clean-up then covers day5[0] alone, because a source that was not joined
                // must not be renamed or deleted.
                expected = Preamble("5", out, deleteMode, "4", false, noticed) +
                           Listing(out + "/2023-10/05.mkv", day5) + line + "- 合并成功！\n" +
                           CleanUp(deleteMode, {day5[0]}) + Listing(out + "/2023-10/06.mkv", day6) + "- 合并成功！\n" +
                           CleanUp(deleteMode, day6);
            } else {
                // What is left to find is clip.mp4 and the source set aside, hence two files and
                // one segment. The 6th has no sources left, so its group does not appear, and the
                // 5th ends without a join.
                expected = Preamble("2", out, deleteMode, "1", false, noticed) +
                           Listing(out + "/2023-10/05.mkv", {aside}) + line + "- 没有可合并的源文件，跳过本组\n";
            }
            ExpectSameLines(StripProgress(r.out), expected);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(ReadFile(taken), "an earlier source");
            EXPECT_EQ(ReadFile(aside.path), held);
            EXPECT_EQ(ListTree(out), (Paths{"2023-10", "2023-10/05.mkv", "2023-10/06.mkv"}));
            // Checked after both runs: a second run that appended day5[0] again, or joined the
            // source set aside, would make the file longer.
            EXPECT_NEAR(ProbeDuration(out + "/2023-10/05.mkv"), day5[0].seconds, kSeamSlack);
            EXPECT_NEAR(ProbeDuration(out + "/2023-10/06.mkv"), Sum(day6), kSeamSlack);
        }
        return out;
    }
};

// Setting a source aside loses nothing: it keeps its own name, so an ordinary later run can pick
// it up once the obstacle is gone.
TEST_F(TakenName, OldNameSetsItsSourceAsideBeforeTheJoinOverTwoRuns) {
    std::string out = ExpectTheSourceSetAsideOverTwoRuns(false, ".old");
    // Once the name is free, the source is appended to its day, once.
    fs::remove(day5[1].path + ".old");
    const double before = ProbeDuration(out + "/2023-10/05.mkv");
    EXPECT_EQ(Run({"-o", out, dir / "in"}).status, 0);
    EXPECT_NEAR(ProbeDuration(out + "/2023-10/05.mkv"), before + day5[1].seconds, kSeamSlack);
    // The 6th had no new source in the last run, so its file must keep its length.
    EXPECT_NEAR(ProbeDuration(out + "/2023-10/06.mkv"), Sum(day6), kSeamSlack);
}

TEST_F(TakenName, AsideNameSetsItsSourceAsideInDeleteModeOverTwoRuns) {
    // Left by a run that ended between setting a source aside and deleting
    // it, with the recording copied back since.
    ExpectTheSourceSetAsideOverTwoRuns(true, ".vorlimb-deleting");
}

// A run stopped between setting a source aside and removing it left the
// file under its aside name: every later run names it, and neither joins it
// again (it is in the day file as a rule) nor removes it (in a moment of
// microseconds it could have been another file).
TEST_F(JoinRun, AFileLeftAsideByAStoppedDeletionIsNamedButNeitherJoinedNorRemoved) {
    day5 = {Make("in/20231005080000_20231005080200.mp4")};
    // Make creates the segment under its normal name; the rename below gives it the aside name
    // that a stopped deletion would leave.
    const std::string left = Make("in/20231005090000_20231005090200.mp4").path + ".vorlimb-deleting";
    fs::rename(dir / "in/20231005090000_20231005090200.mp4", left);
    const std::string held = ReadFile(left);
    // The suffix alone is not enough for a notice: the expected text names the segment's file but
    // not this one, and both stay on disk.
    dir.WriteFile("in/notes.txt.vorlimb-deleting", "not a segment's");
    std::string out = dir / "out";
    RunResult r = Run({"-d", "-o", out, dir / "in"});
    EXPECT_EQ(r.status, 0) << r.err;
    ExpectSameLines(StripProgress(r.out), Preamble("1", out, true, "1", false, kStoppedDeletion + left + "\n") +
                                              Listing(out + "/2023-10/05.mkv", day5) + "- 合并成功！\n" +
                                              CleanUp(true, day5));
    EXPECT_EQ(ReadFile(left), held);
    EXPECT_EQ(ListTree(dir / "in"),
              (Paths{"20231005090000_20231005090200.mp4.vorlimb-deleting", "notes.txt.vorlimb-deleting"}));
    EXPECT_NEAR(ProbeDuration(out + "/2023-10/05.mkv"), Sum(day5), kSeamSlack);
}

// One file may be given through its folder, by its own path and through a symbolic link. Joining
// it twice would repeat footage, and cleaning it up twice would fail on a name already gone.
TEST_F(JoinRun, FileReachedTwiceIsJoinedAndSetAsideOnce) {
    for (bool remove : {true, false}) {
        SCOPED_TRACE(remove ? "-d" : "rename");
        const std::string name = remove ? "in-d" : "in-r";
        std::string in = dir / name;
        std::vector<MadeSegment> segments = {Make(name + "/20231005080000_20231005080200.mp4"),
                                             Make(name + "/20231005090000_20231005090200.mp4")};
        // The folder, a file inside it, and a link elsewhere to the other.
        std::string link = dir.MakeDir("links-" + name) + "/20231005090000_20231005090200.mp4";
        fs::create_symlink(segments[1].path, link);
        std::string out = dir / ("out-" + name);
        // The folder comes first, so the names found in it are the ones listed; the direct path
        // and the link, given later, are reported as repeats. Four names found equal two listed
        // plus two repeated.
        Paths args = {"-o", out, in, segments[0].path, link};
        if (remove) args.push_back("-d");
        RunResult r = Run(args);
        // Each entry left out of the listing has its line: the counts add up.
        const std::string repeated = "  - 源文件重复出现，只合并一次：";
        ExpectSameLines(StripProgress(r.out), Preamble("4", out, remove, "4", false) +
                                                  Listing(out + "/2023-10/05.mkv", segments) + repeated +
                                                  segments[0].path + "\n" + repeated + link + "\n" + "- 合并成功！\n" +
                                                  CleanUp(remove, segments));
        EXPECT_EQ(r.status, 0);
        EXPECT_NEAR(ProbeDuration(out + "/2023-10/05.mkv"), Sum(segments), kSeamSlack);
        EXPECT_EQ(ListTree(in),
                  remove ? Paths{}
                         : (Paths{"20231005080000_20231005080200.mp4.old", "20231005090000_20231005090200.mp4.old"}));
    }
}

// Hard links are separate names for the same data, so the content is joined once while the
// clean-up has to cover each name. A name left behind would look like a new source to the next run
// and be appended again.
TEST_F(JoinRun, HardLinkedNamesOfAJoinedFileAreSetAsideWithIt) {
    for (bool remove : {true, false}) {
        SCOPED_TRACE(remove ? "-d" : "rename");
        const std::string name = remove ? "in-d" : "in-r";
        std::string in = dir / name;
        std::vector<MadeSegment> segments = {Make(name + "/20231005080000_20231005080200.mp4"),
                                             Make(name + "/20231005090000_20231005090200.mp4")};
        // A snapshot by hard links (cp -al) inside the folder given.
        dir.MakeDir(name + "/snapshot");
        std::vector<MadeSegment> copies;
        for (const MadeSegment& s : segments) {
            copies.push_back({in + "/snapshot/" + fs::path(s.path).filename().string(), s.seconds});
            fs::create_hard_link(s.path, copies.back().path);
        }
        std::string out = dir / ("out-" + name);
        Paths args = {"-o", out, in};
        if (remove) args.push_back("-d");
        RunResult r = Run(args);
        // The order matters for the expected text: the clean-up lines name the joined files first,
        // then their repeats.
        std::vector<MadeSegment> everyName = segments;
        everyName.insert(everyName.end(), copies.begin(), copies.end());
        const std::string repeated = "  - 源文件重复出现，只合并一次：";
        ExpectSameLines(StripProgress(r.out), Preamble("4", out, remove, "4", false) +
                                                  Listing(out + "/2023-10/05.mkv", segments) + repeated +
                                                  copies[0].path + "\n" + repeated + copies[1].path + "\n" +
                                                  "- 合并成功！\n" + CleanUp(remove, everyName));
        EXPECT_EQ(r.status, 0);
        // A later run finds nothing left to append.
        EXPECT_EQ(Run(args).status, 0);
        EXPECT_NEAR(ProbeDuration(out + "/2023-10/05.mkv"), Sum(segments), kSeamSlack);
        // Deletion takes the files but keeps the snapshot folder; renaming adds .old to both names
        // of each recording.
        EXPECT_EQ(ListTree(in),
                  remove ? Paths{"snapshot"}
                         : (Paths{"20231005080000_20231005080200.mp4.old", "20231005090000_20231005090200.mp4.old",
                                  "snapshot", "snapshot/20231005080000_20231005080200.mp4.old",
                                  "snapshot/20231005090000_20231005090200.mp4.old"}));
    }
}

TEST_F(JoinRun, JoinsWithItsStandardStreamsClosed) {
    // As a job started without them may be: the files the tool opens then
    // take their numbers, which the transcoder's own streams replace.
    for (const std::string closed : {"<&-", ">&- 2>&-", "<&- >&- 2>&-"}) {
        SCOPED_TRACE(closed);
        // The lengths 3, 8 and 12 of the redirections give each round its own folder, in3, in8 and
        // in12.
        const std::string name = "in" + std::to_string(closed.size());
        std::vector<MadeSegment> segments = {Make(name + "/20231005080000_20231005080200.mp4"),
                                             Make(name + "/20231005090000_20231005090200.mp4")};
        std::string out = dir / ("out-" + name);
        RunOptions options;
        options.cwd = work;
        options.env["TZ"] = "UTC";
        options.env["LC_ALL"] = "C.UTF-8";
        options.env["PATH"] = SystemPath();
        // The argument after the script becomes $0 and the others $@, so the shell applies the
        // redirections and exec then replaces it with the tool, which starts with those
        // descriptors closed.
        RunResult r = RunProgram(
            "/bin/sh", {"-c", "exec \"$0\" \"$@\" " + closed, VORLIMB_BINARY, "-o", out, dir / name}, options);
        // With the output closed there may be no text to compare, so the result is judged by the
        // exit status, the joined length and the renamed sources.
        EXPECT_EQ(r.status, 0);
        EXPECT_NEAR(ProbeDuration(out + "/2023-10/05.mkv"), Sum(segments), kSeamSlack);
        EXPECT_EQ(ListTree(dir / name),
                  (Paths{"20231005080000_20231005080200.mp4.old", "20231005090000_20231005090200.mp4.old"}));
    }
}

// The failure belongs to one group: its sources keep their names for a later run, the next month
// is joined, and the exit status remains 0.
TEST_F(JoinRun, FolderThatCannotBeCreatedSkipsOnlyItsGroup) {
    day5 = {Make("in/20231005080000_20231005080200.mp4")};
    day6 = {Make("in/00M02S_1698796800.mp4")};  // 2023-11-01
    std::string out = dir.MakeDir("out");
    // A regular file with the month folder's name makes the creation fail with "File exists", the
    // system's text for EEXIST, which the tool prints after its own message.
    dir.WriteFile("out/2023-10", "a file where the month folder belongs");
    RunResult r = Run({"-o", out, dir / "in"});
    ExpectSameLines(StripProgress(r.out),
                    Preamble("2", out, false, "2", false) + Listing(out + "/2023-10/05.mkv", day5) +
                        "1036101 => 创建文件夹失败：File exists\n" + Listing(out + "/2023-11/01.mkv", day6) +
                        "- 合并成功！\n" + CleanUp(false, day6));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ListTree(out), (Paths{"2023-10", "2023-11", "2023-11/01.mkv"}));
    EXPECT_TRUE(fs::exists(day5[0].path));
}

// What is not a regular file at the day file's name (which the second join
// would read), or a folder at a working name (which the probe cannot
// clear), is not the run's: that day is refused with one line naming it,
// nothing is read through it, and the next day joins.
TEST_F(JoinRun, ANameTakenByOtherThanTheRunsFileRefusesOnlyItsDay) {
    // The kind has two uses: it selects what is created at the name, and it is the word the tool
    // must print for it (folder, special file or symbolic link).
    struct Case {
        const char* what;
        const char* name;  // in out/2023-10
        const char* kind;
    };
    for (const Case& c :
         {Case{"a folder at the day file", "05.mkv", "文件夹"}, Case{"a FIFO at the day file", "05.mkv", "特殊文件"},
          Case{"a link at the day file", "05.mkv", "符号链接"},
          Case{"a folder at the working file", "05.mkv.tmp", "文件夹"},
          Case{"a folder at the second working file", "05.mkv.tmp.swp", "文件夹"}}) {
        SCOPED_TRACE(c.what);
        // Each round needs both trees empty, since sources renamed to .old in the round before
        // would take the clean-up names of the new ones.
        fs::remove_all(dir / "in");
        fs::remove_all(dir / "out");
        MakeTwoDays();
        const std::string out = dir.MakeDir("out");
        const std::string taken = dir.MakeDir("out/2023-10") + "/" + c.name;
        const std::string secret = dir.WriteFile("secret.mkv", "not this day's");
        if (std::string(c.kind) == "文件夹") fs::create_directory(taken);
        if (std::string(c.kind) == "特殊文件") {
            // Opening a FIFO for reading waits for a writer, and there is none here, so a tool
            // that tried to read the day file would hang rather than fail.
            ASSERT_EQ(::mkfifo(taken.c_str(), 0644), 0);
        }
        // The link leads to a readable file outside the output folder. Following it would read or
        // change that file, which the last check of the round would show if its text differed.
        if (std::string(c.kind) == "符号链接") fs::create_symlink(secret, taken);
        RunResult r = Run({"-o", out, dir / "in"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        ExpectSameLines(StripProgress(r.out),
                        Preamble("5", out, false, "4", false) + Listing(out + "/2023-10/05.mkv", day5) +
                            "- 错误：输出文件名已被他物占用（" + c.kind + "，所有者：用户 " + ThisUserName() +
                            "），不合并：" + taken + "\n" + Listing(out + "/2023-10/06.mkv", day6) + "- 合并成功！\n" +
                            CleanUp(false, day6));
        Paths left;
        for (const auto& entry : fs::directory_iterator(out + "/2023-10")) left.push_back(entry.path().filename());
        // Directory iteration has no fixed order, so the names are sorted before the comparison.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (Paths{c.name, "06.mkv"}));
        // For the link case the name must still be a link, not a file put in its place; for the
        // other kinds the first half makes this true.
        EXPECT_TRUE(std::string(c.kind) != "符号链接" || fs::is_symlink(taken));
        for (const MadeSegment& s : day5) EXPECT_TRUE(fs::exists(s.path));
        EXPECT_EQ(ReadFile(secret), "not this day's");
    }
}

// No arguments, a path that does not exist and a folder without segments end alike, with status 0.
// Of the two files made here one is counted, as .MP4 in capitals does not match; notes.mp4 matches
// but its name gives no recording time.
TEST_F(JoinRun, NothingToJoinPrintsThreeLinesAndCreatesNothing) {
    dir.WriteFile("in/notes.mp4", "x");
    dir.WriteFile("in/clip.MP4", "x");
    struct Case {
        Paths args;
        std::string found;
    };
    for (const Case& c : std::vector<Case>{{{}, "0"}, {{dir / "missing"}, "0"}, {{dir / "in"}, "1"}}) {
        RunResult r = Run(c.args);
        EXPECT_EQ(r.out, ExpectedBanner() + "正在搜索文件和目录...\n搜索到了 " + c.found +
                             " 个文件，正在预处理 ...\n请通过参数指定要合并的文件或文件夹！\n");
        EXPECT_EQ(r.status, 0);
    }
    EXPECT_TRUE(ListTree(work).empty());
}

TEST_F(JoinRun, AnOutputFolderThatCannotBeReadIsNotWrittenInto) {
    // Root is not held back by permission bits, so the tool must run as an ordinary user for the
    // folder to be unreadable.
    if (!CanUseTestUser()) GTEST_SKIP() << "root that cannot drop to the unprivileged test user";
    day5 = {Make("in/20231005080000_20231005080200.mp4")};
    // Files can be made in the month folder, but it cannot be opened to
    // lock or flush it.
    std::string month = dir.MakeDir("out/2023-10");
    // Mode 0333 allows creating and reaching entries but not opening the folder for reading. The
    // owner is changed first, so that these bits apply to the user the tool runs as.
    dir.GiveToTestUser();
    ::chmod(month.c_str(), 0333);
    RunOptions options;
    options.cwd = work;
    options.env = {{"TZ", "UTC"}, {"PATH", SystemPath()}};
    options.asTestUser = true;
    RunResult r = RunTool({"-o", dir / "out", dir / "in"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    // The group is listed and then refused in one line, with no join and no clean-up, so the
    // source keeps its name.
    ExpectSameLines(StripProgress(r.out), Preamble("1", dir / "out", false, "1", false) +
                                              Listing(month + "/05.mkv", day5) +
                                              "- 错误：无法锁定输出文件夹，不合并：" + month + "\n");
    EXPECT_TRUE(ListTree(month).empty());
    EXPECT_TRUE(fs::exists(day5[0].path));
}

// Unlike a group that fails on its own, an incomplete search stops everything with status 1:
// joining what was found so far could leave out segments of a day.
TEST_F(JoinRun, UnreadableFolderEndsTheRunBeforeAnyJoin) {
    if (!CanUseTestUser()) GTEST_SKIP() << "root that cannot drop to the unprivileged test user";
    MakeTwoDays();
    // The folder lies beside readable segments, so the search has valid sources within reach and
    // must still join none of them.
    std::string locked = dir.MakeDir("in/cam/locked");
    dir.GiveToTestUser();
    ::chmod(locked.c_str(), 0);
    RunOptions options;
    options.cwd = work;
    options.env = {{"TZ", "UTC"}, {"PATH", SystemPath()}};
    options.asTestUser = true;
    RunResult r = RunTool({dir / "in"}, options);
    EXPECT_EQ(r.status, 1);
    // The text ends before the line with the number of files, which shows that the run stopped
    // during the search.
    EXPECT_EQ(r.out, ExpectedBanner() + "正在搜索文件和目录...\n");
    // The error is one line on standard error that begins with the tool's error prefix and
    // contains the path of the folder.
    EXPECT_EQ(r.err.rfind("错误：", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(locked), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    EXPECT_TRUE(ListTree(work).empty());
    EXPECT_TRUE(fs::exists(day5[0].path));
}

}  // namespace
}  // namespace vorlimb::testing
