// What happens while a run flushes a finished join: the moment a slow disk
// stretches, in which a second run starts, a camera writes on, a source is
// replaced, or the working file is. The tool's first flush is held by a
// preloaded fsync gate until the test has acted, so each case is exact.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "tests/join/join_support.h"

namespace vorlimb::testing {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// Fixture for runs that overlap with something else. A test usually builds its sources with
// Segments, starts the tool through RunHeldAtFlush, changes the folders in the callback while the
// tool stands still, and then checks the output text and the length of the day file.
class JoinOverlap : public JoinEndToEnd {
protected:
    // The segments made here are stamped 2023-10-05, so their join lands in out/2023-10/05.mkv.
    // `day` is built from `month`, which works because members are initialised in the order they
    // are declared: keep `month` ahead of `day`.
    JoinOverlap() : gate(dir.MakeDir("gate")), month(dir / "out/2023-10"), day(month + "/05.mkv") {}

    // `gated`: the flush held; `withoutFlock`: the folder cannot be flocked,
    // as on some shares.
    RunOptions Options(bool gated, bool withoutFlock = false) {
        // The environment is spelled out, with a fixed time zone and locale, so that times and
        // messages do not depend on the machine the tests run on.
        RunOptions options;
        options.cwd = work;
        options.env = {{"TZ", "UTC"}, {"LC_ALL", "C.UTF-8"}, {"PATH", SystemPath()}};
        std::vector<std::string> preload;
        if (withoutFlock) preload.push_back(VORLIMB_FLOCK_REFUSAL);
        if (gated) {
            preload.push_back(VORLIMB_FSYNC_GATE);
            options.env["VORLIMB_GATE_DIR"] = gate;
            // gateAt is read when the options are built, so a test has to set it before it calls
            // RunHeldAtFlush.
            options.env["VORLIMB_GATE_AT"] = std::to_string(gateAt);
        }
        PreloadIntoTool(options, preload);
        return options;
    }

    // Runs the tool with its first flush (or the one of gateAt) held until
    // `atFlush` has returned.
    RunResult RunHeldAtFlush(const Paths& args, const std::function<void()>& atFlush, bool withoutFlock = false) {
        // RunTool returns only when the tool has ended, so it runs on a thread of its own while
        // this one waits for the gate's "flushing" file. `result` is written by that thread and
        // read here only after the join.
        RunResult result;
        std::thread run([&] { result = RunTool(args, Options(true, withoutFlock)); });
        bool reached = WaitForPath(gate + "/flushing");
        if (reached) atFlush();
        // "go" is written even when the flush was never seen: a run that reaches the gate late
        // would otherwise stay held, and the join below would hang instead of reporting a failure.
        dir.WriteFile("gate/go", "");
        run.join();
        EXPECT_TRUE(reached) << "the run never flushed: " << result.out;
        return result;
    }

    // Every recording is either still a source or in the day file once: the
    // day is as long as the recordings whose names are gone.
    void ExpectEachJoinedOnce(const std::vector<MadeSegment>& recordings, double earlier = 0) {
        // A source counts as joined once its own name is gone, whether it was deleted or renamed
        // to .old. A recording lost makes the day too short, one joined twice makes it too long,
        // and so does one that was joined but kept.
        double joined = earlier;
        for (const MadeSegment& r : recordings) {
            if (!fs::exists(r.path)) joined += r.seconds;
        }
        // The tolerance grows with the number of recordings, as each can add a little at its seam:
        // three recordings allow 3 * kSeamSlack.
        EXPECT_NEAR(ProbeDuration(day), joined, kSeamSlack * static_cast<double>(recordings.size()));
    }

    // Makes `count` segments a minute apart from 08:00 on 2023-10-05, with `first` as the starting
    // minute. Minute 7 gives the stamp 20231005080700, used as both start and end in the name.
    // Keep first + count at 60 or below, or the stamp is no longer a valid time.
    std::vector<MadeSegment> Segments(const std::string& folder, int first, int count) {
        std::vector<MadeSegment> made;
        for (int i = first; i < first + count; ++i) {
            std::string stamp = "2023100508" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "00";
            made.push_back(Make(folder + "/" + stamp + "_" + stamp + ".mp4"));
        }
        return made;
    }

