#include "video/DecodeOrder.h"

#include <algorithm>
#include <climits>

namespace {

constexpr uint8_t kVopStartCode = 0xB6;      // 00 00 01 B6 starts an MPEG-4 Part 2 picture
constexpr int kBVop = 2;                     // vop_coding_type of a B-picture
constexpr uint8_t kPictureStartCode = 0x00;  // 00 00 01 00 starts an MPEG-1/2 picture
constexpr uint8_t kGroupStartCode = 0xB8;    // 00 00 01 B8 starts an MPEG-1/2 group of pictures
constexpr int kBPicture = 3;                 // picture_coding_type of an MPEG-1/2 B-picture
constexpr int kOrderUnknown = INT_MIN;       // the parser found no picture order count

bool StartCode(const uint8_t* data, int i) { return data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1; }

}  // namespace

LeadingPictures::~LeadingPictures()
{
    av_parser_close(parser);
    avcodec_free_context(&parsing);
}

void LeadingPictures::Open(const AVCodecParameters& codec)
{
    state = State::Idle;
    count = 0;
    // The parser is kept for the stream: the order counts it gives are
    // compared only among the packets after one key frame.
    if (codec.codec_id == codecId && (codecId != AV_CODEC_ID_H264 || parser))
        return;
    av_parser_close(parser);
    parser = nullptr;
    avcodec_free_context(&parsing);
    codecId = codec.codec_id;
    if (codecId != AV_CODEC_ID_H264)
        return;
    parsing = avcodec_alloc_context3(nullptr);
    if (parsing && avcodec_parameters_to_context(parsing, &codec) < 0)
        avcodec_free_context(&parsing);
    parser = parsing ? av_parser_init(codecId) : nullptr;
    if (parser)
        parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
}

void LeadingPictures::AtKey()
{
    state = State::AwaitingKey;
    count = 0;
}

void LeadingPictures::Add(const AVPacket& packet)
{
    if (state != State::AwaitingKey && state != State::AfterKey)
        return;
    switch (codecId) {
    case AV_CODEC_ID_H264:
        if (parser)
            ByOrderCount(packet);
        else
            state = State::Done;
        break;
    case AV_CODEC_ID_MPEG4: ByPictureType(packet.data, packet.size); break;
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO: ByTemporalReference(packet.data, packet.size); break;
    default: state = State::Done;  // nothing after the key frame is known to be shown before it
    }
}

// Counts the B-pictures after the key frame up to the next picture of
// another type; a packet may hold two pictures (DivX's packed B-frames).
void LeadingPictures::ByPictureType(const uint8_t* data, int size)
{
    for (int i = 0; data && i + 4 < size && state != State::Done; ++i) {
        if (!StartCode(data, i) || data[i + 3] != kVopStartCode)
            continue;
        const int type = data[i + 4] >> 6;
        if (state == State::AwaitingKey)
            state = State::AfterKey;
        else if (type == kBVop)
            ++count;
        else
            state = State::Done;
        i += 4;
    }
}

// Counts the B-pictures after the key frame whose temporal reference (their
// place in display order within the group of pictures) is below the key
// frame's, up to the first picture that is not.  The decoder shows them
// where the group the key frame starts is closed (they refer to it alone).
// The first picture of a packet tells (a second is the other field).
void LeadingPictures::ByTemporalReference(const uint8_t* data, int size)
{
    bool closedGroup = false;
    for (int i = 0; data && i + 5 < size; ++i) {
        if (!StartCode(data, i))
            continue;
        const uint8_t code = data[i + 3];
        if (code == kGroupStartCode && i + 7 < size) {
            closedGroup = (data[i + 7] >> 6) & 1;  // after the 25-bit time code
        } else if (code == kPictureStartCode) {
            const int reference = (data[i + 4] << 2) | (data[i + 5] >> 6);
            const int type = (data[i + 5] >> 3) & 7;
            if (state == State::AwaitingKey) {
                keyOrder = reference;
                state = closedGroup ? State::Done : State::AfterKey;
            } else if (type == kBPicture && reference < keyOrder) {
                ++count;
            } else {
                state = State::Done;
            }
            return;
        }
    }
}

