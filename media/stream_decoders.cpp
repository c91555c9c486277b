/*
 * Runs libavcodec and libavformat through a Libav table that LoadedLibav supplies, and gives up
 * with a null or empty result when there is none. StreamDecoders::Open reads a reference file's
 * stream parameters and opens strict decoders from them, which LibavDecoders then feeds with bytes
 * its caller supplies. Sound is measured by trial decoding, and picture order is read from
 * timestamps that carry each picture's index. DemuxFile uses no decoder of its own and lists a
 * file's streams and packets as the demuxer reports them.
 */
#include "media/stream_decoders.h"

#include <algorithm>
#include <cstring>

#include "media/libav_library.h"

namespace vorlimb::media {

namespace {

// Decoders take the slightest flaw for a failure, not something to hide.
constexpr int kStrict = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_EXPLODE;

// Carries the Libav table because the free function is reached through it. An empty Codec needs
// the pointer too, so each one is built with a deleter.
struct CodecDeleter {
    const Libav* av;
    void operator()(AVCodecContext* context) const { av->avcodec_free_context(&context); }
};
using Codec = std::unique_ptr<AVCodecContext, CodecDeleter>;

Codec OpenDecoder(const Libav& av, const AVStream& stream) {
    const AVCodec* decoder = av.avcodec_find_decoder(stream.codecpar->codec_id);
    if (decoder == nullptr) return Codec(nullptr, CodecDeleter{&av});
    Codec codec(av.avcodec_alloc_context3(decoder), CodecDeleter{&av});
    if (!codec || av.avcodec_parameters_to_context(codec.get(), stream.codecpar) < 0) return Codec(nullptr, {&av});
    // Has to be set before avcodec_open2, as does the thread count, since the decoder is set up
    // from these fields there.
    codec->err_recognition = kStrict;
    // Pictures decode on every core (the rebuild's one decode is most of
    // its time); sound frames are too short to share out.
    codec->thread_count = stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? 0 : 1;
    if (av.avcodec_open2(codec.get(), decoder, nullptr) < 0) return Codec(nullptr, {&av});
    return codec;
}

// Both decoders share one packet and one frame, so calls on an object must not overlap, and each
// call must leave the two clean for the next. The Libav table must outlive the object, whose
// destructor still calls through it.
class LibavDecoders : public StreamDecoders {
public:
    LibavDecoders(const Libav& av, Codec picture, Codec sound)
        : av_(av), picture_(std::move(picture)), sound_(std::move(sound)), packet_(av.av_packet_alloc()),
          frame_(av.av_frame_alloc()) {}
    ~LibavDecoders() override {
        av_.av_packet_free(&packet_);
        av_.av_frame_free(&frame_);
    }
    LibavDecoders(const LibavDecoders&) = delete;
    LibavDecoders& operator=(const LibavDecoders&) = delete;

    bool Ready() const { return packet_ != nullptr && frame_ != nullptr; }

    std::optional<std::uint64_t> SoundFrameLength(std::string_view bytes, int samples) override {
        if (!sound_ || bytes.empty()) return std::nullopt;
        // A frame decodes from any bytes that hold it whole, and from none
        // that are shorter: the least that decode is its length.
        if (!DecodesSound(bytes, samples)) return std::nullopt;
        size_t low = 0, high = bytes.size();
        // Bisects with `low` as a length that fails and `high` as one that decodes. With 8 bytes
        // holding a 5-byte frame, 4 fails, 6 decodes, 5 decodes, and the loop ends at low 4, high
        // 5.
        while (high - low > 1) {
            size_t middle = low + (high - low) / 2;
            if (DecodesSound(bytes.substr(0, middle), samples)) {
                high = middle;
            } else {
                low = middle;
            }
        }
        return high;
    }

