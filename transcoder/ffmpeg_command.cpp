#include "transcoder/ffmpeg_command.h"

#include <exception>

#include "platform/process.h"

namespace vorlimb {

std::string FfmpegCmd(bool isWindows) { return isWindows ? "ffmpeg.exe" : "ffmpeg"; }

bool CheckFfmpegAsync(const std::string& ffmpegCmd) {
    std::optional<std::string> path = platform::FindProgram(ffmpegCmd);
    if (!path) return false;
    try {
        platform::ChildProcess child = platform::ChildProcess::Start(*path, {"-version"});
        // Both streams at once: a child that fills its error pipe first
        // must not wait on us reading its output.
        child.DiscardOutput();
        return child.Wait() == 0;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace vorlimb
