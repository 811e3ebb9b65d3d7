#pragma once
// Time stamps for the pictures of a stream whose container keeps no
// presentation times (AVI), or whose presentation times are its decoding
// times (raw H.264 copied into MP4).  Its packets carry their place in decoding
// order; a decoder that reorders gives its pictures out later and in
// display order, and their own stamps then say nothing of their place (the
// first picture would carry the stamp of the packet that pushed it out,
// as though the decoder's delay were frames of the clip).  The n-th picture
// out takes the n-th packet's stamp instead: pictures are numbered by their
// place in the decoder's output, the decoder's delay adds none.
#include <array>
#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// The pictures that follow a key frame in decoding order but are shown
// before it (B-pictures of an open group of pictures).  Their references
// before the key frame are gone after a seek to it, so the decoder passes
// them over; read from the start they are shown, ahead of the key frame.
// Counted from the packets alone: MPEG-1 and MPEG-2 by the temporal
// reference of their picture headers, lower than the key frame's (none
// where the key frame's group of pictures is closed: the decoder shows
// them); MPEG-4 Part 2 by the picture type of the B-pictures right after
// the key frame; H.264 by their picture order count, lower than the key
// frame's.  Other codecs: none are known.
class LeadingPictures {
public:
    LeadingPictures() = default;
    ~LeadingPictures();
    LeadingPictures(const LeadingPictures&) = delete;
    LeadingPictures& operator=(const LeadingPictures&) = delete;

    // For a stream with these parameters; nothing counted yet.
    void Open(const AVCodecParameters& codec);
    // The next packet added is a key frame's: a count starts there.
    void AtKey();
    // The stream's packets in decoding order, from the key frame's on.
    void Add(const AVPacket& packet);
    // The key frame's packet was added: Count is a least number.
    bool Started() const { return state == State::AfterKey || state == State::Done; }
    // No later packet can add to the count.
    bool Final() const { return state == State::Done; }
    // Pictures after the key frame known to be shown before it.
    int Count() const { return count; }
    // Counting ends; nothing counted.
    void Stop()
    {
        state = State::Idle;
        count = 0;
    }

private:
    void ByPictureType(const uint8_t* data, int size);
    void ByTemporalReference(const uint8_t* data, int size);
    void ByOrderCount(const AVPacket& packet);

    enum class State { Idle, AwaitingKey, AfterKey, Done } state = State::Idle;
    AVCodecID codecId = AV_CODEC_ID_NONE;
    int count = 0;
    int keyOrder = 0;  // the key frame's temporal reference or picture order count
    // H.264: FFmpeg's parser gives each packet's picture order count.  It
    // writes to the context it is given, so it has one of its own.
    AVCodecParserContext* parser = nullptr;
    AVCodecContext* parsing = nullptr;
};

class DecodeOrder {
public:
    DecodeOrder() = default;
    DecodeOrder(const DecodeOrder&) = delete;
    DecodeOrder& operator=(const DecodeOrder&) = delete;

    // A run from the start of the stream, or after a seek (the decoder was
    // flushed), of a stream with the given parameters.
    void Start(bool active, const AVCodecParameters& codec, bool afterSeek);
    // A packet for the decoder, before it is sent; withdrawn when the
    // decoder refuses it.
    void Sent(const AVPacket& packet);
    void Withdraw();
    // After the decoder gave out what it had for a packet: it holds at most
    // `holds` pictures (its delay) besides the packets `inFlight` in its
    // frame threads.  More stamps than that belong to packets it took but
    // gave no picture for (damaged ones): each such packet's stamp goes.
    void Settle(int holds, int inFlight);
    // While the decoder is drained: it gave an error for the packet
    // `fromLast` packets before the last one sent, and no picture.
    void Lost(int fromLast);
    // After a seek, before the decoder gives out any picture: the least
    // stamp the key frame the seek landed on can have (its place in display
    // order), once the packets sent show it; AV_NOPTS_VALUE otherwise.
    int64_t Landing() const;
    // The stamp a packet takes in the decoder's order.
    static int64_t StampOf(const AVPacket& packet)
    {
        return packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
    }
    // The stamp of the next picture out of the decoder; AV_NOPTS_VALUE when
    // none is known.
    int64_t Next();

private:
    void Drop(size_t fromLast);
    void Push(int64_t stamp);
    int64_t Pop();

    // Packets the decoder holds: its delay, its threads, and pictures it
    // passes over.
    static constexpr size_t kHeld = 128;
    std::array<int64_t, kHeld> stamps{};
    size_t first = 0;
    size_t held = 0;
    bool active = false;
    bool flowing = false;  // a picture came out since the start or the seek
    bool pushed = false;   // the last packet sent left its stamp
    // After a seek to a key frame, the pictures shown before it that follow
    // it are passed over by the decoder: their stamps, the first after the
    // seek, are not the key frame's.
    LeadingPictures leading;
};