    std::optional<std::vector<std::size_t>> ShowingOrder(const std::function<std::string(std::size_t)>& picture,
                                                         std::size_t count) override {
        if (!picture_) return std::nullopt;
        // Drops what an earlier call left behind and ends the draining state, in which the decoder
        // would refuse new packets.
        av_.avcodec_flush_buffers(picture_.get());
        std::vector<std::size_t> order;
        order.reserve(count);
        // Collects the frames that are ready, possibly none, since a decoder holds pictures back
        // until their turn to be shown. Emptying it after each packet also keeps the next send
        // from being refused for a full output.
        auto take = [&]() {
            while (true) {
                int got = av_.avcodec_receive_frame(picture_.get(), frame_);
                if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
                if (got < 0) return false;
                // Flags and timestamp are read before av_frame_unref, which resets them.
                const bool flawed = frame_->decode_error_flags != 0 || (frame_->flags & AV_FRAME_FLAG_CORRUPT) != 0;
                const std::int64_t index = frame_->pts;
                av_.av_frame_unref(frame_);
                if (flawed || index < 0 || static_cast<std::size_t>(index) >= count) return false;
                order.push_back(static_cast<std::size_t>(index));
            }
        };
        for (std::size_t i = 0; i < count; ++i) {
            std::string bytes = picture(i);
            // libavcodec may read past the end of the data, so zeroed padding follows it; the
            // packet's size leaves the padding out.
            std::string padded = bytes + std::string(AV_INPUT_BUFFER_PADDING_SIZE, '\0');
            av_.av_packet_unref(packet_);
            packet_->data = reinterpret_cast<std::uint8_t*>(padded.data());
            packet_->size = static_cast<int>(bytes.size());
            // The decoding index travels as the timestamp and comes back on the frame. If picture
            // 2 is shown between 0 and 1, the frames come out as 0, 2, 1, and that is the order
            // returned.
            packet_->pts = static_cast<std::int64_t>(i);
            packet_->flags = 0;
            int sent = av_.avcodec_send_packet(picture_.get(), packet_);
            // The packet only borrowed the bytes of `padded`, which dies with this iteration, so
            // no pointer to them may stay behind.
            packet_->data = nullptr;
            packet_->size = 0;
            if (sent < 0 || !take()) return std::nullopt;
        }
        // A null packet starts draining, which brings out the pictures still held back for
        // reordering.
        if (av_.avcodec_send_packet(picture_.get(), nullptr) < 0 || !take()) return std::nullopt;
        // Each picture shown once.
        std::vector<std::size_t> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        // Catches repeats and gaps: 0, 1, 1 fails at position 2. A missing tail, such as 0, 1 out
        // of three, passes here and is caught by the size comparison below.
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            if (sorted[i] != i) return std::nullopt;
        }
        if (order.size() != count) return std::nullopt;
        return order;
    }

private:
    // Needs an open sound decoder, which SoundFrameLength checks first. The flush makes each trial
    // independent of the one before, as the bisection requires. Only a first frame with exactly
    // `samples` samples and no error mark counts.
    bool DecodesSound(std::string_view bytes, int samples) {
        av_.avcodec_flush_buffers(sound_.get());
        std::string padded(bytes);
        padded.append(AV_INPUT_BUFFER_PADDING_SIZE, '\0');
        av_.av_packet_unref(packet_);
        packet_->data = reinterpret_cast<std::uint8_t*>(padded.data());
        packet_->size = static_cast<int>(bytes.size());
        int sent = av_.avcodec_send_packet(sound_.get(), packet_);
        packet_->data = nullptr;
        packet_->size = 0;
        if (sent < 0) return false;
        int got = av_.avcodec_receive_frame(sound_.get(), frame_);
        const bool whole = got == 0 && frame_->nb_samples == samples && frame_->decode_error_flags == 0 &&
                           (frame_->flags & AV_FRAME_FLAG_CORRUPT) == 0;
        av_.av_frame_unref(frame_);
        return whole;
    }

    const Libav& av_;
    Codec picture_;
    Codec sound_;
    AVPacket* packet_;
    AVFrame* frame_;
};

}  // namespace

bool HaveDecoders() { return LoadedLibav() != nullptr; }

// The parameters are copied into the decoder contexts, so the decoders don't depend on `input`
// after the return. A picture decoder is required; without a sound one the object is still
// returned, and SoundFrameLength answers none.
std::unique_ptr<StreamDecoders> StreamDecoders::Open(const std::string& reference) {
    const Libav* av = LoadedLibav();
    if (av == nullptr) return nullptr;
    std::optional<LibavInput> input = LibavInput::Open(*av, reference);
    if (!input || !input->StreamsFound()) return nullptr;
    const AVFormatContext& context = input->Context();
    Codec picture(nullptr, {av}), sound(nullptr, {av});
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        const AVStream& stream = *context.streams[i];
        if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !picture) picture = OpenDecoder(*av, stream);
        if (stream.codecpar->codec_type == AVMEDIA_TYPE_AUDIO && !sound) sound = OpenDecoder(*av, stream);
    }
    if (!picture) return nullptr;
    auto decoders = std::make_unique<LibavDecoders>(*av, std::move(picture), std::move(sound));
    if (!decoders->Ready()) return nullptr;
    return decoders;
}

std::optional<DemuxedFile> DemuxFile(const std::string& path) {
    const Libav* av = LoadedLibav();
    if (av == nullptr) return std::nullopt;
    std::optional<LibavInput> input = LibavInput::Open(*av, path);
    if (!input || !input->StreamsFound()) return std::nullopt;
    AVFormatContext& context = input->Context();
    DemuxedFile file;
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        const AVStream& stream = *context.streams[i];
        DemuxedStream s;
        s.picture = stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        s.sound = stream.codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
        s.timeBase = av_q2d(stream.time_base);
        // An unknown time stays an empty optional, so the library's marker value never passes for
        // a real time; the packets' pts and dts are treated alike.
        if (stream.start_time != AV_NOPTS_VALUE) s.start = stream.start_time;
        file.streams.push_back(s);
    }
    AVPacket* packet = av->av_packet_alloc();
    if (packet == nullptr) return std::nullopt;
    while (true) {
        int got = av->av_read_frame(&context, packet);
        if (got == AVERROR_EOF) break;
        // An error other than the end of the file stops the reading but keeps the packets gathered
        // so far, so callers must look at `readError` before taking the list as complete.
        if (got < 0) {
            file.readError = true;
            break;
        }
        DemuxedPacket p;
        p.stream = packet->stream_index;
        p.position = packet->pos;
        p.size = packet->size;
        if (packet->pts != AV_NOPTS_VALUE) p.pts = packet->pts;
        if (packet->dts != AV_NOPTS_VALUE) p.dts = packet->dts;
        if (packet->flags & AV_PKT_FLAG_CORRUPT) file.readError = true;
        file.packets.push_back(p);
        // Releases the packet's data before the next read fills it again; only the numbers were
        // copied into `p`.
        av->av_packet_unref(packet);
    }
    av->av_packet_free(&packet);
    return file;
}

}  // namespace vorlimb::media
