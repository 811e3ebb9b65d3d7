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
    // Whether the stream's pictures need it: the container keeps no
    // presentation times and the codec reorders pictures.
    static bool Needed(const AVFormatContext* input, const AVStream* stream);

    // A run from the start of the stream, or after a seek (the decoder was
    // flushed), of a stream of the given codec.
    void Start(bool active, AVCodecID codec, bool afterSeek);
    // A packet for the decoder, before it is sent; withdrawn when the
    // decoder does not take it.
    void Sent(const AVPacket& packet);
    void Withdraw();
    // After a seek, once the packets show it and before the decoder gives
    // out any picture: the stamp of the key frame the seek landed on (its
    // place in display order), once; AV_NOPTS_VALUE otherwise.
    int64_t Landing();
    // The stamp of the next picture out of the decoder; AV_NOPTS_VALUE when
    // none is known.
    int64_t Next();

private:
    void Leading(const uint8_t* data, int size);
    void Push(int64_t stamp);
    int64_t Pop();

    // Packets the decoder holds: its delay, its threads, and pictures it
    // passes over.
    static constexpr size_t kHeld = 128;
    std::array<int64_t, kHeld> stamps{};
    size_t first = 0;
    size_t held = 0;
    bool active = false;
    // After a seek to a key frame of MPEG-4 Part 2, the B-pictures that
    // follow it in decoding order are shown before it; their references
    // before the key frame are gone, so the decoder passes them over.  Their
    // stamps, the first after the seek, are not the key frame's.
    enum class Seek { None, AwaitingKey, AfterKey, Counted } seek = Seek::None;
    bool reorderedKey = false;  // the codec shows B-pictures of the key frame's before it
    bool landingTold = false;
    int leading = 0;
};
