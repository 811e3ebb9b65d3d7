#include "video/DecodeOrder.h"

#include <cstring>

namespace {

constexpr uint8_t kVopStartCode = 0xB6;  // 00 00 01 B6 starts an MPEG-4 Part 2 picture
constexpr int kBVop = 2;                 // vop_coding_type of a B-picture

}  // namespace

bool DecodeOrder::Needed(const AVFormatContext* input, const AVStream* stream)
{
    return input && input->iformat && input->iformat->name && std::strcmp(input->iformat->name, "avi") == 0 &&
           stream && stream->codecpar->video_delay > 0;
}

void DecodeOrder::Start(bool on, AVCodecID codec, bool afterSeek)
{
    active = on;
    first = 0;
    held = 0;
    leading = 0;
    landingTold = false;
    reorderedKey = codec == AV_CODEC_ID_MPEG4;
    seek = on && afterSeek ? Seek::AwaitingKey : Seek::None;
}

void DecodeOrder::Sent(const AVPacket& packet)
{
    if (!active)
        return;
    Push(packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts);
    if (seek == Seek::AwaitingKey && !reorderedKey)
        seek = Seek::Counted;  // nothing after the key frame is shown before it
    else if (seek == Seek::AwaitingKey || seek == Seek::AfterKey)
        Leading(packet.data, packet.size);
}

void DecodeOrder::Withdraw()
{
    if (active && held > 0)
        --held;
}

int64_t DecodeOrder::Landing()
{
    if (!active || seek != Seek::Counted || landingTold || held <= static_cast<size_t>(leading))
        return AV_NOPTS_VALUE;
    landingTold = true;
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

int64_t DecodeOrder::Next()
{
    if (!active)
        return AV_NOPTS_VALUE;
    // The pictures passed over after a seek had the first stamps.
    for (; leading > 0 && held > 1; --leading)
        Pop();
    leading = 0;
    seek = Seek::None;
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
