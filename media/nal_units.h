#pragma once
// The NAL units of an H.264 or HEVC picture as a sample of an MP4 track
// holds them (each behind its length), checked strictly against the
// stream's decoder configuration: a legal header, parameter sets equal to
// the configuration's, and a slice header that parses with a picture
// parameter set the configuration holds. The walk of a file whose index was
// lost tells pictures from sound by these checks.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlimb::media {

/// What one NAL unit is to the picture it belongs to.
struct NalUnit {
    enum class Role {
        Prefix,  ///< before the slices of a picture: delimiter, parameter sets, SEI
        Slice,   ///< coded picture data
        Suffix,  ///< after the slices of a picture (HEVC's suffix SEI, end of sequence)
    };
    Role role = Role::Prefix;
    bool firstSlice = false;  ///< the first slice of a picture
    bool key = false;         ///< a slice of a picture decodable on its own (IDR, HEVC IRAP)
    bool reference = true;    ///< H.264: nal_ref_idc is not 0
    /// H.264 frame_num of a slice, counted modulo maxFrameNum; none for HEVC.
    std::optional<unsigned> frameNum;
    /// The low bits of the picture's order count (where it is shown) in the
    /// first slice of a picture, where the stream states them.
    std::optional<unsigned> orderLsb;
};

class PictureSyntax {
public:
    /// From an "avcC" body (AVCDecoderConfigurationRecord); none when it
    /// or one of its parameter sets does not parse.
    static std::optional<PictureSyntax> FromAvcConfig(std::string_view config);
    /// From an "hvcC" body (HEVCDecoderConfigurationRecord).
    static std::optional<PictureSyntax> FromHevcConfig(std::string_view config);

    bool Hevc() const { return hevc_; }
    /// The bytes of the length in front of each NAL unit.
    int LengthSize() const { return lengthSize_; }
    /// H.264: the count frame_num wraps at, and whether the stream may skip
    /// frame numbers (then they say nothing of order); 0 for HEVC.
    unsigned MaxFrameNum() const { return maxFrameNum_; }
    bool FrameNumGapsAllowed() const { return gapsAllowed_; }
    /// The count the order counts' low bits wrap at; 0 where slices state
    /// none (H.264 that shows pictures in decoding order).
    unsigned MaxOrderLsb() const { return maxOrderLsb_; }

    /// The unit's role; none when it is not a legal unit of this stream.
    std::optional<NalUnit> Inspect(std::string_view unit) const;

private:
    struct ParameterSet {
        unsigned id = 0;
        unsigned sequenceId = 0;  ///< a picture parameter set's sequence set
        // H.264 sequence set
        unsigned log2MaxFrameNum = 0;
        unsigned pocType = 0;
        unsigned log2MaxPocLsb = 0;
        bool frameMbsOnly = true;
        bool separateColourPlane = false;
        unsigned pictureMbs = 0;
        // HEVC picture set
        bool dependentSlices = false;
        bool outputFlagPresent = false;
        unsigned extraSliceHeaderBits = 0;
    };
    std::optional<NalUnit> InspectAvc(std::string_view unit) const;
    std::optional<NalUnit> InspectHevc(std::string_view unit) const;
    const ParameterSet* Find(const std::vector<ParameterSet>& sets, unsigned id) const;

    bool hevc_ = false;
    int lengthSize_ = 4;
    unsigned maxFrameNum_ = 0;
    unsigned maxOrderLsb_ = 0;
    bool gapsAllowed_ = false;
    std::vector<std::string> rawSets_;  ///< every parameter set of the configuration, as stored
    std::vector<ParameterSet> sequenceSets_;
    std::vector<ParameterSet> pictureSets_;
};

}  // namespace vorlimb::media