    std::string gate, month, day;
    // Which flush of the run is held, counted from 1. The first comes while the join is still in
    // its working file; the third is the target's, after the last check of the sources.
    int gateAt = 1;
};

// "Another run is writing to this folder, waiting for it to end:", followed by the folder.
constexpr const char* kWaits = "- 另一个运行正在写入此文件夹，等待其结束：";
// "The source file no longer exists or is not a regular file, skipped:", followed by the path.
constexpr const char* kLeftOut = "  - 源文件已不存在或不是普通文件，跳过：";

TEST_F(JoinOverlap, ASecondRunOnTheSameSourcesWaitsAndFindsThemJoined) {
    std::vector<MadeSegment> segments = Segments("in", 0, 3);
    const Paths args{"-o", dir / "out", dir / "in"};
    RunResult second;
    std::thread other;
    RunResult first = RunHeldAtFlush(args, [&] {
        // The second run cannot get on until the first has finished, and the first is held until
        // this callback returns. Joining the thread in here would therefore deadlock; it is joined
        // after RunHeldAtFlush, which is why `other` is declared outside.
        other = std::thread([&] { second = RunTool(args, Options(false)); });
        // The gate may open only once the second run is seen waiting for the lock. Without this
        // wait it could start after the first had ended, and the two would never overlap.
        EXPECT_TRUE(WaitForLockWaiter(month + "/.vorlimb.lock")) << "the second run did not wait";
    });
    other.join();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    // The second run listed the sources before it waited, while they still had their names. After
    // the wait it must look again, so the wait line is followed by one skip line for each segment
    // and then by the line saying that nothing is left to join.
    std::string expected = std::string(kWaits) + month + "\n";
    for (const MadeSegment& s : segments) expected += kLeftOut + s.path + "\n";
    expected += "- 没有可合并的源文件，跳过本组\n";
    EXPECT_NE(StripProgress(second.out).find(expected), std::string::npos) << second.out;
    for (const MadeSegment& s : segments) EXPECT_TRUE(fs::exists(s.path + ".old")) << s.path;
    // The day file alone: neither a working file nor the lock file stays behind.
    EXPECT_EQ(ListTree(month), (Paths{"05.mkv"}));
    ExpectEachJoinedOnce(segments);
}

TEST_F(JoinOverlap, TwoRunsAppendingToOneDayEachAppendTheirOwnOnce) {
    std::vector<MadeSegment> earlier = Segments("early", 0, 1);
    // The day file must exist before the two runs start, so that both append to it. A failure here
    // ends the test, since nothing after it would mean anything.
    ASSERT_EQ(RunTool({"-d", "-o", dir / "out", dir / "early"}, Options(false)).status, 0);
    std::vector<MadeSegment> mine = Segments("in", 10, 2), theirs = Segments("later", 20, 2);
    RunResult second;
    std::thread other;
    RunResult first = RunHeldAtFlush({"-d", "-o", dir / "out", dir / "in"}, [&] {
        other = std::thread([&] { second = RunTool({"-d", "-o", dir / "out", dir / "later"}, Options(false)); });
        EXPECT_TRUE(WaitForLockWaiter(month + "/.vorlimb.lock")) << "the second run did not wait";
    });
    other.join();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find(std::string(kWaits) + month + "\n"), std::string::npos) << second.out;
    // "Second join finished": the message of a run that added to an existing day file.
    EXPECT_NE(second.out.find("- 二次合并完成！\n"), std::string::npos) << second.out;
    for (const auto* made : {&mine, &theirs}) {
        for (const MadeSegment& s : *made) EXPECT_FALSE(fs::exists(s.path)) << s.path;
    }
    EXPECT_EQ(ListTree(month), (Paths{"05.mkv"}));
    std::vector<MadeSegment> all = mine;
    all.insert(all.end(), theirs.begin(), theirs.end());
    // The early segment was joined before and is not in `all`, so its length goes in as the
    // starting sum. With two segments from each run, the day must be as long as all five.
    ExpectEachJoinedOnce(all, earlier[0].seconds);
}