// Counts the pictures after the key frame whose order count is below the
// key frame's: the decoder shows a picture only once it has every picture
// shown before it.
void LeadingPictures::ByOrderCount(const AVPacket& packet)
{
    uint8_t* out = nullptr;
    int outSize = 0;
    parser->output_picture_number = kOrderUnknown;
    av_parser_parse2(parser, parsing, &out, &outSize, packet.data, packet.size, packet.pts, packet.dts, packet.pos);
    const int order = parser->output_picture_number;
    if (state == State::AwaitingKey) {
        keyOrder = order;
        // Without the key frame's count none are known to be shown before it.
        state = order == kOrderUnknown ? State::Done : State::AfterKey;
    } else if (order != kOrderUnknown && order < keyOrder) {
        ++count;
    }
}

void DecodeOrder::Start(bool on, const AVCodecParameters& codec, bool afterSeek)
{
    active = on;
    first = 0;
    held = 0;
    flowing = false;
    leading.Stop();
    if (on && afterSeek) {
        leading.Open(codec);
        leading.AtKey();
    }
}

void DecodeOrder::Sent(const AVPacket& packet)
{
    if (!active)
        return;
    // The decoder gives out no picture for a packet flagged to be discarded
    // (before the start an edit list sets): its stamp is no picture's.
    pushed = !(packet.flags & AV_PKT_FLAG_DISCARD);
    if (pushed)
        Push(StampOf(packet));
    leading.Add(packet);
}

void DecodeOrder::Withdraw()
{
    if (active && pushed && held > 0)
        --held;
}

void DecodeOrder::Settle(int holds, int inFlight)
{
    // Before the first picture the decoder may hold more (it passes over
    // the pictures before the key frame sought).
    if (!active || !flowing)
        return;
    const size_t threads = static_cast<size_t>(std::max(0, inFlight));
    const size_t bound = static_cast<size_t>(std::max(0, holds)) + threads;
    // Frame threads give out what a packet yielded once as many packets as
    // they hold were sent after it: its stamp is that far from the last.
    while (held > bound)
        Drop(threads);
}

void DecodeOrder::Lost(int fromLast)
{
    if (active && flowing && fromLast >= 0)
        Drop(static_cast<size_t>(fromLast));
}

void DecodeOrder::Drop(size_t fromLast)
{
    if (held == 0)
        return;
    const size_t at = held - 1 - std::min(fromLast, held - 1);
    for (size_t i = at; i + 1 < held; ++i)
        stamps[(first + i) % kHeld] = stamps[(first + i + 1) % kHeld];
    --held;
}

int64_t DecodeOrder::Landing() const
{
    // The pictures shown before the key frame are counted until the first
    // picture comes out: meanwhile its place is known to be at least this.
    const size_t before = static_cast<size_t>(leading.Count());
    if (!active || !leading.Started() || held <= before)
        return AV_NOPTS_VALUE;
    return stamps[(first + before) % kHeld];
}

int64_t DecodeOrder::Next()
{
    if (!active)
        return AV_NOPTS_VALUE;
    // The pictures passed over after a seek had the first stamps.
    for (int n = leading.Count(); n > 0 && held > 1; --n)
        Pop();
    leading.Stop();
    flowing = true;
    return held > 0 ? Pop() : AV_NOPTS_VALUE;
}

void DecodeOrder::Push(int64_t stamp)
{
    if (held == kHeld)
        Pop();  // more than any decoder holds: the oldest is stale
    stamps[(first + held) % kHeld] = stamp;
    ++held;
}

int64_t DecodeOrder::Pop()
{
    const int64_t stamp = stamps[first];
    first = (first + 1) % kHeld;
    --held;
    return stamp;
}
