#include "video/ClipTiming.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr double kRateTolerance = 0.10;   // rates further apart than this disagree
constexpr int kProbePackets = 60;         // video packets whose time stamps are looked at
constexpr double kHighestLabel = 210.0;   // a stated rate above this is a clock's
constexpr double kCommonRateTolerance = 0.001;
constexpr int kOrderProbePackets = 16;    // enough to see a codec reorder, where only that is asked

bool UsableRate(AVRational r) { return r.num > 0 && r.den > 0; }

bool Disagree(double a, double b) { return a <= 0 || b <= 0 || std::abs(a / b - 1.0) > kRateTolerance; }

// Fills the mean step and how even the steps are, from stamps in the order
// the pictures follow each other.
void SurveySteps(const std::vector<int64_t>& stamps, StampSurvey& survey, AVRational timeBase)
{
    const size_t n = stamps.size();
    if (n < 5)
        return;
    // A line fitted to them: pull-down and jitter move single stamps, not
    // the line, wherever the stamps looked at end.
    const double middle = (n - 1) / 2.0;
    double meanStamp = 0.0;
    for (int64_t t : stamps)
        meanStamp += static_cast<double>(t - stamps[0]) / n;
    double covariance = 0.0, variance = 0.0;
    for (size_t i = 0; i < n; ++i) {
        covariance += (i - middle) * (static_cast<double>(stamps[i] - stamps[0]) - meanStamp);
        variance += (i - middle) * (i - middle);
    }
    const double step = covariance / variance;
    if (!(step > 0))
        return;
    int64_t least = INT64_MAX, most = INT64_MIN;
    bool even = true;
    for (size_t i = 1; i < n; ++i) {
        const int64_t s = stamps[i] - stamps[i - 1];
        least = std::min(least, s);
        most = std::max(most, s);
        even = even && std::abs(s - step) <= step / 2;
    }
    survey.mean = step * av_q2d(timeBase);
    survey.even = even;
    survey.varies = most - least > 1;
}

// FFmpeg found no rate in the stream's time stamps and states its clock's
// (above any frame rate) instead.
bool ClockOnly(const StatedTiming& s)
{
    const AVRational r = s.real;
    return !UsableRate(r) || (av_cmp_q(r, av_inv_q(s.timeBase)) == 0 && av_q2d(r) > kHighestLabel);
}

// Stamps that step evenly about a line, not all by one step.
bool Jitters(const StampSurvey& s) { return s.even && s.varies; }

// A rate measured from time stamps: the common rate (n, or n x 1000/1001,
// frames a second) it is within a thousandth of, else as measured.
AVRational CommonRate(double fps)
{
    const AVRational whole{static_cast<int>(std::lround(fps)), 1};
    const AVRational ntsc{static_cast<int>(std::lround(fps * 1.001)) * 1000, 1001};
    const double wholeError = std::abs(av_q2d(whole) / fps - 1.0), ntscError = std::abs(av_q2d(ntsc) / fps - 1.0);
    const AVRational nearest = wholeError <= ntscError ? whole : ntsc;
    if (UsableRate(nearest) && std::min(wholeError, ntscError) < kCommonRateTolerance)
        return nearest;
    return av_d2q(fps, 1001000);
}

// The container counts a frame for every frame time of its rate over the
// stream's length (AVI's empty index entries stand for a repeated picture):
// the gaps between the pictures are repeats, and filled at that rate the
// clip keeps its length.
bool DeclaredFramesFit(const StatedTiming& s, AVRational rate)
{
    if (s.frames <= 1 || s.duration == AV_NOPTS_VALUE || s.duration <= 0)
        return false;
    const int64_t frames = av_rescale_q_rnd(s.duration, s.timeBase, av_inv_q(rate), AV_ROUND_NEAR_INF);
    return std::abs(frames - s.frames) <= 1;
}

// An AVI copied from a container with time stamps of its own (ffmpeg -c
// copy from MP4 or Matroska) keeps a time base finer than its pictures and
// writes an empty index entry for every tick between them: its header then
// states k times the frames at k times the rate.  k when every picture's
// index entry lies k ticks after the one before and the stated frame count
// is k per picture; 1 otherwise (a native AVI's empty entries stand for
// frames its capture dropped, here and there).
int64_t TicksPerPicture(const StatedTiming& s)
{
    if (!s.avi || s.indexEntries < 2 || s.frames <= 0)
        return 1;
    const int64_t step = s.indexStep;
    if (step < 2 || std::abs(s.frames - s.indexEntries * step) > step)
        return 1;
    return step;
}

}  // namespace

