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
#include "video/ClipTiming.h"
#include "video/StreamEnd.h"

namespace {

constexpr int kSeekThreshold = 50;       // start frames up to this are reached by decoding from the start
constexpr int kMaxReadErrors = 100;      // consecutive failed reads that end the stream
constexpr int kMaxDecodeErrors = 100;    // failed packets, with no frame at all, that end the stream
constexpr int kStartWaits = 100;         // 10 ms waits for a started run
constexpr unsigned long kRetryMicroseconds = 1000;
constexpr int kPipePollMs = 10;          // a FIFO without data is looked at again after this
constexpr int kPipeBufferBytes = 32768;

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

bool IsVideo(const AVStream* stream)
{
    // A picture attached to the file (a cover, an image attachment) is not
    // its video, though FFmpeg lists it as a video stream.
    return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

}  // namespace

int PlayedVideoStream(AVFormatContext* input)
{
    // FFmpeg's own choice, as players make it: the default stream first.
    const int best = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (best >= 0 && IsVideo(input->streams[best]))
        return best;
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (IsVideo(input->streams[i]))
            return static_cast<int>(i);
    return -1;
}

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
    // A look at the stamps that failed is not kept, nor what runs learnt of
    // the file under the timing chosen without it: this open looks again.
    if (surveyed.error != 0) {
        surveyed = StampSurvey();
        surveyedPackets = 0;
        index = FrameIndex();
    }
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
    videoStream = PlayedVideoStream(formatContext);
    if (videoStream < 0) {
        PrintLine("Didn't find a Queue stream.");
        return Failed("no video stream");
    }
    AVStream* stream = formatContext->streams[videoStream];
    NameStreamRead(file);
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

    // Taken now: the stream array may be reallocated while the thread reads.
    StatedTiming stated = StatedTiming::Of(formatContext, stream);
    // No length stated (written live): the video's end is looked for at the
    // file's end, where there is one to read from (not in a FIFO).
    if (stated.duration == AV_NOPTS_VALUE && stated.fileDuration == AV_NOPTS_VALUE && pipeFd < 0)
        stated.lastStamp = LastVideoStamp(formatContext, stream, path);
    const ClipTiming chosen = ChooseTiming(stated, [&](int packets) {
        return LookAtStamps(file, packets);
    });
    const AVRational rate = chosen.timing.rate;
    inDecodeOrder = chosen.inDecodeOrder;
    statedFrames = chosen.statedFrames;
    index.Use(file, chosen.timing);
    if (info) {
        info->fps = static_cast<int32_t>(static_cast<double>(rate.num) / rate.den);
        info->rateNum = rate.num;
        info->rateDen = rate.den;
        info->frames = chosen.durationFrames;
        info->declaredFrames = chosen.declaredFrames;
        info->aspectNum = aspect.num;
        info->aspectDen = aspect.den;
    }
    opened = true;
    return 0;
}

void VideoIn::NameStreamRead(const FrameIndex::FileIdentity& file)
{
    if (!logFailure || file.Same(namedFile))
        return;
    namedFile = file;
    int videos = 0, place = 0;
    for (unsigned i = 0; i < formatContext->nb_streams; ++i) {
        if (IsVideo(formatContext->streams[i]))
            ++videos;
        if (static_cast<int>(i) == videoStream)
            place = videos;
    }
    if (videos < 2)
        return;
    const AVCodecParameters* read = formatContext->streams[videoStream]->codecpar;
    char front[80];
    std::snprintf(front, sizeof front, "Video stream %d of %d read (%dx%d): ", place, videos, read->width,
                  read->height);
    LogFromThread(1, LogLine(front, BaseName(pathCopy)).c_str());
}

StampSurvey VideoIn::LookAtStamps(const FrameIndex::FileIdentity& file, int packets)
{
    // Not for a FIFO: a second reader would take its data, or wait for a writer.
    if (pipeFd >= 0)
        return StampSurvey();
    if (!file.Same(surveyedFile)) {
        surveyedFile = file;
        surveyedPackets = 0;
    }
    if (surveyedPackets < packets && surveyed.error == 0) {
        const AVStream* stream = formatContext->streams[videoStream];
        surveyed = SurveyStamps(path, videoStream, stream->time_base, stream->codecpar->video_delay,
                                formatContext->interrupt_callback, packets);
        surveyedPackets = packets;
        // Not when the open was cancelled: the job that asked knows.
        if (surveyed.error != 0 && surveyed.error != AVERROR_EXIT && !Interrupted(this)) {
            char reason[AV_ERROR_MAX_STRING_SIZE] = {};
            av_strerror(surveyed.error, reason, sizeof reason);
            LogFromThread(2, LogLine("Cannot read time stamps of ", BaseName(pathCopy), std::string(" (") + reason + ")")
                                 .c_str());
        }
    }
    return surveyed;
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

void VideoIn::SetPictureGeometry(AVStream* stream)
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
    // Pixels that are not square (DV, DVD, HDV): the shape a player shows
    // them in, as FFmpeg guesses it from container and stream.  Turned a
    // quarter, a pixel's width and height change places.
    aspect = av_guess_sample_aspect_ratio(formatContext, stream, nullptr);
    if (aspect.num <= 0 || aspect.den <= 0)
        aspect = AVRational{1, 1};
    av_reduce(&aspect.num, &aspect.den, aspect.num, aspect.den, INT32_MAX);
    if (quarterTurns % 2 != 0)
        std::swap(aspect.num, aspect.den);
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
