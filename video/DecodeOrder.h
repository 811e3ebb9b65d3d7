#pragma once
// Time stamps for the pictures of a stream whose container keeps no
// presentation times (AVI).  Its packets carry their place in decoding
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

class DecodeOrder {
public:
    DecodeOrder() = default;
    ~DecodeOrder();
    DecodeOrder(const DecodeOrder&) = delete;
    DecodeOrder& operator=(const DecodeOrder&) = delete;

    // Whether the stream's pictures need it: the container keeps no
    // presentation times and the codec reorders pictures.
    static bool Needed(const AVFormatContext* input, const AVStream* stream);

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
    // The stamp of the next picture out of the decoder; AV_NOPTS_VALUE when
    // none is known.
    int64_t Next();

private:
    void Leading(const uint8_t* data, int size);
    void LeadingByOrder(const AVPacket& packet);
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
    // After a seek to a key frame, the pictures that follow it in decoding
    // order but are shown before it (B-pictures of an open group of
    // pictures) have their references before the key frame, which are gone:
    // the decoder passes them over.  Their stamps, the first after the seek,
    // are not the key frame's.  MPEG-4 Part 2 tells them by the picture type
    // of the B-pictures right after the key frame; H.264 by their picture
    // order count, lower than the key frame's.
    enum class Seek { None, AwaitingKey, AfterKey, Counted } seek = Seek::None;
    AVCodecID codecId = AV_CODEC_ID_NONE;
    int leading = 0;
    // H.264: FFmpeg's parser gives each packet's picture order count.  It
    // writes to the context it is given, so it has one of its own.
    AVCodecParserContext* parser = nullptr;
    AVCodecContext* parsing = nullptr;
    int keyOrder = 0;  // the key frame's picture order count
};