StatedTiming StatedTiming::Of(const AVFormatContext* input, const AVStream* stream)
{
    StatedTiming s;
    s.guessed = av_guess_frame_rate(const_cast<AVFormatContext*>(input), const_cast<AVStream*>(stream), nullptr);
    s.average = stream->avg_frame_rate;
    s.real = stream->r_frame_rate;
    s.timeBase = stream->time_base;
    s.frames = std::max<int64_t>(0, stream->nb_frames);
    s.duration = stream->duration;
    s.fileDuration = input->duration;
    s.startTime = stream->start_time;
    s.onlyStream = input->nb_streams == 1;
    s.restarts = input->iformat && (input->iformat->flags & AVFMT_TS_DISCONT);
    s.avi = input->iformat && input->iformat->name && std::strcmp(input->iformat->name, "avi") == 0;
    s.reorder = stream->codecpar->video_delay;
    // An MP4 cut by stream copy keeps the pictures from the key frame before
    // the cut; its edit list hides them, and FFmpeg marks them in the index.
    AVStream* indexed = const_cast<AVStream*>(stream);
    const int entries = avformat_index_get_entries_count(indexed);
    for (int i = 0; i < entries; ++i)
        if (avformat_index_get_entry(indexed, i)->flags & AVINDEX_DISCARD_FRAME)
            ++s.hidden;
    if (s.avi) {
        s.indexEntries = avformat_index_get_entries_count(indexed);
        if (s.indexEntries >= 2) {
            s.indexStep = avformat_index_get_entry(indexed, 1)->timestamp - avformat_index_get_entry(indexed, 0)->timestamp;
            for (int i = 2; i < s.indexEntries && s.indexStep != 0; ++i)
                if (avformat_index_get_entry(indexed, i)->timestamp -
                        avformat_index_get_entry(indexed, i - 1)->timestamp !=
                    s.indexStep)
                    s.indexStep = 0;
        }
    }
    return s;
}

ClipTiming ChooseTiming(const StatedTiming& stated, const StampLook& look)
{
    // The rate of the video stream itself (never another stream's), kept
    // exact: frames are delivered at it and the export is written with it.
    ClipTiming chosen;
    FrameIndex::Timing& timing = chosen.timing;
    AVRational& rate = timing.rate;
    const AVRational timeBase = stated.timeBase;
    timing.timeBase = timeBase;
    rate = stated.guessed;
    if (!UsableRate(rate))
        rate = stated.average;
    if (!UsableRate(rate))
        rate = stated.real;
    if (!UsableRate(rate))
        rate = AVRational{25, 1};
    int64_t& declaredFrames = chosen.declaredFrames;
    declaredFrames = stated.frames;
    const int64_t ticks = TicksPerPicture(stated);
    if (ticks > 1) {
        // The rate and the count are those of the pictures.
        rate = av_mul_q(av_inv_q(timeBase), AVRational{1, static_cast<int>(std::min<int64_t>(ticks, INT32_MAX))});
        declaredFrames /= ticks;
    }
    // A variable-rate stream (phone clips) whose label does not fit its
    // frames: delivered at the label, its frames would be repeated (or
    // dropped).  It is read one picture per decoded frame instead, at its
    // average rate, or at its typical frame spacing when its frames are
    // further apart than the label says and the average does not tell.
    // (Frames closer than the label, as field-coded streams show, are not
    // taken for a lower label; nor are gaps the container itself counts as
    // frames.)
    bool& everyFrame = timing.everyFrame;
    const AVRational average = stated.average;
    if (ticks > 1) {
        // Read by the time stamps, which step by whole pictures.
    } else if (UsableRate(average) && Disagree(av_q2d(rate), av_q2d(average))) {
        everyFrame = true;
        rate = average;
        // Where some pictures carry no stamp (MPEG-PS film with pull-down),
        // the average is taken over the stamped ones and can be far off;
        // stamps that step evenly tell the pictures' rate by their line.
        const StampSurvey steps = look(kProbePackets);
        if (steps.unstamped && steps.even && steps.mean > 0 && Disagree(av_q2d(average), 1.0 / steps.mean))
            rate = CommonRate(1.0 / steps.mean);
    } else if (ClockOnly(stated) && UsableRate(average) && Jitters(look(kProbePackets))) {
        // Stamps that jitter about a steady rate on a clock that states
        // none: rounded to frames, some would share a frame and others skip
        // one.  Every picture has a frame time of its own: one per frame.
        everyFrame = true;
        rate = average;
    } else if (!DeclaredFramesFit(stated, rate)) {
        // Where the steps are even (pull-down alternates long and short
        // ones: film on DVD), the mean step is the pictures' rate.
        const StampSurvey steps = look(kProbePackets);
        const double interval = steps.even ? steps.mean : steps.typical;
        if (interval > 0 && 1.0 / interval < av_q2d(rate) && Disagree(av_q2d(rate), 1.0 / interval)) {
            everyFrame = true;
            if (UsableRate(average) && !Disagree(av_q2d(average), 1.0 / interval))
                rate = average;
            else
                rate = steps.even ? CommonRate(1.0 / interval) : av_d2q(1.0 / interval, 1001000);
        }
    }
    // Formats whose time stamps may restart (MPEG-TS): no gap there is filled.
    timing.restarts = stated.restarts;
    timing.origin = stated.startTime != AV_NOPTS_VALUE ? stated.startTime : 0;
    // Packets stamped in decoding order: where the container keeps no
    // presentation times (AVI), or where it gives each packet its decoding
    // time as presentation time (raw H.264 with B-frames copied into MP4).
    chosen.inDecodeOrder = stated.reorder > 0 && (stated.avi || look(kOrderProbePackets).decodingTimes);
    int64_t duration = stated.duration;
    if (duration == AV_NOPTS_VALUE && stated.fileDuration != AV_NOPTS_VALUE)
        duration = av_rescale_q(stated.fileDuration, AV_TIME_BASE_Q, timeBase);
    chosen.durationFrames = duration == AV_NOPTS_VALUE || duration < 0
                                ? 0
                                : av_rescale_q_rnd(duration, timeBase, av_inv_q(rate), AV_ROUND_NEAR_INF);
    // Up to where a forward jump in the time stamps is a pause (the picture
    // before stays on screen): the frames the stated duration covers and a
    // margin.  A stamp beyond is damage: the count goes on after the picture
    // before, filling nothing.
    // Where no length is stated (Matroska written live), the frames up to
    // the video's last stamp at the file's end stand for it.
    int64_t coveredFrames = chosen.durationFrames;
    if (coveredFrames == 0 && stated.lastStamp != AV_NOPTS_VALUE)
        coveredFrames = std::max<int64_t>(0, timing.SlotOf(stated.lastStamp) + 1);
    if (coveredFrames > 0)
        timing.pauseLimit = coveredFrames + LengthMargin(rate, coveredFrames);
    // The length the source states for the video: its frame count (less the
    // packets an edit list hides), else its own duration, else the file's
    // when nothing else (audio) is in it.  Durations do not say where time
    // stamps may restart.
    chosen.statedFrames = std::max<int64_t>(0, declaredFrames - stated.hidden);
    if (chosen.statedFrames == 0 && !timing.restarts && (stated.duration != AV_NOPTS_VALUE || stated.onlyStream))
        chosen.statedFrames = chosen.durationFrames;
    return chosen;
}