// The top-level boxes of an MP4 file: offsets where each "moof" begins.
std::vector<size_t> FragmentStarts(const std::string& bytes) {
    std::vector<size_t> starts;
    // A box starts with a 4-byte big-endian size, which includes the 8-byte header, and a 4-byte
    // type. Bytes 00 00 01 2C give 300, so the next box is 300 bytes on. The condition keeps the
    // header read inside the data, and a box cut short takes `at` past the end and stops the walk.
    for (size_t at = 0; at + 8 <= bytes.size();) {
        size_t size = 0;
        for (int i = 0; i < 4; ++i) size = size << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
        if (bytes.compare(at + 4, 4, "moof") == 0) starts.push_back(at);
        // Sizes below 8 cannot be stepped over: 0 means up to the end of the file and 1 means a
        // 64-bit size follows. Stopping here also prevents an endless loop on 0. The type is
        // looked at first, so such a last "moof" still counts.
        if (size < 8) break;
        at += size;
    }
    return starts;
}

// A fragmented MP4 as such a camera writes it, one fragment a second: its
// bytes and where each fragment begins.
struct Recording {
    std::string bytes;
    std::vector<size_t> fragments;
    // The bytes up to fragment `count`, or all.
    std::string Upto(size_t count) const {
        // Fragment numbers start at 0, so the bytes before fragments[count] hold exactly `count`
        // fragments: Upto(0) is the header alone, Upto(3) adds fragments 0 to 2. From the last
        // fragment on, the whole file is returned, with whatever follows the fragments.
        return count < fragments.size() ? bytes.substr(0, fragments[count]) : bytes;
    }
};

// At 10 frames a second, a key frame every 10 frames gives one a second, and frag_keyframe starts
// a fragment at each. empty_moov puts the header in front, so a file cut off between fragments can
// still be read, like one a camera has not finished.
Recording Fragmented(const std::string& path) {
    EXPECT_EQ(RunProgram("/usr/bin/ffmpeg", {"-nostdin",
                                             "-v",
                                             "error",
                                             "-f",
                                             "lavfi",
                                             "-i",
                                             "testsrc=size=160x120:rate=10:duration=6",
                                             "-f",
                                             "lavfi",
                                             "-i",
                                             "sine=frequency=440:sample_rate=8000:duration=6",
                                             "-c:a",
                                             "aac",
                                             "-c:v",
                                             "libx264",
                                             "-preset",
                                             "ultrafast",
                                             "-g",
                                             "10",
                                             "-pix_fmt",
                                             "yuv420p",
                                             "-movflags",
                                             "frag_keyframe+empty_moov",
                                             "-f",
                                             "mp4",
                                             path})
                  .status,
              0);
    Recording made{ReadFile(path), {}};
    made.fragments = FragmentStarts(made.bytes);
    // The tests cut the file at Upto(3) and write on from there, which needs at least a fourth
    // fragment. EXPECT is used because ASSERT works only in functions that return void.
    EXPECT_GE(made.fragments.size(), 4u);
    return made;
}

// Writes the fragments from `first` on to the end of the file, one each
// `pause`.
void WriteOn(const std::string& path, const Recording& recording, size_t first, std::chrono::milliseconds pause) {
    // Appending keeps the same file under the name, as a camera would. It stays open from before
    // the first pause until the last fragment is out.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    for (size_t i = first; i < recording.fragments.size(); ++i) {
        std::this_thread::sleep_for(pause);
        // Cuts out fragment i alone: from its own start to the start of the next. For the last one
        // Upto gives the whole file, so the path ends up equal to recording.bytes if it held
        // Upto(first) before.
        out << recording.Upto(i + 1).substr(recording.fragments[i]);
        out.flush();
    }
}

