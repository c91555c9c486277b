#pragma once
// One join of an ordered list of files into one output by a run of the
// transcoder's concat demuxer, with the single retry that re-encodes the
// audio after a codec problem.
#include <optional>
#include <string>
#include <vector>

#include "platform/file_operations.h"

namespace vorlimb {

namespace verify {
class JoinCheck;
}

class MergeInvocation {
public:
    /// `forceAudioTranscode` is the run's flag: read, and set on the retry.
    /// `files` makes the output, its removal and the question which file
    /// stands under its name, as the join run's calls do. `outputFolder`,
    /// when given, is the output's folder as the caller holds it, in which
    /// the output is made and asked after; otherwise each attempt holds the
    /// output's folder itself.
    MergeInvocation(std::string ffmpegCmd, std::string fileType, bool verbose, bool& forceAudioTranscode,
                    platform::FileOperations& files = platform::FileOperations::System(),
                    const platform::HeldFolder* outputFolder = nullptr)
        : ffmpegCmd_(std::move(ffmpegCmd)), fileType_(std::move(fileType)), verbose_(verbose),
          forceAudioTranscode_(forceAudioTranscode), files_(&files), outputFolder_(outputFolder) {}

    /// True when the output holds every source joined in order; on false no
    /// output file is left. `record`, when given, becomes the output's
    /// record tag (media/day_record.h). Errors other than a failed join are
    /// raised; an output that may not be created raises ProcessStop
    /// (transcoder/process_stop.h).
    [[nodiscard]] bool CombineAsync(const std::vector<std::string>& sources, const std::string& output,
                                    bool allowAudioTranscode, const std::optional<std::string>& record = std::nullopt);

private:
    /// One run of the transcoder over inputs that passed `check`, and the
    /// codec retry, which needs no second look at the inputs.
    bool Attempt(const std::vector<std::string>& sources, const std::string& output, bool allowAudioTranscode,
                 const std::optional<std::string>& record, const verify::JoinCheck& check);

    std::string ffmpegCmd_;
    std::string fileType_;
    bool verbose_;
    bool& forceAudioTranscode_;
    platform::FileOperations* files_;
    const platform::HeldFolder* outputFolder_;
};

}  // namespace vorlimb
