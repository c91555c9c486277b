#pragma once
// The transcoder's executable name and the presence check made at start-up.
#include <string>

namespace vorlimb {

/// "ffmpeg.exe" on Windows, otherwise "ffmpeg".
std::string FfmpegCmd(bool isWindows);

/// True when the transcoder, found by the tool's lookup, ran "-version" and
/// exited with status 0. Every failure is false; prints nothing.
[[nodiscard]] bool CheckFfmpegAsync(const std::string& ffmpegCmd);

}  // namespace vorlimb
