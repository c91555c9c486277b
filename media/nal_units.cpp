/*
 * Reads the parameter sets out of an MP4 track's H.264 or HEVC decoder configuration, then uses
 * them to judge whether some bytes are a NAL unit of that stream. The two From functions build the
 * PictureSyntax and refuse a configuration they cannot follow in full. Inspect then works on that
 * state without changing it: a slice names a picture set, which names the sequence set that gives
 * the widths of the slice header's fields. Both steps strip emulation-prevention bytes with Rbsp
 * and read through Bits, whose failure flag stays set, so one check after several reads covers
 * them all.
 */
#include "media/nal_units.h"

#include <algorithm>
#include <cstdint>

#include "media/byte_source.h"

namespace vorlimb::media {

namespace {

// Headers are short: this much of a unit's payload covers any slice header
// up to the fields read here.
constexpr size_t kHeaderBytes = 96;

// The payload with its emulation-prevention bytes (00 00 03) taken out.
std::string Rbsp(std::string_view payload) {
    std::string out;
    out.reserve(std::min(payload.size(), kHeaderBytes));
    int zeros = 0;
    // The limit counts bytes kept, not bytes read, so removed bytes do not shorten what the
    // parsers get.
    for (size_t i = 0; i < payload.size() && out.size() < kHeaderBytes; ++i) {
        auto c = static_cast<unsigned char>(payload[i]);
        // The count starts again after a removed byte: 00 00 03 00 00 03 01 becomes 00 00 00 00
        // 01.
        if (zeros >= 2 && c == 3) {
            zeros = 0;
            continue;
        }
        zeros = c == 0 ? zeros + 1 : 0;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// Reads bits; reading past the end marks the reader as failed and yields 0.
class Bits {
public:
    explicit Bits(std::string_view bytes) : bytes_(bytes) {}
    bool Failed() const { return failed_; }
    unsigned Read(unsigned count) {
        unsigned value = 0;
        for (unsigned i = 0; i < count; ++i) {
            if (at_ >= bytes_.size() * 8) {
                failed_ = true;
                return 0;
            }
            // Bits come highest first: for bit 10 this takes byte 1 and shifts it right by 5. The
            // shift binds tighter than the mask.
            unsigned bit = static_cast<unsigned char>(bytes_[at_ / 8]) >> (7 - at_ % 8) & 1u;
            value = value << 1 | bit;
            ++at_;
        }
        return value;
    }
    bool Flag() { return Read(1) != 0; }
    void Skip(size_t count) {
        at_ += count;
        // Landing exactly on the end is no failure; only a later read would be.
        if (at_ > bytes_.size() * 8) failed_ = true;
    }
    /// ue(v); more than 31 leading zeros fails.
    unsigned Ue() {
        // Counts the zeros before the first 1 bit, then reads as many bits after it. For 00101
        // there are two zeros, and the result is 4 - 1 + 1 = 4.
        unsigned zeros = 0;
        while (!Failed() && Read(1) == 0) {
            if (++zeros > 31) {
                failed_ = true;
                return 0;
            }
        }
        if (Failed()) return 0;
        return static_cast<unsigned>((std::uint64_t{1} << zeros) - 1 + Read(zeros));
    }
    int Se() {
        // Odd codes are positive and even ones negative or zero: 1, 2, 3, 4 give 1, -1, 2, -2.
        unsigned k = Ue();
        return k % 2 == 1 ? static_cast<int>((k + 1) / 2) : -static_cast<int>(k / 2);
    }

private:
    std::string_view bytes_;
    size_t at_ = 0;
    bool failed_ = false;
};

void SkipScalingList(Bits& bits, int size) {
    // The list's values are not kept, but they must be followed to find where it ends: once next
    // becomes 0, the remaining entries take no bits. A first delta of -8 gives (8 - 8 + 256) % 256
    // = 0, so that list is a single code.
    int last = 8, next = 8;
    for (int j = 0; j < size && !bits.Failed(); ++j) {
        if (next != 0) next = (last + bits.Se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

}  // namespace

const PictureSyntax::ParameterSet* PictureSyntax::Find(const std::vector<ParameterSet>& sets, unsigned id) const {
    for (const ParameterSet& set : sets) {
        if (set.id == id) return &set;
    }
    return nullptr;
}

std::optional<PictureSyntax> PictureSyntax::FromAvcConfig(std::string_view config) {
    // Five fixed bytes and two set counts make seven, the least a configuration can take.
    if (config.size() < 7 || config[0] != 1) return std::nullopt;
    PictureSyntax syntax;
    // The low two bits hold the length field's size less one; sizes 1, 2 and 4 are accepted.
    syntax.lengthSize_ = (static_cast<unsigned char>(config[4]) & 3) + 1;
    if (syntax.lengthSize_ == 3) return std::nullopt;
    size_t at = 5;
    for (int kind = 0; kind < 2; ++kind) {
        if (at >= config.size()) return std::nullopt;
        // The first count shares its byte with three reserved bits, the second has a whole byte. A
        // unit's own type, not the pass it is found in, decides how it is parsed.
        unsigned count = static_cast<unsigned char>(config[at++]) & (kind == 0 ? 0x1Fu : 0xFFu);
        for (unsigned n = 0; n < count; ++n) {
            if (config.size() - at < 2) return std::nullopt;
            size_t length = static_cast<size_t>(BigEndian(config.substr(at, 2)));
            at += 2;
            // A unit needs its header byte and some payload. As at never passes the end of config,
            // the subtraction cannot wrap.
            if (length < 2 || config.size() - at < length) return std::nullopt;
            std::string_view unit = config.substr(at, length);
            at += length;
            // Kept byte for byte, so that InspectAvc can recognise a set repeated in the stream.
            syntax.rawSets_.emplace_back(unit);
            const std::string rbsp = Rbsp(unit.substr(1));
            Bits bits(rbsp);
            ParameterSet set;
            if ((static_cast<unsigned char>(unit[0]) & 0x1F) == 7) {
                unsigned profile = bits.Read(8);
                bits.Skip(16);
                set.id = bits.Ue();
                // These profiles put chroma format, bit depths and scaling lists before the frame
                // number's width. They are read even where unused, or every later field would be
                // taken from the wrong bits.
                if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 ||
                    profile == 83 || profile == 86 || profile == 118 || profile == 128 || profile == 138 ||
                    profile == 139 || profile == 134 || profile == 135) {
                    unsigned chroma = bits.Ue();
                    if (chroma == 3) set.separateColourPlane = bits.Flag();
                    bits.Ue();
                    bits.Ue();
                    bits.Skip(1);
                    if (bits.Flag()) {
                        // There are twelve lists for 4:4:4 chroma and eight otherwise: the first
                        // six have 16 entries, the others 64.
                        for (int i = 0; i < (chroma == 3 ? 12 : 8) && !bits.Failed(); ++i) {
                            if (bits.Flag()) SkipScalingList(bits, i < 6 ? 16 : 64);
                        }
                    }
                }
                set.log2MaxFrameNum = bits.Ue() + 4;
                set.pocType = bits.Ue();
                if (set.pocType == 0) {
                    set.log2MaxPocLsb = bits.Ue() + 4;
                } else if (set.pocType == 1) {
                    // Nothing of this order count type is kept; its fields are stepped over to
                    // reach those behind them.
                    bits.Skip(1);
                    bits.Se();
                    bits.Se();
                    unsigned cycle = bits.Ue();
                    if (cycle > 255) return std::nullopt;
                    for (unsigned i = 0; i < cycle; ++i) bits.Se();
                }
                bits.Ue();
                // When the stream may skip frame numbers, the media data walk no longer demands
                // the next number in turn.
                syntax.gapsAllowed_ = bits.Flag();
                unsigned width = bits.Ue() + 1;
                unsigned height = bits.Ue() + 1;
                set.frameMbsOnly = bits.Flag();
                // Where fields are allowed, the height counts pairs of macroblock rows. A
                // 1920x1080 picture is 120 * 68 = 8160 macroblocks as frames only, and 120 * 34 *
                // 2 = 8160 otherwise.
                set.pictureMbs = width * height * (set.frameMbsOnly ? 1 : 2);
                if (bits.Failed() || set.log2MaxFrameNum > 16 || set.log2MaxPocLsb > 16 || set.pocType > 2)
                    return std::nullopt;
                // Frame numbers wrap at this value: with 4 bits it is 16, and 0 follows 15.
                syntax.maxFrameNum_ = 1u << set.log2MaxFrameNum;
                if (set.pocType == 0) syntax.maxOrderLsb_ = 1u << set.log2MaxPocLsb;
                syntax.sequenceSets_.push_back(set);
            } else if ((static_cast<unsigned char>(unit[0]) & 0x1F) == 8) {
                set.id = bits.Ue();
                set.sequenceId = bits.Ue();
                if (bits.Failed()) return std::nullopt;
                syntax.pictureSets_.push_back(set);
            } else {
                return std::nullopt;
            }
        }
    }
    // One sequence set: the frame numbers are checked against its size.
    if (syntax.sequenceSets_.size() != 1 || syntax.pictureSets_.empty()) return std::nullopt;
    for (const ParameterSet& picture : syntax.pictureSets_) {
        if (!syntax.Find(syntax.sequenceSets_, picture.sequenceId)) return std::nullopt;
    }
    return syntax;
}

std::optional<PictureSyntax> PictureSyntax::FromHevcConfig(std::string_view config) {
    // The fixed part is 23 bytes, with the length size in byte 21 and the number of arrays in byte
    // 22.
    if (config.size() < 23) return std::nullopt;
    PictureSyntax syntax;
    syntax.hevc_ = true;
    syntax.lengthSize_ = (static_cast<unsigned char>(config[21]) & 3) + 1;
    if (syntax.lengthSize_ == 3) return std::nullopt;
    size_t at = 23;
    unsigned arrays = static_cast<unsigned char>(config[22]);
    for (unsigned a = 0; a < arrays; ++a) {
        if (config.size() - at < 3) return std::nullopt;
        // The array's own type byte is passed over, since each unit states its type in its header.
        std::uint64_t count = BigEndian(config.substr(at + 1, 2));
        at += 3;
        for (std::uint64_t n = 0; n < count; ++n) {
            if (config.size() - at < 2) return std::nullopt;
            size_t length = static_cast<size_t>(BigEndian(config.substr(at, 2)));
            at += 2;
            if (length < 3 || config.size() - at < length) return std::nullopt;
            std::string_view unit = config.substr(at, length);
            at += length;
            syntax.rawSets_.emplace_back(unit);
            // The type sits in bits 1 to 6 of the first header byte: 0x42 gives 33, a sequence
            // set.
            unsigned type = static_cast<unsigned char>(unit[0]) >> 1 & 0x3F;
            const std::string rbsp = Rbsp(unit.substr(2));
            Bits bits(rbsp);
            ParameterSet set;
            if (type == 33) {
                bits.Skip(4);
                unsigned subLayers = bits.Read(3);
                bits.Skip(1);
                bits.Skip(96);  // general profile, tier and level
                // The flags of all sub-layers come before the data of any, so they are collected
                // first and the data skipped afterwards.
                std::vector<std::pair<bool, bool>> present;
                for (unsigned i = 0; i < subLayers; ++i) {
                    bool profile = bits.Flag();
                    present.emplace_back(profile, bits.Flag());
                }
                // The flag pairs are padded to eight: two sub-layers use 4 bits, and 12 more are
                // skipped to make 16.
                if (subLayers > 0) bits.Skip(2 * (8 - subLayers));
                for (auto [profile, level] : present) bits.Skip((profile ? 88u : 0u) + (level ? 8u : 0u));
                set.id = bits.Ue();
                if (bits.Ue() == 3) set.separateColourPlane = bits.Flag();
                bits.Ue();
                bits.Ue();
                // The cropping offsets are there only when this flag is set.
                if (bits.Flag()) {
                    for (int i = 0; i < 4; ++i) bits.Ue();
                }
                bits.Ue();
                bits.Ue();
                set.log2MaxPocLsb = bits.Ue() + 4;
                if (bits.Failed() || set.log2MaxPocLsb > 16 || set.id > 15) return std::nullopt;
                syntax.maxOrderLsb_ = 1u << set.log2MaxPocLsb;
                syntax.sequenceSets_.push_back(set);
            } else if (type == 34) {
                set.id = bits.Ue();
                set.sequenceId = bits.Ue();
                set.dependentSlices = bits.Flag();
                set.outputFlagPresent = bits.Flag();
                // The number of bits to skip in a first slice's header ahead of its type.
                set.extraSliceHeaderBits = bits.Read(3);
                if (bits.Failed() || set.id > 63) return std::nullopt;
                syntax.pictureSets_.push_back(set);
            } else if (type != 32 && type != 39 && type != 40) {
                return std::nullopt;
            }
        }
    }
    // One sequence set: the picture order counts are read against its size.
    if (syntax.sequenceSets_.size() != 1 || syntax.pictureSets_.empty()) return std::nullopt;
    // Each picture set must lead to the one sequence set, or its slices could not be read.
    for (const ParameterSet& picture : syntax.pictureSets_) {
        if (!syntax.Find(syntax.sequenceSets_, picture.sequenceId)) return std::nullopt;
    }
    return syntax;
}

std::optional<NalUnit> PictureSyntax::Inspect(std::string_view unit) const {
    return hevc_ ? InspectHevc(unit) : InspectAvc(unit);
}

std::optional<NalUnit> PictureSyntax::InspectAvc(std::string_view unit) const {
    if (unit.size() < 2) return std::nullopt;
    auto head = static_cast<unsigned char>(unit[0]);
    if (head & 0x80) return std::nullopt;
    unsigned refIdc = head >> 5 & 3;
    unsigned type = head & 0x1F;
    NalUnit nal;
    nal.reference = refIdc != 0;
    switch (type) {
        case 1:
        case 5: break;
        case 6:  // SEI, access unit delimiter: never referenced
        case 9:
            if (refIdc != 0) return std::nullopt;
            // A delimiter is its header byte and one byte of payload.
            if (type == 9 && unit.size() != 2) return std::nullopt;
            return nal;
        case 7:
        case 8:
            // Sent again within the stream: only the configuration's own.
            if (std::find(rawSets_.begin(), rawSets_.end(), unit) == rawSets_.end()) return std::nullopt;
            return nal;
        case 10:
        case 11:
            if (refIdc != 0 || unit.size() != 1) return std::nullopt;
            nal.role = NalUnit::Role::Suffix;
            return nal;
        default: return std::nullopt;
    }
    // An IDR picture is a reference by definition, so a zero here means these bytes are no slice.
    if (type == 5 && refIdc == 0) return std::nullopt;
    const std::string rbsp = Rbsp(unit.substr(1));
    Bits bits(rbsp);
    unsigned firstMb = bits.Ue();
    unsigned sliceType = bits.Ue();
    const ParameterSet* picture = Find(pictureSets_, bits.Ue());
    // Types 5 to 9 repeat 0 to 4 for pictures whose slices are all of one type, hence the
    // remainder by 5 below.
    if (bits.Failed() || sliceType > 9 || !picture) return std::nullopt;
    const ParameterSet* sequence = Find(sequenceSets_, picture->sequenceId);
    if (!sequence || firstMb >= sequence->pictureMbs) return std::nullopt;
    // An IDR picture holds only I (or SI) slices.
    if (type == 5 && sliceType % 5 != 2 && sliceType % 5 != 4) return std::nullopt;
    if (sequence->separateColourPlane && bits.Read(2) == 3) return std::nullopt;
    nal.frameNum = bits.Read(sequence->log2MaxFrameNum);
    // A field picture carries one more bit, telling top from bottom, which is stepped over.
    if (!sequence->frameMbsOnly && bits.Flag()) bits.Skip(1);
    if (type == 5) {
        // Frame numbers start again at 0 with an IDR picture. The picture's identifier that
        // follows is read only to reach the order count.
        if (*nal.frameNum != 0) return std::nullopt;
        bits.Ue();
    }
    if (sequence->pocType == 0) nal.orderLsb = bits.Read(sequence->log2MaxPocLsb);
    // Reads past the end yield 0, so the number and order count are good only if nothing has
    // failed.
    if (bits.Failed()) return std::nullopt;
    nal.role = NalUnit::Role::Slice;
    nal.firstSlice = firstMb == 0;
    nal.key = type == 5;
    return nal;
}

std::optional<NalUnit> PictureSyntax::InspectHevc(std::string_view unit) const {
    if (unit.size() < 3) return std::nullopt;
    // The two bytes hold a zero bit, six bits of type, six of layer and three of temporal layer
    // plus one. For 0x2601 that is type 19, layer 0 and temporal value 1.
    auto head = static_cast<unsigned>(BigEndian(unit.substr(0, 2)));
    if (head & 0x8000) return std::nullopt;
    unsigned type = head >> 9 & 0x3F;
    unsigned layer = head >> 3 & 0x3F;
    unsigned temporalPlus1 = head & 7;
    if (layer != 0 || temporalPlus1 == 0) return std::nullopt;
    NalUnit nal;
    if (type >= 32 && type <= 34) {
        if (std::find(rawSets_.begin(), rawSets_.end(), unit) == rawSets_.end()) return std::nullopt;
        return nal;
    }
    if (type == 35) return unit.size() == 3 ? std::optional<NalUnit>(nal) : std::nullopt;
    if (type == 39) return nal;
    if (type == 40 || type == 36 || type == 37) {
        nal.role = NalUnit::Role::Suffix;
        return nal;
    }
    // Types 0 to 9 are ordinary slices, and 16 to 21 are pictures where decoding can start.
    bool irap = type >= 16 && type <= 21;
    if (!(type <= 9 || irap)) return std::nullopt;
    // Key pictures sit in the lowest temporal layer.
    if (irap && temporalPlus1 != 1) return std::nullopt;
    const std::string rbsp = Rbsp(unit.substr(2));
    Bits bits(rbsp);
    nal.firstSlice = bits.Flag();
    // These pictures have an extra flag ahead of the picture set's number.
    if (irap) bits.Skip(1);
    const ParameterSet* picture = Find(pictureSets_, bits.Ue());
    if (bits.Failed() || !picture) return std::nullopt;
    const ParameterSet* sequence = Find(sequenceSets_, picture->sequenceId);
    if (!sequence) return std::nullopt;
    // Later slices carry an address here whose width depends on the picture's size, which is not
    // kept, so reading stops and they get no order count.
    if (nal.firstSlice) {
        bits.Skip(picture->extraSliceHeaderBits);
        unsigned sliceType = bits.Ue();
        if (sliceType > 2 || (irap && sliceType != 2)) return std::nullopt;
        if (picture->outputFlagPresent) bits.Skip(1);
        if (sequence->separateColourPlane) bits.Skip(2);
        // IDR pictures, types 19 and 20, leave the order count out, and it counts as 0.
        nal.orderLsb = type != 19 && type != 20 ? bits.Read(sequence->log2MaxPocLsb) : 0;
        if (bits.Failed()) return std::nullopt;
    }
    nal.role = NalUnit::Role::Slice;
    nal.key = irap;
    // HEVC has no frame numbers, so frameNum stays unset and the walk's number check lets these
    // slices through.
    nal.reference = true;
    return nal;
}

}  // namespace vorlimb::media
