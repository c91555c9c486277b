#pragma once
// One join of an ordered list of files into one output by a run of the
// transcoder's concat demuxer, with the single retry that re-encodes the
// audio after a codec problem.
#include <exception>
#include <string>
#include <vector>

namespace vorlimb {

/// Raised when the whole process must end at once with `status` as an
/// orderly end (the output location may not be written). Caught only by the
/// entry point.
class ProcessStop : public std::exception {
public:
    explicit ProcessStop(int status) : status_(status) {}
    int Status() const { return status_; }
    const char* what() const noexcept override { return "process stop"; }

private:
    int status_;
};

class MergeInvocation {
public:
    /// `forceAudioTranscode` is the run's flag: read, and set on the retry.
    MergeInvocation(std::string ffmpegCmd, std::string fileType, bool verbose, bool& forceAudioTranscode)
        : ffmpegCmd_(std::move(ffmpegCmd)), fileType_(std::move(fileType)), verbose_(verbose),
          forceAudioTranscode_(forceAudioTranscode) {}

    /// True when the output holds every source joined in order; on false no
    /// output file is left. Errors other than a failed join are raised.
    bool CombineAsync(const std::vector<std::string>& sources, const std::string& output, bool allowAudioTranscode);

    /// True when a file could be created at the path, closed and deleted.
    static bool TestPermission(const std::string& path);

private:
    std::string ffmpegCmd_;
    std::string fileType_;
    bool verbose_;
    bool& forceAudioTranscode_;
};

}  // namespace vorlimb