StampSurvey SurveyStamps(const char* path, int stream, AVRational timeBase, int reorder, AVIOInterruptCB interrupt,
                         int limit)
{
    StampSurvey survey;
    AVFormatContext* probe = avformat_alloc_context();
    if (!probe) {
        survey.error = AVERROR(ENOMEM);
        return survey;
    }
    probe->interrupt_callback = interrupt;
    // The reader has opened the file: one that cannot be opened again now
    // is not looked at.
    int rc = avformat_open_input(&probe, path, nullptr, nullptr);
    if (rc < 0) {
        survey.error = rc;
        return survey;
    }
    rc = avformat_find_stream_info(probe, nullptr);
    if (rc < 0) {
        avformat_close_input(&probe);
        survey.error = rc;
        return survey;
    }
    std::vector<int64_t> stamps;
    std::vector<int64_t> decodingStamps;
    int packets = 0;
    int sameTimes = 0;
    AVPacket* pkt = av_packet_alloc();
    rc = pkt ? 0 : AVERROR(ENOMEM);
    for (int reads = 0; pkt && packets < limit && reads < 20 * limit; ++reads) {
        rc = av_read_frame(probe, pkt);
        if (rc < 0)
            break;
        if (pkt->stream_index == stream && stream < static_cast<int>(probe->nb_streams) &&
            av_cmp_q(probe->streams[stream]->time_base, timeBase) == 0) {
            ++packets;
            if (pkt->dts != AV_NOPTS_VALUE)
                decodingStamps.push_back(pkt->dts);
            if (pkt->pts != AV_NOPTS_VALUE) {
                stamps.push_back(pkt->pts);
                if (pkt->pts == pkt->dts)
                    ++sameTimes;
            }
        }
        av_packet_unref(pkt);
    }
    // The demuxer ends at damage as at the end of the file; a failing source
    // (a read error of the system, a cancel) leaves its code in the input.
    if (!pkt || rc == AVERROR_EXIT)
        survey.error = rc;
    else if (rc < 0 && probe->pb && probe->pb->error < 0)
        survey.error = probe->pb->error;
    av_packet_free(&pkt);
    avformat_close_input(&probe);
    if (survey.error != 0)
        return survey;
    survey.decodingTimes = packets >= 2 && sameTimes == packets;
    survey.unstamped = static_cast<int>(stamps.size()) < packets;
    std::sort(stamps.begin(), stamps.end());
    // Decoding times follow the pictures in the order they come; sorted
    // presentation times do, but for the last few, whose pictures shown
    // between them may not have been read.
    if (static_cast<int>(decodingStamps.size()) == packets)
        SurveySteps(decodingStamps, survey, timeBase);
    else if (static_cast<int>(stamps.size()) > reorder)
        SurveySteps(std::vector<int64_t>(stamps.begin(), stamps.end() - reorder), survey, timeBase);
    std::vector<int64_t> steps;
    for (size_t i = 1; i < stamps.size(); ++i)
        if (stamps[i] > stamps[i - 1])
            steps.push_back(stamps[i] - stamps[i - 1]);
    if (steps.size() >= 4) {
        std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
        survey.typical = static_cast<double>(steps[steps.size() / 2]) * av_q2d(timeBase);
    }
    return survey;
}
