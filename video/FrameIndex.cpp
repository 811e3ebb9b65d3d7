#include "video/FrameIndex.h"

#include <sys/stat.h>

#include <algorithm>

namespace {

constexpr int kMaxLeading = 16;           // pictures before a key frame sought by its byte position
constexpr size_t kKeyFramesReserved = 4096;
constexpr int64_t kKeyFrameSpacing = 12;  // frames at least between key frames kept (all-intra streams)

}  // namespace

int64_t LengthMargin(AVRational rate, int64_t frames)
{
    return std::max<int64_t>(av_rescale(1, rate.num, rate.den), frames / 50);
}

int64_t FrameIndex::Timing::SlotOf(int64_t pts) const
{
    return av_rescale_q_rnd(pts - origin, timeBase, av_inv_q(rate),
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

void FrameIndex::Count::FromStart()
{
    started = false;
    lastPts = AV_NOPTS_VALUE;
    shift = 0;
    awaiting = false;
    leading = 0;
}

void FrameIndex::Count::FromKeyFrame(const KeyFrame& k)
{
    FromStart();
    awaiting = true;
    key = k;
}

bool FrameIndex::Count::Discontinuity(int64_t slot) const
{
    // Backwards by any amount where the format may restart its time stamps,
    // else by more than about a second.  Forwards, any gap where time stamps
    // may restart; else a gap beyond about a second that lands past the
    // stream's stated length (or where it states none) is not a pause of
    // the picture.
    const int64_t second = std::max<int64_t>(1, av_rescale(1, timing->rate.num, timing->rate.den));
    if (timing->restarts)
        return slot >= lastEnd + 1 || slot < lastSlot;
    const bool pause = timing->pauseLimit > 0 && slot <= timing->pauseLimit;
    return (slot >= lastEnd + second && !pause) || slot < lastSlot - second;
}

FrameIndex::Picture FrameIndex::Count::Next(int64_t pts, int64_t duration)
{
    Picture p;
    p.pts = pts;
    if (awaiting && pts != key.pts) {
        const bool missed = pts == AV_NOPTS_VALUE || (timing->restarts ? ++leading > kMaxLeading : pts > key.pts);
        p.seen = missed ? Picture::Missed : Picture::Passed;
        return p;
    }
    p.first = !started;
    int64_t slot;
    if (awaiting) {
        // The key frame sought: its number and shift are the ones a count
        // from the start gave it.
        slot = key.slot;
        shift = key.shift;
        lastPts = pts;
        awaiting = false;
        if (timing->everyFrame)
            pts = AV_NOPTS_VALUE;  // counted on, like the frames after it
    } else if (timing->everyFrame && started) {
        slot = lastSlot + 1;  // one picture per decoded frame
        pts = AV_NOPTS_VALUE;
    } else if (pts == AV_NOPTS_VALUE ||
               (lastPts != AV_NOPTS_VALUE && pts <= lastPts && !Discontinuity(timing->SlotOf(pts) + shift))) {
        // Without a usable time stamp a picture follows the one before.
        slot = started ? lastSlot + 1 : 0;
        pts = AV_NOPTS_VALUE;
    } else {
        slot = timing->SlotOf(pts) + shift;
        if (started && Discontinuity(slot)) {
            // The time stamps jumped (joined recordings, camcorder files):
            // go on right after the picture before, filling nothing.
            shift += lastEnd - slot;
            slot = lastEnd;
            p.jumped = true;
        }
        lastPts = pts;
    }
    p.timed = pts != AV_NOPTS_VALUE && slot == timing->SlotOf(pts) + shift;
    int64_t end = slot + 1;
    if (pts != AV_NOPTS_VALUE && duration > 0)
        end = std::max(end, timing->SlotOf(pts + duration) + shift);
    started = true;
    lastSlot = slot;
    lastEnd = end;
    p.slot = slot;
    p.shift = shift;
    return p;
}

FrameIndex::FrameIndex()
{
    keyFrames.reserve(kKeyFramesReserved);
}

void FrameIndex::Use(const FileIdentity& source, const Timing& timing)
{
    if (!source.Same(file)) {
        keyFrames.clear();
        counted = -1;
        ended = false;
        jumped = false;
    }
    file = source;
    currentTiming = timing;
}

const FrameIndex::KeyFrame* FrameIndex::Before(int64_t frame) const
{
    const auto after = std::upper_bound(keyFrames.begin(), keyFrames.end(), frame,
                                        [](int64_t f, const KeyFrame& k) { return f < k.slot; });
    return after == keyFrames.begin() ? nullptr : &*(after - 1);
}

void FrameIndex::Note(const Picture& p, bool keyFrame, int64_t pos)
{
    if (!KeepsKeyFrames())
        return;
    counted = std::max(counted, p.slot);
    // Where every frame is a key frame only some are kept; but the first of
    // a recording after a jump in the time stamps always is.
    if (keyFrame && p.pts != AV_NOPTS_VALUE && (currentTiming.everyFrame || p.timed) &&
        (keyFrames.empty() || p.slot >= keyFrames.back().slot + kKeyFrameSpacing || p.jumped))
        keyFrames.push_back({p.pts, pos, p.slot, p.shift});
}

void FrameIndex::SeekTo(AVFormatContext* input, int stream, const KeyFrame& key) const
{
    const bool byPosition = currentTiming.restarts && key.pos >= 0 && input->iformat &&
                            !(input->iformat->flags & AVFMT_NO_BYTE_SEEK);
    if (byPosition)
        av_seek_frame(input, stream, key.pos, AVSEEK_FLAG_BYTE);
    else
        av_seek_frame(input, stream, key.pts, AVSEEK_FLAG_BACKWARD);
}

void FrameIndex::SeekToStart(AVFormatContext* input, int stream) const
{
    if (av_seek_frame(input, stream, currentTiming.origin, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(input, stream, currentTiming.origin, 0);
}

FrameIndex::Scan::Scan(FrameIndex& index, int stream, int64_t target, const AVCodecParameters* reordered)
    : index(index), count(index.currentTiming), stream(stream), target(target), reordered(reordered != nullptr)
{
    if (reordered)
        leading.Open(*reordered);
}

void FrameIndex::Scan::Start(AVFormatContext* input, bool atStart)
{
    if (const KeyFrame* last = index.Last()) {
        index.SeekTo(input, stream, *last);
        count.FromKeyFrame(*last);
        return;
    }
    if (!atStart)
        index.SeekToStart(input, stream);
    count.FromStart();
}

bool FrameIndex::Scan::Add(const AVPacket& packet)
{
    if (done)
        return false;
    if (packet.flags & AV_PKT_FLAG_DISCARD)
        return true;  // decoded for the pictures after it, but never shown
    const int64_t dts = DecodeOrder::StampOf(packet);
    if (dts != AV_NOPTS_VALUE && lastDts != AV_NOPTS_VALUE && dts < lastDts) {
        PlaceKeyFrame();
        if (!Flush(0))
            return false;
    }
    if (dts != AV_NOPTS_VALUE)
        lastDts = dts;
    const bool key = (packet.flags & AV_PKT_FLAG_KEY) != 0;
    // Held in display order, as the decoder would give them.
    const Held picture{reordered || packet.pts == AV_NOPTS_VALUE ? dts : packet.pts, packet.duration, packet.pos, key};
    if (reordered) {
        if (key) {
            PlaceKeyFrame();  // the next key frame ends the count of the one before
            leading.AtKey();
            keyStamp = picture.pts;
            afterKey = 0;
        } else {
            ++afterKey;
        }
        leading.Add(packet);
    }
    size_t at = holding;
    for (; at > 0 && held[at - 1].pts > picture.pts; --at)
        held[at] = held[at - 1];
    held[at] = picture;
    ++holding;
    // Placed at the latest before it leaves the pictures held: no decoder
    // holds back more pictures than are held here.
    if (keyStamp != AV_NOPTS_VALUE && (leading.Final() || afterKey >= kReorder))
        PlaceKeyFrame();
    return Flush(kReorder);
}

void FrameIndex::Scan::PlaceKeyFrame()
{
    if (keyStamp == AV_NOPTS_VALUE)
        return;
    size_t at = 0;
    while (at < holding && !(held[at].key && held[at].pts == keyStamp))
        ++at;
    const size_t shown = at < holding ? std::min(static_cast<size_t>(leading.Count()), holding - 1 - at) : 0;
    // The key frame changes place with the pictures shown before it; the
    // stamps stay in order, so it takes the stamp of the last of them.
    if (shown > 0) {
        const Held keyFrame = held[at];
        for (size_t i = at; i < at + shown; ++i) {
            const int64_t stamp = held[i].pts;
            held[i] = held[i + 1];
            held[i].pts = stamp;
        }
        const int64_t stamp = held[at + shown].pts;
        held[at + shown] = keyFrame;
        held[at + shown].pts = stamp;
    }
    keyStamp = AV_NOPTS_VALUE;
    leading.Stop();
}

bool FrameIndex::Scan::Flush(size_t keep)
{
    while (holding > keep) {
        const Held h = held[0];
        std::copy(held.begin() + 1, held.begin() + static_cast<long>(holding), held.begin());
        --holding;
        const Picture p = count.Next(h.pts, h.duration);
        if (p.seen == Picture::Missed) {
            missed = true;
            done = true;
            return false;
        }
        if (p.seen == Picture::Passed)
            continue;
        if (p.jumped)
            index.NoteJump();
        index.Note(p, h.key, h.pos);
        if (p.slot >= target) {
            done = true;
            return false;
        }
    }
    return true;
}

void FrameIndex::Scan::End()
{
    PlaceKeyFrame();
    if (!done && Flush(0))
        index.NoteEnd();
}
