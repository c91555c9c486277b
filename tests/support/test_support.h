#pragma once
// What the tests share: a fresh temporary folder per test, running the
// built vorlimb as a user would, real segments made with ffmpeg, scripted
// stand-ins for ffmpeg, and a user without root's rights. The Windows build
// has the temporary folder, the environment and the file helpers only
// (test_support_win32.cpp); the rest is in test_support_posix.cpp.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorlimb::testing {

/// A new empty folder, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    /// Path(), the platform's separator and relative, whose "/" become the
    /// platform's separator too.
    std::string operator/(const std::string& relative) const;
    /// Creates the folder (and those above it) below this one.
    std::string MakeDir(const std::string& relative) const;
    /// Writes a file below this one, creating folders as needed, dated an
    /// hour back (see Backdate).
    std::string WriteFile(const std::string& relative, const std::string& content) const;
    /// Hands the whole tree to the unprivileged test user (when this
    /// process is root; otherwise it is this process's own already).
    void GiveToTestUser() const;

private:
    std::string path_;
};

struct RunOptions {
    std::string cwd;                                        ///< empty: the test's own
    std::map<std::string, std::optional<std::string>> env;  ///< set (value) or unset (none)
    std::string stdinText;                                  ///< fed to the tool's standard input
    bool asTestUser = false;                                ///< run without root's rights
    int timeoutSeconds = 120;                               ///< the child is killed after this
    int killAfterMilliseconds = 0;                          ///< >0: SIGKILL the child this soon
    /// Called on a thread of its own with the child's process id once it
    /// has started; the run returns only after it has returned.
    std::function<void(int pid)> whileRunning;
};

struct RunResult {
    int status = -1;  ///< exit status, or 128 + signal
    std::string out;  ///< standard output, byte for byte
    std::string err;  ///< standard error
};

/// Runs `program` with `args` and collects what it prints.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});

/// Runs the built vorlimb; its temporary files go to a folder that is
/// removed when the test process ends, unless `options` sets TMPDIR.
RunResult RunTool(const std::vector<std::string>& args, const RunOptions& options = {});

/// The exact banner the tool prints at every start on Linux.
std::string ExpectedBanner();

/// Writes an executable shell script (a stand-in for ffmpeg) at `path`.
void WriteScript(const std::string& path, const std::string& body, bool executable = true);

/// The text of a shared stand-in for ffmpeg, tests/standins/<name>, to be
/// written with WriteScript, after any lines that set what it needs (its
/// own first line is then a comment).
std::string StandIn(const std::string& name);

/// PATH made of the system folders only: no user's own ffmpeg in the way.
std::string SystemPath();

/// Preloads these libraries (shims, gates) into the tool that `options`
/// starts; nothing when the list is empty.
void PreloadIntoTool(RunOptions& options, const std::vector<std::string>& libraries);

struct SegmentOptions {
    double seconds = 2.0;
    std::string size = "160x120";
    int rate = 10;
    std::string audioCodec = "aac";      ///< "" for no audio
    std::string format = "mp4";          ///< ffmpeg's -f for the segment
    std::string video = "testsrc";       ///< lavfi video source, e.g. "color=c=red"
    int videoTimescale = 0;              ///< >0: the MP4 video track's time scale
    int sampleRate = 8000;               ///< of the sound
    std::string videoCodec = "libx264";  ///< or "libx265"
    std::string movflags = "";           ///< the MP4 muxer's -movflags ("+faststart"), when not empty
};

/// Dates the file's last change an hour back: the tool leaves a file
/// changed moments ago for a later run, as a camera may still write it.
void Backdate(const std::string& path);

/// Makes a real segment with ffmpeg (testsrc video, sine audio), dated an
/// hour back.
void MakeSegment(const std::string& path, const SegmentOptions& options = {});

/// Makes a segment as a camera writes one: 4 s of 25 pictures a second, a
/// key picture every second, sound of `frequency` Hz in chunks of a second,
/// the index at the end; `codecs` are ffmpeg's options for both codecs.
/// Not backdated.
void MakeCameraSegment(const std::string& path, const std::vector<std::string>& codecs, const std::string& format,
                       int frequency, const std::string& size = "320x240");

/// Where an MP4 file's media data starts (after its box header) and ends;
/// {0, 0} when it has none.
std::pair<size_t, size_t> MediaData(const std::string& bytes);

/// The MP4 file cut within its media data at `fraction`, the size of the
/// media data left 0 as a power loss leaves it.
std::string CutMediaData(const std::string& whole, double fraction);

/// The duration of a media file in seconds, as ffprobe reads it.
double ProbeDuration(const std::string& path);

/// The codec name of the first stream of the type ("audio" or "video").
std::string ProbeCodec(const std::string& path, const std::string& streamType);

/// True when a test can run something without root's rights: this process
/// has none, or it is root and can drop them to the test user (nobody).
bool CanUseTestUser();

/// This process's id.
int ThisProcessId();
/// The name of this process's (effective) user, as the tool's lines name it.
std::string ThisUserName();
/// The name of the unprivileged test user.
std::string TestUserName();

/// Sets a variable in this process's environment.
void SetEnvironment(const std::string& name, const std::string& value);
/// Removes a variable from this process's environment.
void UnsetEnvironment(const std::string& name);

/// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

/// Waits until something exists at the path; false after `seconds`.
bool WaitForPath(const std::string& path, int seconds = 60);

/// Waits until a process waits for the flock or record lock on the file or
/// folder at the path (as /proc/locks shows); false after `seconds`. Linux
/// only.
bool WaitForLockWaiter(const std::string& path, int seconds = 60);

/// Waits until a process holds a flock on the file or folder at the path
/// (as /proc/locks shows); false after `seconds`. Linux only.
bool WaitForFlockHolder(const std::string& path, int seconds = 30);

/// Names of the entries of a folder tree, relative, sorted ("a", "d/b"),
/// with "/" between folders on every platform.
std::vector<std::string> ListTree(const std::string& folder);

}  // namespace vorlimb::testing
