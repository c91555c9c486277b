#pragma once
// One join of an ordered list of files into one output by a run of the
// transcoder's concat demuxer, checked before and after, answered as data.
// It prints nothing of its own: the transcoder's lines go through the pump,
// and the caller writes the lines of its outcome.
#include <optional>
#include <string>
#include <vector>

#include "media/media_header.h"
#include "platform/file_operations.h"
#include "transcoder/combine_outcome.h"

namespace vorlimb {

namespace verify {
class JoinCheck;
}

class MergeInvocation {
public:
    /// `forceAudioTranscode` is the run's flag, read for each join; the
    /// caller sets it for the retry that an outcome's codecProblem asks for.
    /// `files` makes the output, its removal and the question which file
    /// stands under its name, as the join run's calls do. `outputFolder`,
    /// when given, is the output's folder as the caller holds it, in which
    /// the output is made and asked after; otherwise each attempt holds the
    /// output's folder itself.
    MergeInvocation(std::string ffmpegCmd, std::string fileType, bool verbose, const bool& forceAudioTranscode,
                    platform::FileOperations& files = platform::FileOperations::System(),
                    const platform::HeldFolder* outputFolder = nullptr)
        : ffmpegCmd_(std::move(ffmpegCmd)), fileType_(std::move(fileType)), verbose_(verbose),
          forceAudioTranscode_(forceAudioTranscode), files_(&files), outputFolder_(outputFolder) {}

    /// Joined when the output holds every source joined in order; otherwise
    /// no output file is left, and the outcome says why. `record`, when
    /// given, becomes the output's record tag (media/day_record.h).
    /// `headers`, when given, are the sources' headers read already, in
    /// their order, so that no source is read twice. Errors other than a
    /// failed join are raised.
    [[nodiscard]] CombineOutcome CombineAsync(const std::vector<std::string>& sources, const std::string& output,
                                              bool allowAudioTranscode,
                                              const std::optional<std::string>& record = std::nullopt,
                                              const std::vector<media::MediaHeader>* headers = nullptr);

private:
    /// One run of the transcoder over inputs that passed `check`.
    CombineOutcome Attempt(const std::vector<std::string>& sources, const std::string& output, bool allowAudioTranscode,
                           const std::optional<std::string>& record, const verify::JoinCheck& check);

    std::string ffmpegCmd_;
    std::string fileType_;
    bool verbose_;
    const bool& forceAudioTranscode_;
    platform::FileOperations* files_;
    const platform::HeldFolder* outputFolder_;
};

}  // namespace vorlimb
