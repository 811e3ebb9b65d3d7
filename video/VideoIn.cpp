#include "video/VideoIn.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "log/LogLine.h"
#include "log/LogQueue.h"
#include "video/BgrPicture.h"

namespace {

constexpr int kSeekThreshold = 50;       // start frames up to this are reached by decoding from the start
constexpr int kMaxReadErrors = 100;      // consecutive failed reads that end the stream
constexpr int kMaxDecodeErrors = 100;    // failed packets, with no frame at all, that end the stream
constexpr int kStartWaits = 100;         // 10 ms waits for a started run
constexpr unsigned long kRetryMicroseconds = 1000;
constexpr int kPipePollMs = 10;          // a FIFO without data is looked at again after this
constexpr int kPipeBufferBytes = 32768;

constexpr double kRateTolerance = 0.10;   // rates further apart than this disagree
constexpr int kProbePackets = 60;         // video packets whose time stamps are looked at
constexpr double kHighestLabel = 210.0;   // a stated rate above this is a clock's
constexpr double kCommonRateTolerance = 0.001;
constexpr int kOrderProbePackets = 16;    // enough to see a codec reorder, where only that is asked

bool UsableRate(AVRational r) { return r.num > 0 && r.den > 0; }

bool Disagree(double a, double b) { return a <= 0 || b <= 0 || std::abs(a / b - 1.0) > kRateTolerance; }

// What the time stamps of the first video packets show.
struct StampSurvey {
    double typical = 0.0;        // median step between them in display order, in seconds; 0 when not known
    double mean = 0.0;           // their mean step (a line fitted to them), in seconds; 0 when not known
    bool even = false;           // every step within half the mean of it: no gap, no two pictures in one step
    bool varies = false;         // steps that differ by more than a tick
    bool decodingTimes = false;  // every packet's presentation time is its decoding time
    bool unstamped = false;      // some packets carry no presentation time
};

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

// Of up to `limit` packets, read through a context of its own, so the
// reader's input is not moved.
// `reorder`: pictures the codec may give out later than their packets come.
StampSurvey SurveyStamps(const char* path, int stream, AVRational timeBase, int reorder, AVIOInterruptCB interrupt,
                         int limit)
{
    StampSurvey survey;
    AVFormatContext* probe = avformat_alloc_context();
    if (!probe)
        return survey;
    probe->interrupt_callback = interrupt;
    if (avformat_open_input(&probe, path, nullptr, nullptr) != 0)
        return survey;
    std::vector<int64_t> stamps;
    std::vector<int64_t> decodingStamps;
    int packets = 0;
    int sameTimes = 0;
    AVPacket* pkt = av_packet_alloc();
    for (int reads = 0; pkt && packets < limit && reads < 20 * limit; ++reads) {
        if (av_read_frame(probe, pkt) < 0)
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
    av_packet_free(&pkt);
    avformat_close_input(&probe);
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

// FFmpeg found no rate in the stream's time stamps and states its clock's
// (above any frame rate) instead.
bool ClockOnly(const AVStream* stream)
{
    const AVRational r = stream->r_frame_rate;
    return !UsableRate(r) || (av_cmp_q(r, av_inv_q(stream->time_base)) == 0 && av_q2d(r) > kHighestLabel);
}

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
bool DeclaredFramesFit(const AVStream* stream, AVRational rate)
{
    if (stream->nb_frames <= 1 || stream->duration == AV_NOPTS_VALUE || stream->duration <= 0)
        return false;
    const int64_t frames = av_rescale_q_rnd(stream->duration, stream->time_base, av_inv_q(rate), AV_ROUND_NEAR_INF);
    return std::abs(frames - stream->nb_frames) <= 1;
}

// An AVI copied from a container with time stamps of its own (ffmpeg -c
// copy from MP4 or Matroska) keeps a time base finer than its pictures and
// writes an empty index entry for every tick between them: its header then
// states k times the frames at k times the rate.  k when every picture's
// index entry lies k ticks after the one before and the stated frame count
// is k per picture; 1 otherwise (a native AVI's empty entries stand for
// frames its capture dropped, here and there).
int64_t TicksPerPicture(const AVFormatContext* input, AVStream* stream)
{
    if (!DecodeOrder::WithoutPresentationTimes(input))  // not an AVI
        return 1;
    const int entries = avformat_index_get_entries_count(stream);
    if (entries < 2 || stream->nb_frames <= 0)
        return 1;
    const int64_t step = avformat_index_get_entry(stream, 1)->timestamp - avformat_index_get_entry(stream, 0)->timestamp;
    if (step < 2 || std::abs(stream->nb_frames - entries * step) > step)
        return 1;
    for (int i = 2; i < entries; ++i)
        if (avformat_index_get_entry(stream, i)->timestamp - avformat_index_get_entry(stream, i - 1)->timestamp != step)
            return 1;
    return step;
}

// The stream's duration, else the file's, in frames at the rate; 0 when
// neither is known.
int64_t DurationFrames(const AVFormatContext* input, const AVStream* stream, AVRational rate)
{
    int64_t duration = stream->duration;
    if (duration == AV_NOPTS_VALUE && input->duration != AV_NOPTS_VALUE)
        duration = av_rescale_q(input->duration, AV_TIME_BASE_Q, stream->time_base);
    return duration == AV_NOPTS_VALUE || duration < 0
               ? 0
               : av_rescale_q_rnd(duration, stream->time_base, av_inv_q(rate), AV_ROUND_NEAR_INF);
}

// Up to where a forward jump in the time stamps is a pause: the frames the
// stated duration covers and a margin.  A stamp beyond is damage: the count
// goes on after the picture before, filling nothing.  0 without a duration.
int64_t PauseLimit(int64_t durationFrames, AVRational rate)
{
    return durationFrames > 0 ? durationFrames + LengthMargin(rate, durationFrames) : 0;
}

// Packets an edit list hides (an MP4 cut by stream copy keeps the pictures
// from the key frame before the cut): counted in the frame count the
// container states, never shown.
int64_t HiddenPackets(AVStream* stream)
{
    int64_t hidden = 0;
    const int entries = avformat_index_get_entries_count(stream);
    for (int i = 0; i < entries; ++i)
        if (avformat_index_get_entry(stream, i)->flags & AVINDEX_DISCARD_FRAME)
            ++hidden;
    return hidden;
}

// The deprecated full-range ("J") formats as their plain form with the range
// made explicit, so the conversion treats them like any full-range frame.
AVPixelFormat PlainFormat(AVPixelFormat format, bool* fullRange)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: *fullRange = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: *fullRange = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: *fullRange = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: *fullRange = true; return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: *fullRange = true; return AV_PIX_FMT_YUV411P;
    default: return format;
    }
}

void PrintLine(const char* text)
{
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

// Delivery state of one run.  Output slot k is the picture on screen at
// time origin + k / rate: the decoded frame last seen is held until the next
// one shows how many slots it covers, so gaps repeat a frame and frames
// closer together than the rate are dropped.
struct VideoIn::Run {
    explicit Run(const FrameIndex::Timing& timing) : count(timing) {}
    AVFrame* frame = nullptr;  // decoder output
    AVFrame* held = nullptr;   // the last decoded frame, the last the count numbered
    FrameIndex::Count count;
    DecodeOrder order;         // stamps where the container keeps no presentation times
    int64_t next = 0;          // next output slot
    bool untouched = true;     // the input is where the open left it
    bool seeked = false;       // the run started with a seek
    bool reseek = false;       // the seek landed after the start frame
    bool counting = true;      // slots are those a run from the start gives
    bool fromStart = false;    // the key frame sought did not show: decode from the start instead
    bool landing = false;      // a seek by time, until its first video packet
    bool reportedError = false;
    int failedPackets = 0;
    int64_t errorAt = -1;      // frame of the first damaged packet
    bool atEnd = false;        // the run read to the end of the input
    bool stopped = false;      // stopped before it delivered all it read
    int64_t decoded = 0;
    int64_t heldOrdinal = 0;   // the held frame's place among those decoded
    bool delivered = false;
};

VideoIn::VideoIn() = default;

VideoIn::~VideoIn()
{
    Close();
    sws_freeContext(converter);
}

void VideoIn::Release()
{
    av_packet_free(&packet);
    avcodec_free_context(&decoderContext);
    avformat_close_input(&formatContext);
    codecParameters = nullptr;
    decoder = nullptr;
    if (pipeIo) {
        av_freep(&pipeIo->buffer);
        avio_context_free(&pipeIo);
    }
    if (pipeFd >= 0) {
        ::close(pipeFd);
        pipeFd = -1;
    }
}

int VideoIn::Interrupted(void* opaque)
{
    auto* self = static_cast<VideoIn*>(opaque);
    if (QThread::currentThread() == self && !self->running)
        return 1;  // the run is being stopped
    return self->cancel && self->cancel() ? 1 : 0;
}

int VideoIn::ReadPipe(void* opaque, uint8_t* buffer, int size)
{
    auto* self = static_cast<VideoIn*>(opaque);
    for (;;) {
        if (Interrupted(self))
            return AVERROR_EXIT;
        // Read only once there is data or the writer has gone: before any
        // writer has come, a read would report the end at once.
        pollfd ready{self->pipeFd, POLLIN, 0};
        const int events = ::poll(&ready, 1, kPipePollMs);
        if (events < 0 && errno != EINTR)
            return AVERROR(errno);
        if (events <= 0)
            continue;
        const ssize_t n = ::read(self->pipeFd, buffer, static_cast<size_t>(size));
        if (n > 0)
            return static_cast<int>(n);
        if (n == 0)
            return AVERROR_EOF;
        if (errno != EAGAIN && errno != EINTR)
            return AVERROR(errno);
    }
}

// The format context on `path`, with the interrupt callback; a FIFO through
// the non-blocking reader above.  FFmpeg's or an errno code on failure.
int VideoIn::OpenInput()
{
    formatContext = avformat_alloc_context();
    if (!formatContext)
        return AVERROR(ENOMEM);
    formatContext->interrupt_callback = AVIOInterruptCB{&VideoIn::Interrupted, this};
    struct stat status {};
    if (::stat(path, &status) == 0 && S_ISFIFO(status.st_mode)) {
        // FFmpeg's own file reading would block in open(2) until a writer
        // comes and in read(2) while it writes nothing, deaf to any stop.
        pipeFd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (pipeFd < 0)
            return AVERROR(errno);
        auto* buffer = static_cast<unsigned char*>(av_malloc(kPipeBufferBytes));
        pipeIo = buffer ? avio_alloc_context(buffer, kPipeBufferBytes, 0, this, &VideoIn::ReadPipe, nullptr, nullptr)
                        : nullptr;
        if (!pipeIo) {
            av_free(buffer);
            return AVERROR(ENOMEM);
        }
        pipeIo->seekable = 0;
        formatContext->pb = pipeIo;
    }
    return avformat_open_input(&formatContext, path, nullptr, nullptr);
}

// Ends a failed open: one line in the log naming the file and why (not when
// the open was cancelled, nor without a path), and the context released.
int VideoIn::Failed(const char* detail, int rc)
{
    if (logFailure && rc != AVERROR_EXIT && !(cancel && cancel()) && *path) {
        const std::string reason = std::string(" (") + detail + ")";
        LogFromThread(3, LogLine("Cannot read video ", BaseName(pathCopy), reason).c_str());
    }
    Release();
    return -1;
}

int VideoIn::Open(const char* p, FrameRing* r, FrameInfo* info)
{
    if (opened || formatContext)
        Close();
    ring = r;
    startFrame = 0;
    ring->runFlag = &running;
    av_log_set_level(AV_LOG_VERBOSE);

    std::string copy(p ? p : "");
    pathCopy.swap(copy);
    path = pathCopy.c_str();
    // Looked at before the open, so that a file put in its place meanwhile
    // is not taken for the one looked at.
    const FrameIndex::FileIdentity file = FrameIndex::FileIdentity::Of(path);
    const int rc = OpenInput();
    if (rc != 0) {
        std::printf("Couldn't open input stream, file=%s\n", path);
        std::fflush(stdout);
        char reason[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(rc, reason, sizeof reason);
        return Failed(reason, rc);
    }
    const int found = avformat_find_stream_info(formatContext, nullptr);
    if (found < 0) {
        PrintLine("Couldn't find stream information.");
        return Failed("no stream information", found);
    }
    // A picture attached to the file (a cover, an image attachment) is not
    // its video, though FFmpeg lists it as a video stream.
    videoStream = -1;
    for (unsigned i = 0; i < formatContext->nb_streams; ++i) {
        const AVStream* candidate = formatContext->streams[i];
        if (candidate->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(candidate->disposition & AV_DISPOSITION_ATTACHED_PIC))
            videoStream = static_cast<int32_t>(i);
    }
    if (videoStream < 0) {
        PrintLine("Didn't find a Queue stream.");
        return Failed("no video stream");
    }
    AVStream* stream = formatContext->streams[videoStream];
    codecParameters = stream->codecpar;
    decoder = avcodec_find_decoder(codecParameters->codec_id);
    if (!decoder) {
        PrintLine("Codec not found.");
        return Failed("no decoder for its codec");
    }
    decoderContext = avcodec_alloc_context3(decoder);
    if (!decoderContext || avcodec_parameters_to_context(decoderContext, codecParameters) < 0)
        return Failed("decoder not set up");
    decoderContext->thread_count = 0;  // as many decoder threads as the machine has
    if (avcodec_open2(decoderContext, decoder, nullptr) < 0) {
        PrintLine("Could not open codec.");
        return Failed("its codec cannot be opened");
    }
    packet = av_packet_alloc();
    if (!packet)
        return Failed("out of memory");
    SetPictureGeometry(stream);

    // The rate of the video stream itself (never another stream's), kept
    // exact: frames are delivered at it and the export is written with it.
    FrameIndex::Timing timing;
    AVRational& rate = timing.rate;
    const AVRational timeBase = stream->time_base;
    timing.timeBase = timeBase;
    rate = av_guess_frame_rate(formatContext, stream, nullptr);
    if (!UsableRate(rate))
        rate = stream->avg_frame_rate;
    if (!UsableRate(rate))
        rate = stream->r_frame_rate;
    if (!UsableRate(rate))
        rate = AVRational{25, 1};
    // Taken now: the stream array may be reallocated while the thread reads.
    int64_t declaredFrames = std::max<int64_t>(0, stream->nb_frames);
    const int64_t ticks = TicksPerPicture(formatContext, stream);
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
    const AVRational average = stream->avg_frame_rate;
    // The first packets' time stamps, looked at only where needed, once
    // for as many packets as asked; not for a FIFO: a second reader would
    // take its data, or wait for a writer.
    int surveyed = 0;
    StampSurvey stamps;
    auto survey = [&](int packets) -> const StampSurvey& {
        if (surveyed < packets && pipeFd < 0) {
            stamps = SurveyStamps(path, videoStream, timeBase, codecParameters->video_delay,
                                  formatContext->interrupt_callback, packets);
            surveyed = packets;
        }
        return stamps;
    };
    if (ticks > 1) {
        // Read by the time stamps, which step by whole pictures.
    } else if (UsableRate(average) && Disagree(av_q2d(rate), av_q2d(average))) {
        everyFrame = true;
        rate = average;
        // Where some pictures carry no stamp (MPEG-PS film with pull-down),
        // the average is taken over the stamped ones and can be far off;
        // stamps that step evenly tell the pictures' rate by their line.
        const StampSurvey& steps = survey(kProbePackets);
        if (steps.unstamped && steps.even && steps.mean > 0 && Disagree(av_q2d(average), 1.0 / steps.mean))
            rate = CommonRate(1.0 / steps.mean);
    } else if (ClockOnly(stream) && UsableRate(average) && survey(kProbePackets).even &&
               survey(kProbePackets).varies) {
        // Stamps that jitter about a steady rate on a clock that states
        // none: rounded to frames, some would share a frame and others skip
        // one.  Every picture has a frame time of its own: one per frame.
        everyFrame = true;
        rate = average;
    } else if (!DeclaredFramesFit(stream, rate)) {
        // Where the steps are even (pull-down alternates long and short
        // ones: film on DVD), the mean step is the pictures' rate.
        const StampSurvey& steps = survey(kProbePackets);
        const double interval = steps.even ? steps.mean : steps.typical;
        if (interval > 0 && 1.0 / interval < av_q2d(rate) && Disagree(av_q2d(rate), 1.0 / interval)) {
            everyFrame = true;
            if (UsableRate(average) && !Disagree(av_q2d(average), 1.0 / interval))
                rate = average;
            else
                rate = steps.even ? CommonRate(1.0 / interval) : av_d2q(1.0 / interval, 1001000);
        }
    }
    const int64_t durationFrames = DurationFrames(formatContext, stream, rate);
    timing.pauseLimit = PauseLimit(durationFrames, rate);
    // Formats whose time stamps may restart (MPEG-TS): no gap there is filled.
    timing.restarts = formatContext->iformat && (formatContext->iformat->flags & AVFMT_TS_DISCONT);
    timing.origin = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // Packets stamped in decoding order: where the container keeps no
    // presentation times (AVI), or where it gives each packet its decoding
    // time as presentation time (raw H.264 with B-frames copied into MP4).
    inDecodeOrder = DecodeOrder::Reorders(stream) &&
                    (DecodeOrder::WithoutPresentationTimes(formatContext) || survey(kOrderProbePackets).decodingTimes);
    index.Use(file, timing);
    // The length the source states for the video: its frame count (less the
    // packets an edit list hides), else its own duration, else the file's
    // when nothing else (audio) is in it.
    // Durations do not say where time stamps may restart.
    statedFrames = std::max<int64_t>(0, declaredFrames - HiddenPackets(stream));
    if (statedFrames == 0 && !timing.restarts && (stream->duration != AV_NOPTS_VALUE || formatContext->nb_streams == 1))
        statedFrames = durationFrames;
    if (info) {
        info->fps = static_cast<int32_t>(static_cast<double>(rate.num) / rate.den);
        info->rateNum = rate.num;
        info->rateDen = rate.den;
        info->frames = durationFrames;
        info->declaredFrames = declaredFrames;
    }
    opened = true;
    return 0;
}

void VideoIn::StartRun()
{
    // Empty the ring here, not in the thread, so a caller that reads at
    // once never sees frames left by a stopped run.
    ring->Reset();
    frameHeight = -1;
    frameWidth = -1;
    jumpDecodes = -1;
    running = true;
    start(QThread::InheritPriority);
}

void VideoIn::WaitForEnd()
{
    if (QThread::currentThread() == this)
        return;
    wait();
    // QThread::wait synchronises inside Qt; this acquire pairs with the
    // release at the end of run(), so the handover is plain C++ as well.
    runEnded.load(std::memory_order_acquire);
}

void VideoIn::Close()
{
    running = false;
    WaitForEnd();
    if (!opened && !formatContext)
        return;
    Release();
    opened = false;
}

int VideoIn::GotoFrame(int frame)
{
    if (!formatContext)
        return -1;
    // Stop the thread before taking the mutex, so it never waits for a mutex
    // that we hold while we wait for it.
    running = false;
    WaitForEnd();
    QMutexLocker lock(&mutex);
    Close();
    FrameInfo scratch;
    const std::string again = pathCopy;
    logFailure = false;  // the failed jump is logged below
    const int rc = Open(again.c_str(), ring, &scratch);
    logFailure = true;
    if (rc != 0) {
        char reason[80];
        av_strerror(rc, reason, sizeof reason);
        char text[200];
        std::snprintf(text, sizeof text, "Error input goto frame %d: Code %d: %s", frame, rc, reason);
        LogFromThread(3, text);
        return -1;
    }
    startFrame = std::max(0, frame);
    StartRun();
    for (int i = 0; i < kStartWaits && !running; ++i)
        QThread::usleep(10000);
    return 0;
}

bool VideoIn::Seek(Run& r, int64_t frame)
{
    // Frames numbered by counting are reached by counting: from the last key
    // frame a count from the start has numbered at or before the frame, else
    // from the start.  A seek by time would count on from the wrong frame.
    const FrameIndex::KeyFrame* anchor = nullptr;
    if (frame > 0 && index.Counted()) {
        // A FIFO cannot be read twice: there only decoding counts.
        if (!r.fromStart && !index.Knows(frame) && index.KeepsKeyFrames() && pipeFd < 0)
            ScanTo(r, frame);
        anchor = r.fromStart ? nullptr : index.Before(frame);
        if (!anchor)
            frame = 0;
    }
    if (anchor) {
        index.SeekTo(formatContext, videoStream, *anchor);
        r.count.FromKeyFrame(*anchor);
    } else {
        if (frame > 0) {
            const FrameIndex::Timing& t = index.timing();
            const int64_t target = t.origin + av_rescale_q(frame, av_inv_q(t.rate), t.timeBase);
            av_seek_frame(formatContext, videoStream, target, AVSEEK_FLAG_BACKWARD);
        } else {
            index.SeekToStart(formatContext, videoStream);
        }
        r.count.FromStart();
    }
    avcodec_flush_buffers(decoderContext);
    r.order.Start(inDecodeOrder, *codecParameters, true);
    av_frame_unref(r.held);
    r.untouched = false;
    r.seeked = frame > 0;
    r.reseek = false;
    r.counting = frame == 0 || anchor;
    r.landing = frame > 0 && !anchor;
    return true;
}

void VideoIn::ScanTo(Run& r, int64_t frame)
{
    FrameIndex::Scan scan(index, videoStream, frame, inDecodeOrder ? codecParameters : nullptr);
    scan.Start(formatContext, r.untouched);
    r.untouched = false;
    if (ReadPackets(r, &scan))
        scan.End();
    // The index does not fit the file: count by decoding from the start.
    if (scan.Missed())
        r.fromStart = true;
}

void VideoIn::run()
{
    Run r(index.timing());
    r.frame = av_frame_alloc();
    r.held = av_frame_alloc();
    if (r.frame && r.held) {
        mutex.lock();
        r.order.Start(inDecodeOrder, *codecParameters, false);
        int64_t target = startFrame;
        int64_t backOff = 8;
        if (startFrame > kSeekThreshold)
            Seek(r, target);
        for (;;) {
            r.atEnd = false;
            if (ReadPackets(r)) {
                r.atEnd = true;
                // End of the file: take what the decoder still holds back, then
                // the last frame covers its own duration.
                if (Decode(r, nullptr) && !r.reseek && r.count.Started()) {
                    Deliver(r, r.count.LastEnd());
                    if (r.counting)
                        index.NoteEnd();
                } else if (r.seeked && !r.reseek && !r.count.Started()) {
                    // A seek by time to the last frames may leave the input at
                    // its end (FLV): start earlier.
                    r.reseek = true;
                }
            }
            if (!r.reseek)
                break;
            // The key frame found was past the start frame: start earlier.
            target = std::max<int64_t>(0, target - backOff);
            backOff *= 2;
            Seek(r, target);
        }
        mutex.unlock();
        ReportDamage(r);
    }
    av_frame_free(&r.frame);
    av_frame_free(&r.held);
    running = false;
    runEnded.store(true, std::memory_order_release);
}

bool VideoIn::ReadPackets(Run& r, FrameIndex::Scan* scan)
{
    int readErrors = 0;
    r.untouched = false;
    while (running) {
        const int rc = av_read_frame(formatContext, packet);
        if (rc == AVERROR(EAGAIN)) {
            mutex.unlock();
            QThread::usleep(kRetryMicroseconds);
            mutex.lock();
            continue;
        }
        if (rc == AVERROR_EOF)
            return true;
        if (rc == AVERROR_EXIT)
            return false;  // stopped while it waited on the source
        if (rc < 0) {
            // A damaged stretch: the demuxer may find its feet on a later read.
            if (++readErrors >= kMaxReadErrors || (formatContext->pb && avio_feof(formatContext->pb)))
                return true;
            continue;
        }
        readErrors = 0;
        bool go = true;
        if (packet->stream_index == videoStream)
            go = scan ? scan->Add(*packet) : Decode(r, packet);
        av_packet_unref(packet);
        if (!go || r.reseek)
            return false;
        mutex.unlock();  // free between packets
        mutex.lock();
    }
    return false;
}

bool VideoIn::Decode(Run& r, const AVPacket* pkt)
{
    if (pkt && r.landing) {
        // Where the index goes by decoding time (FLV) a seek by time may land
        // on a key frame shown after the start frame: seen from its packet,
        // not worth decoding.
        r.landing = false;
        if ((pkt->flags & AV_PKT_FLAG_KEY) && pkt->pts != AV_NOPTS_VALUE &&
            index.timing().SlotOf(pkt->pts) > startFrame) {
            r.reseek = true;
            return true;
        }
    }
    if (pkt) {
        r.order.Sent(*pkt);
        // Where pictures are stamped in decoding order, the key frame a seek
        // by time landed on shows its place once the packets after it tell
        // how many pictures before it they hold.
        const int64_t key = r.order.Landing();
        if (r.seeked && !r.counting && key != AV_NOPTS_VALUE && index.timing().SlotOf(key) > startFrame) {
            r.reseek = true;
            return true;
        }
    }
    int rc = avcodec_send_packet(decoderContext, pkt);
    bool failed = rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF;
    // A packet refused is not decoded; any other error is a packet's that
    // was (with frame threads an earlier one's), and Settle below counts it.
    if (pkt && (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF || rc == AVERROR(EINVAL)))
        r.order.Withdraw();
    // Draining, frame threads give out what the packets they still hold
    // yielded, in the order they were sent.
    const int inFlight =
        decoderContext->active_thread_type & FF_THREAD_FRAME ? std::max(0, decoderContext->thread_count - 1) : 0;
    int drained = 0;
    int drainErrors = 0;
    for (;;) {
        rc = avcodec_receive_frame(decoderContext, r.frame);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            break;
        if (rc < 0) {
            failed = true;
            if (pkt || ++drainErrors >= kMaxDecodeErrors)
                break;
            // Draining, the error is one packet's: the pictures after it still come.
            r.order.Lost(inFlight - ++drained);
            continue;
        }
        if (!pkt)
            ++drained;
        int64_t stamp = r.order.Next();
        if (stamp == AV_NOPTS_VALUE)
            stamp = r.frame->best_effort_timestamp;
        if (r.frame->height <= 0) {
            av_frame_unref(r.frame);
            continue;
        }
        if (!Take(r, r.frame, stamp))
            return false;
        if (r.reseek)
            return true;
    }
    if (pkt)
        r.order.Settle(decoderContext->has_b_frames, inFlight);
    if (failed) {
        // A damaged packet is skipped; the frames after it still count.
        if (!r.reportedError) {
            PrintLine("Decode Error.");
            r.reportedError = true;
            r.errorAt = r.count.Started() ? r.count.LastSlot() + 1 : r.next;
        }
        if (++r.failedPackets >= kMaxDecodeErrors && r.decoded == 0)
            return false;
    }
    return true;
}

bool VideoIn::Take(Run& r, AVFrame* frame, int64_t stamp)
{
    if (++r.decoded == 1 || frameWidth < 0)
        TakePictureSize(frame);
    const FrameIndex::Picture p = r.count.Next(stamp, frame->pkt_duration);
    if (p.seen != FrameIndex::Picture::Numbered) {
        // A picture before the key frame sought is passed over; one that
        // shows the seek missed it means counting from the start.
        av_frame_unref(frame);
        if (p.seen == FrameIndex::Picture::Missed) {
            r.fromStart = true;
            r.reseek = true;
        }
        return true;
    }
    if (p.jumped)
        index.NoteJump();
    // Key frames numbered as from the start, so later jumps can start there.
    if (r.counting)
        index.Note(p, frame->key_frame, frame->pkt_pos);
    if (p.first) {
        if (r.seeked && p.slot > startFrame) {
            av_frame_unref(frame);
            r.reseek = true;
            return true;
        }
        // From the start of the file the first frame also covers any lead-in.
        r.next = r.seeked ? p.slot : std::min<int64_t>(p.slot, 0);
    } else if (!Deliver(r, p.slot)) {
        av_frame_unref(frame);
        return false;
    }
    av_frame_unref(r.held);
    av_frame_move_ref(r.held, frame);
    r.heldOrdinal = r.decoded;
    return true;
}

void VideoIn::ReportDamage(const Run& r) const
{
    // One warning per run, in the log where the user sees it: a source that
    // ends well short of the length it states, else one that would not
    // decode in places.  A run stopped with pictures still to deliver did
    // not find the source short: the export's first open, which only learns
    // the frame size, is closed after it read a short clip to its end.
    const int64_t stated = statedFrames;
    const int64_t margin = LengthMargin(index.timing().rate, stated);
    const std::string name = BaseName(pathCopy);
    char text[200];
    if (r.atEnd && !r.stopped && stated > 0 && r.next + margin < stated)
        std::snprintf(text, sizeof text, "Source cut short, ends at frame %lld of %lld: %s",
                      static_cast<long long>(r.next), static_cast<long long>(stated), name.c_str());
    else if (r.errorAt >= 0)
        std::snprintf(text, sizeof text, "Decode error in source at frame %lld: %s", static_cast<long long>(r.errorAt),
                      name.c_str());
    else
        return;
    LogFromThread(2, text);
}

bool VideoIn::Deliver(Run& r, int64_t end)
{
    if (r.next < startFrame)
        r.next = std::min<int64_t>(end, startFrame);
    while (r.next < end) {
        mutex.unlock();
        cv::Mat* slot = ring->AcquireWriteSlot();
        mutex.lock();
        if (!slot) {
            r.stopped = true;
            return false;
        }
        ConvertInto(r.held, *slot);
        if (!r.delivered) {
            r.delivered = true;
            jumpDecodes = static_cast<int32_t>(std::min<int64_t>(r.heldOrdinal, INT32_MAX));
        }
        ring->CommitWrite();
        ++r.next;
    }
    return true;
}

void VideoIn::SetPictureGeometry(const AVStream* stream)
{
    // Pictures keep the size the stream starts with, also where it changes
    // mid-way (joined clips), so analysis and export see one size.
    pictureWidth = codecParameters->width;
    pictureHeight = codecParameters->height;
    // Phones store portrait video sideways with a display matrix saying how
    // to turn it; its angle is counterclockwise.  Whole quarter turns only.
    quarterTurns = 0;
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (matrix && size >= 9 * sizeof(int32_t)) {
        const double turns = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix)) / 90.0;
        if (std::isfinite(turns) && std::abs(turns - std::round(turns)) < 0.01)
            quarterTurns = static_cast<int>(((std::lround(turns) % 4) + 4) % 4);
    }
}

void VideoIn::TakePictureSize(const AVFrame* frame)
{
    if (pictureWidth <= 0 || pictureHeight <= 0) {
        pictureWidth = frame->width;
        pictureHeight = frame->height;
    }
    const bool sideways = quarterTurns % 2 != 0;
    frameHeight = sideways ? pictureWidth : pictureHeight;
    frameWidth = sideways ? pictureHeight : pictureWidth;
}

void VideoIn::ConvertInto(const AVFrame* frame, cv::Mat& out)
{
    const int w = frame->width, h = frame->height;
    if (pictureWidth <= 0 || pictureHeight <= 0) {
        pictureWidth = w;
        pictureHeight = h;
    }
    const int toWidth = pictureWidth, toHeight = pictureHeight;
    const bool sideways = quarterTurns % 2 != 0;
    CreateBgrPicture(out, sideways ? toWidth : toHeight, sideways ? toHeight : toWidth);
    if (quarterTurns != 0)
        CreateBgrPicture(unturned, toHeight, toWidth);
    cv::Mat& target = quarterTurns != 0 ? unturned : out;
    bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
    const AVPixelFormat format = PlainFormat(static_cast<AVPixelFormat>(frame->format), &fullRange);
    const int key = format * 2 + (fullRange ? 1 : 0);
    if (key != convertFormat || w != convertWidth || h != convertHeight || toWidth != convertToWidth ||
        toHeight != convertToHeight) {
        convertFormat = key;
        convertWidth = w;
        convertHeight = h;
        convertToWidth = toWidth;
        convertToHeight = toHeight;
        if (sws_isSupportedInput(format)) {
            converter = sws_getCachedContext(converter, w, h, format, toWidth, toHeight, AV_PIX_FMT_BGR24,
                                             SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        } else {
            sws_freeContext(converter);
            converter = nullptr;
        }
        // The range of a YUV source is set both ways: a cached context may
        // come back with the other range still in place.
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
        if (converter && desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->nb_components >= 3) {
            int* inverse = nullptr;
            int* table = nullptr;
            int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
            if (sws_getColorspaceDetails(converter, &inverse, &srcRange, &table, &dstRange, &brightness, &contrast,
                                         &saturation) >= 0)
                sws_setColorspaceDetails(converter, inverse, fullRange ? 1 : 0, table, dstRange, brightness, contrast,
                                         saturation);
        }
        if (!converter) {
            const char* name = av_get_pix_fmt_name(format);
            std::printf("Cannot convert pixel format %s.\n", name ? name : "?");
            std::fflush(stdout);
        }
    }
    if (!converter) {
        out.setTo(cv::Scalar::all(0));
        return;
    }
    uint8_t* dst[4] = {target.data, nullptr, nullptr, nullptr};
    int dstStride[4] = {static_cast<int>(target.step[0]), 0, 0, 0};
    sws_scale(converter, frame->data, frame->linesize, 0, h, dst, dstStride);
    if (quarterTurns == 1)
        cv::rotate(unturned, out, cv::ROTATE_90_CLOCKWISE);
    else if (quarterTurns == 2)
        cv::rotate(unturned, out, cv::ROTATE_180);
    else if (quarterTurns == 3)
        cv::rotate(unturned, out, cv::ROTATE_90_COUNTERCLOCKWISE);
}

cv::Mat VideoIn::FrameToMat(const AVFrame* frame)
{
    cv::Mat image;
    ConvertInto(frame, image);
    return image;
}
