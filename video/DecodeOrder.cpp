#include "video/DecodeOrder.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr uint8_t kVopStartCode = 0xB6;  // 00 00 01 B6 starts an MPEG-4 Part 2 picture
constexpr int kBVop = 2;                 // vop_coding_type of a B-picture
constexpr int kOrderUnknown = INT_MIN;   // the parser found no picture order count

}  // namespace

DecodeOrder::~DecodeOrder()
{
    av_parser_close(parser);
    avcodec_free_context(&parsing);
}

bool DecodeOrder::Needed(const AVFormatContext* input, const AVStream* stream)
{
    return input && input->iformat && input->iformat->name && std::strcmp(input->iformat->name, "avi") == 0 &&
           stream && stream->codecpar->video_delay > 0;
}

void DecodeOrder::Start(bool on, const AVCodecParameters& codec, bool afterSeek)
{
    active = on;
    first = 0;
    held = 0;
    leading = 0;
    flowing = false;
    codecId = codec.codec_id;
    seek = on && afterSeek ? Seek::AwaitingKey : Seek::None;
    // A parser counts from the key frame it starts at: a new one per seek.
    av_parser_close(parser);
    parser = nullptr;
    if (seek == Seek::AwaitingKey && codecId == AV_CODEC_ID_H264) {
        if (!parsing) {
            parsing = avcodec_alloc_context3(nullptr);
            if (parsing && avcodec_parameters_to_context(parsing, &codec) < 0)
                avcodec_free_context(&parsing);
        }
        parser = parsing ? av_parser_init(codecId) : nullptr;
        if (parser)
            parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    }
}

void DecodeOrder::Sent(const AVPacket& packet)
{
    if (!active)
        return;
    Push(packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts);
    if (seek != Seek::AwaitingKey && seek != Seek::AfterKey)
        return;
    if (parser)
        LeadingByOrder(packet);
    else if (codecId == AV_CODEC_ID_MPEG4)
        Leading(packet.data, packet.size);
    else
        seek = Seek::Counted;  // nothing after the key frame is known to be shown before it
}

void DecodeOrder::Withdraw()
{
    if (active && held > 0)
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
    // H.264 counts the pictures shown before the key frame until the first
    // picture comes out: meanwhile its place is known to be at least this.
    const bool known = seek == Seek::Counted || (seek == Seek::AfterKey && parser);
    if (!active || !known || held <= static_cast<size_t>(leading))
        return AV_NOPTS_VALUE;
    return stamps[(first + static_cast<size_t>(leading)) % kHeld];
}

// Counts the B-pictures after the key frame up to the next picture of
// another type; a packet may hold two pictures (DivX's packed B-frames).
void DecodeOrder::Leading(const uint8_t* data, int size)
{
    for (int i = 0; data && i + 4 < size && seek != Seek::Counted; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1 || data[i + 3] != kVopStartCode)
            continue;
        const int type = data[i + 4] >> 6;
        if (seek == Seek::AwaitingKey)
            seek = Seek::AfterKey;
        else if (type == kBVop)
            ++leading;
        else
            seek = Seek::Counted;
        i += 4;
    }
}

// Counts the pictures after the key frame whose order count is below the
// key frame's, until the first picture comes out: the decoder shows a
// picture only once it has every picture shown before it.
void DecodeOrder::LeadingByOrder(const AVPacket& packet)
{
    uint8_t* out = nullptr;
    int outSize = 0;
    parser->output_picture_number = kOrderUnknown;
    av_parser_parse2(parser, parsing, &out, &outSize, packet.data, packet.size, packet.pts, packet.dts, packet.pos);
    const int order = parser->output_picture_number;
    if (seek == Seek::AwaitingKey) {
        keyOrder = order;
        // Without the key frame's count none are known to be shown before it.
        seek = order == kOrderUnknown ? Seek::Counted : Seek::AfterKey;
    } else if (order != kOrderUnknown && order < keyOrder) {
        ++leading;
    }
}

int64_t DecodeOrder::Next()
{
    if (!active)
        return AV_NOPTS_VALUE;
    // The pictures passed over after a seek had the first stamps.
    for (; leading > 0 && held > 1; --leading)
        Pop();
    leading = 0;
    seek = Seek::None;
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