TEST_F(JoinOverlap, ASegmentTheCameraStillWritesIsLeftForTheNextRun) {
    const Recording whole = Fragmented(dir / "whole.mp4");
    for (bool remove : {true, false}) {
        SCOPED_TRACE(remove ? "deleting" : "renaming");
        fs::remove_all(dir / "in");
        fs::remove_all(dir / "out");
        std::vector<MadeSegment> done = Segments("in", 0, 1);
        const std::string growing = dir / "in/20231005081000_20231005081006.mp4";
        // The temporary stream closes at the end of this statement, so the first three fragments
        // are on disk before the tool starts.
        std::ofstream(growing, std::ios::binary) << whole.Upto(3);
        Paths args{"-o", dir / "out", dir / "in"};
        if (remove) args.insert(args.begin(), "-d");

        // The camera writes on through the run and after it.
        std::thread camera([&] { WriteOn(growing, whole, 3, std::chrono::seconds(1)); });
        RunResult r = RunTool(args, Options(false));
        camera.join();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("  - 源文件仍在写入，留待下次合并：" + growing + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("  - " + growing + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(ReadFile(growing), whole.bytes);
        EXPECT_NEAR(ProbeDuration(day), done[0].seconds, kSeamSlack);

        // A minute later the camera has long finished: the next run appends it.
        Backdate(growing);
        RunResult next = RunTool(args, Options(false));
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_NE(next.out.find("- 二次合并完成！\n"), std::string::npos) << next.out;
        EXPECT_FALSE(fs::exists(growing));
        // When renaming, the first segment's .old file also lies in the source folder during this
        // second run. The length checked next shows that it was not joined again.
        EXPECT_EQ(fs::exists(growing + ".old"), !remove);
        EXPECT_NEAR(ProbeDuration(day), done[0].seconds + ProbeDuration(dir / "whole.mp4"), 2 * kSeamSlack);
    }
}

TEST_F(JoinOverlap, ACardCopiedAMomentAgoJoinsAllButItsNewestFile) {
    // As `cp -r` leaves them: every file modified just now.
    std::vector<MadeSegment> card = Segments("card", 0, 3);
    fs::create_directories(dir / "in");
    std::vector<std::string> copied;
    for (const MadeSegment& segment : card) {
        copied.push_back(dir / "in" / fs::path(segment.path).filename());
        fs::copy_file(segment.path, copied.back());
        // The times are set in name order, so the last copy is also the one most recently
        // modified, and that is the one the run has to leave.
        fs::last_write_time(copied.back(), fs::file_time_type::clock::now());
    }
    RunResult r = RunTool({"-o", dir / "out", dir / "in"}, Options(false));
    EXPECT_EQ(r.status, 0) << r.err;
    // "Contains 3 videos": the count still includes the file that is then left for the next run.
    EXPECT_NE(r.out.find("=> 包含 3 视频：\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  - 源文件仍在写入，留待下次合并：" + copied[2] + "\n"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(copied[0] + ".old"));
    EXPECT_TRUE(fs::exists(copied[1] + ".old"));
    EXPECT_TRUE(fs::exists(copied[2]));
    EXPECT_NEAR(ProbeDuration(day), card[0].seconds + card[1].seconds, kSeamSlack);
}

TEST_F(JoinOverlap, ACameraPausedWithItsFileOpenKeepsItsSegment) {
    // Its last write 70 s ago, its name's time long past: only the open file
    // tells that the camera is not done with it.
    const Recording whole = Fragmented(dir / "whole.mp4");
    const std::string paused = dir / "in/20231005081000_20231005081006.mp4";
    for (bool remove : {true, false}) {
        SCOPED_TRACE(remove ? "deleting" : "renaming");
        fs::remove_all(dir / "in");
        fs::remove_all(dir / "out");
        std::vector<MadeSegment> done = Segments("in", 0, 1);
        // This stream stays open while the tool runs, which is the point of the case. It is closed
        // before the next round removes the folder.
        std::ofstream camera(paused, std::ios::binary | std::ios::trunc);
        camera << whole.Upto(3);
        // The flush must come before the time is set: bytes written later would set the
        // modification time to now, and the file would look fresh rather than paused.
        camera.flush();
        fs::last_write_time(paused, fs::file_time_type::clock::now() - std::chrono::seconds(70));
        Paths args{"-o", dir / "out", dir / "in"};
        if (remove) args.insert(args.begin(), "-d");
        RunResult r = RunTool(args, Options(false));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("  - 源文件仍在写入，留待下次合并：" + paused + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(ReadFile(paused), whole.Upto(3));
        EXPECT_FALSE(fs::exists(paused + ".old"));
        // The camera writes on, into the file it kept.
        camera << whole.bytes.substr(whole.Upto(3).size());
        camera.close();
        EXPECT_EQ(ReadFile(paused), whole.bytes);
        EXPECT_NEAR(ProbeDuration(day), done[0].seconds, kSeamSlack);
    }
}

TEST_F(JoinOverlap, ACameraThatWritesOnAfterAPauseKeepsItsSegment) {
    // The segment looks finished when the run notes it, and grows while the
    // run flushes the join (the first flush) or after the last check of the
    // sources (the third).
    const Recording whole = Fragmented(dir / "whole.mp4");
    struct Case {
        int gateAt;
        const char* line;
    };
    // Held at flush 1, the change is found before the join is accepted, and the whole join fails
    // with all sources kept. Held at flush 3, the join stands and just the changed file is kept,
    // as no longer the one that was joined.
    for (const Case& c : {Case{1, "- 合并失败：源文件在合并期间被改动，保留所有源文件："},
                          Case{3, "  - 此文件已不是合并时的文件，保留："}}) {
        for (bool remove : {true, false}) {
            SCOPED_TRACE(std::to_string(c.gateAt) + (remove ? ", deleting" : ", renaming"));
            gateAt = c.gateAt;
            fs::remove_all(dir / "in");
            fs::remove_all(dir / "out");
            // The marks of the last round must go: an old "flushing" would set off the callback
            // before the run got there, and an old "go" would let the run through the gate unheld.
            fs::remove(gate + "/flushing");
            fs::remove(gate + "/go");
            const std::string segment = dir / "in/20231005080000_20231005080006.mp4";
            dir.WriteFile("in/20231005080000_20231005080006.mp4", whole.Upto(3));
            Paths args{"-o", dir / "out", dir / "in"};
            if (remove) args.insert(args.begin(), "-d");
            // With no pause, all the remaining fragments are written and the file closed before
            // the gate opens, so the run meets a finished change and not one in progress.
            RunResult r = RunHeldAtFlush(args, [&] { WriteOn(segment, whole, 3, std::chrono::milliseconds(0)); });
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out.find(c.line + segment + "\n"), std::string::npos) << r.out;
            EXPECT_EQ(ReadFile(segment), whole.bytes);
            EXPECT_FALSE(fs::exists(segment + ".old"));
        }
    }
}

TEST_F(JoinOverlap, ASourceReplacedAfterTheTranscoderReadItIsNotCleanedUp) {
    std::vector<MadeSegment> segments = Segments("in", 0, 2);
    MadeSegment other = Make("other.mp4", {.video = "color=c=red"});
    // Another recording of the same size under the source's name.
    std::string replacement = ReadFile(other.path);
    // Cut or padded with zeros to the length of the source it replaces, so that the size cannot
    // give the exchange away.
    replacement.resize(fs::file_size(segments[1].path), '\0');
    RunResult r = RunHeldAtFlush({"-d", "-o", dir / "out", dir / "in"}, [&] {
        dir.WriteFile("in/new", replacement);
        // Writing beside the source and renaming over it puts a different file under the name in
        // one step. Writing to the source itself would merely change the old file.
        fs::rename(dir / "in/new", segments[1].path);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("- 合并失败：源文件在合并期间被改动，保留所有源文件：" + segments[1].path + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("- 正在删除源文件"), std::string::npos) << r.out;
    // One changed source gives up the whole join, so the untouched first segment is kept too, and
    // the folder checked below holds no day, working file or lock.
    EXPECT_TRUE(fs::exists(segments[0].path));
    EXPECT_EQ(ReadFile(segments[1].path), replacement);
    EXPECT_TRUE(ListTree(month).empty());
}

TEST_F(JoinOverlap, AWorkingFileReplacedAfterTheJoinNeverTakesTheTargetsName) {
    std::vector<MadeSegment> segments = Segments("in", 0, 2);
    std::string working = day + ".tmp";
    RunResult r = RunHeldAtFlush({"-d", "-o", dir / "out", dir / "in"}, [&] {
        // What another writer's unfinished file would look like.
        dir.WriteFile("out/2023-10/other", ReadFile(working).substr(0, 100));
        fs::rename(month + "/other", working);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("- 合并失败：工作文件已被替换：" + working + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("- 正在删除源文件"), std::string::npos) << r.out;
    for (const MadeSegment& s : segments) EXPECT_TRUE(fs::exists(s.path)) << s.path;
    // The truncated file must not have been moved to the day's name, and with no day written all
    // the sources have to stay.
    EXPECT_FALSE(fs::exists(day));
}

TEST_F(JoinOverlap, WhereTheFolderCannotBeFlockedASecondRunWaitsOnItsLockFile) {
    std::vector<MadeSegment> segments = Segments("in", 0, 3);
    const Paths args{"-d", "-o", dir / "out", dir / "in"};
    RunResult second;
    std::thread other;
    // Both runs are refused flock, this one through the last argument and the second through
    // Options(false, true), so what holds the second back has to be the lock file itself.
    RunResult first = RunHeldAtFlush(
        args,
        [&] {
            other = std::thread([&] { second = RunTool(args, Options(false, true)); });
            EXPECT_TRUE(WaitForLockWaiter(month + "/.vorlimb.lock")) << "the second run did not wait";
        },
        true);
    other.join();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NE(StripProgress(first.out).find("- 删除源文件完成！\n"), std::string::npos) << first.out;
    std::string expected = std::string(kWaits) + month + "\n";
    for (const MadeSegment& s : segments) expected += kLeftOut + s.path + "\n";
    expected += "- 没有可合并的源文件，跳过本组\n";
    EXPECT_NE(StripProgress(second.out).find(expected), std::string::npos) << second.out;
    // The lock file goes with the lock: the folder holds the day alone.
    EXPECT_EQ(ListTree(month), (Paths{"05.mkv"}));
    ExpectEachJoinedOnce(segments);
}

TEST_F(JoinOverlap, ARecordingRenamedOntoASourceAfterTheLastCheckIsKept) {
    gateAt = 3;  // the target's flush: every check of the sources has passed
    MadeSegment other = Make("other.mp4", {.video = "color=c=red"});
    for (bool remove : {true, false}) {
        SCOPED_TRACE(remove ? "deleting" : "renaming");
        fs::remove_all(dir / "in");
        fs::remove_all(dir / "out");
        fs::remove(gate + "/flushing");
        fs::remove(gate + "/go");
        std::vector<MadeSegment> segments = Segments("in", 0, 2);
        Paths args{"-o", dir / "out", dir / "in"};
        if (remove) args.insert(args.begin(), "-d");
        RunResult r = RunHeldAtFlush(args, [&] {
            // A copy is moved in, so that other.mp4 is still there for the comparison below and
            // for the next round.
            fs::copy_file(other.path, dir / "in/new");
            fs::rename(dir / "in/new", segments[1].path);
        });
        EXPECT_EQ(r.status, 0) << r.err;
        // The clean-up names the file and, on the very next line, says that it is not the one
        // joined and is kept.
        EXPECT_NE(
            r.out.find("  - " + segments[1].path + "\n  - 此文件已不是合并时的文件，保留：" + segments[1].path + "\n"),
            std::string::npos)
            << r.out;
        EXPECT_EQ(ReadFile(segments[1].path), ReadFile(other.path));
        EXPECT_FALSE(fs::exists(segments[1].path + ".old"));
        EXPECT_FALSE(fs::exists(segments[0].path));
        EXPECT_EQ(fs::exists(segments[0].path + ".old"), !remove);
        // The day holds both original segments, as the join was complete before the exchange.
        // ExpectEachJoinedOnce would not fit here: the second name still exists, so it would count
        // the first segment alone.
        EXPECT_NEAR(ProbeDuration(day), Sum(segments), kSeamSlack);
        const std::string kept = fs::path(segments[1].path).filename().string();
        const std::string renamed = fs::path(segments[0].path).filename().string() + ".old";
        EXPECT_EQ(ListTree(dir / "in"), (remove ? Paths{kept} : Paths{renamed, kept}));
    }
}

// The target's folder swapped for a link or another folder while the run
// flushes its work, after every check of the way down: the run acts only in
// the folder it checked, writes nothing where the name leads now, and keeps
// every source.
TEST_F(JoinOverlap, ATargetFolderSwappedAfterTheCheckIsNeverWrittenThrough) {
    struct Case {
        const char* what;
        bool link;       // else a new, empty folder
        bool appending;  // a day file from an earlier run
    };
    for (const Case& c : {Case{"for a link, first join", true, false}, Case{"for a folder, first join", false, false},
                          Case{"for a link, second join", true, true}}) {
        SCOPED_TRACE(c.what);
        // remove_all deletes a symbolic link itself and does not follow it, so a link left in
        // "out" by the round before does no harm to "elsewhere".
        for (const char* folder : {"in", "out", "elsewhere"}) fs::remove_all(dir / folder);
        fs::remove(gate + "/flushing");
        fs::remove(gate + "/go");
        std::string earlier;
        if (c.appending) {
            // Minute 0 goes into the earlier day file; the segments of the held run start at
            // minute 1, so the names do not clash.
            std::ignore = Segments("in", 0, 1);
            RunResult first = RunTool({"-d", "-o", dir / "out", dir / "in"}, Options(false));
            ASSERT_TRUE(fs::exists(day)) << first.out;
            earlier = ReadFile(day);
        }
        std::vector<MadeSegment> segments = Segments("in", 1, 2);
        const std::string elsewhere = dir.MakeDir("elsewhere");
        RunResult r = RunHeldAtFlush({"-d", "-o", dir / "out", dir / "in"}, [&] {
            // The folder keeps its identity when renamed, so a run that holds it open still
            // reaches it as out/moved, while the name `month` is free to lead somewhere else.
            fs::rename(month, dir / "out/moved");
            if (c.link) {
                fs::create_symlink(elsewhere, month);
            } else {
                fs::create_directory(month);
            }
        });
        EXPECT_EQ(r.status, 0) << r.err;
        // "Join failed: the working file has been replaced" must be the last thing printed, so no
        // clean-up of the sources can have been reported after it.
        EXPECT_TRUE(r.out.ends_with("- 合并失败：工作文件已被替换：" + day + ".tmp\n")) << r.out;
        EXPECT_TRUE(ListTree(elsewhere).empty());
        // In the link cases this lists "elsewhere" through the link; in the folder case it lists
        // the new folder, which must have stayed empty.
        EXPECT_TRUE(ListTree(month).empty());
        for (const MadeSegment& s : segments) EXPECT_TRUE(fs::exists(s.path)) << s.path;
        // The working file stays where the run wrote it, in the moved folder. When appending, the
        // earlier day lies beside it and must be the same byte for byte, since the new join never
        // took its place.
        EXPECT_EQ(ListTree(dir / "out/moved"), c.appending ? (Paths{"05.mkv", "05.mkv.tmp"}) : (Paths{"05.mkv.tmp"}));
        if (c.appending) {
            EXPECT_EQ(ReadFile(dir / "out/moved/05.mkv"), earlier);
        }
    }
}

}  // namespace
}  // namespace vorlimb::testing
