#pragma once
// Reader thread: decodes the video stream of a source file with FFmpeg and
// places BGR frames into a FrameRing at the stream's constant frame rate,
// starting at a chosen frame.
#include <QMutex>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "video/ClipTiming.h"
#include "video/DecodeOrder.h"
#include "video/FrameIndex.h"
#include "video/FrameInfo.h"
#include "video/FrameRing.h"

struct SwsContext;

// The video stream of the file that a player shows: FFmpeg's choice (the
// default stream first), never a picture attached to the file; -1 for none.
int PlayedVideoStream(AVFormatContext* input);

class VideoIn : public QThread {
public:
    VideoIn();
    ~VideoIn() override;

    // Opens the path for reading into the ring; 0, or -1 with a message on
    // standard output and, unless cancelled, one in the log naming the file.
    // Does not start the thread.
    int Open(const char* path, FrameRing* ring, FrameInfo* info);
    // Starts a run from startFrame: empties the ring, then starts the thread.
    void StartRun();
    // Stops the thread, waits for it and closes the source.
    void Close();
    // Waits until the thread body has returned (at once when not started).
    void WaitForEnd();
    // Restarts delivery at `frame`; 0, or -1 (posted to the log).
    int GotoFrame(int frame);
    // A new BGR image of the frame, as the reader delivers it (scaled to the
    // stream's size, turned upright).
    cv::Mat FrameToMat(const AVFrame* frame);

    std::atomic<bool> running{false};  // streaming; also the source ring's run flag
    std::atomic<bool> opened{false};
    std::atomic<int32_t> frameHeight{-1};  // size of the delivered (upright) pictures, -1 until
    std::atomic<int32_t> frameWidth{-1};   // the run's first frame is decoded
    // Frames the current run decoded up to and including the first picture
    // it delivered: what reaching its start frame cost.  -1 until then.
    std::atomic<int32_t> jumpDecodes{-1};
    int32_t startFrame = 0;
    FrameRing* ring = nullptr;  // not owned
    int32_t videoStream = -1;
    AVCodecContext* decoderContext = nullptr;
    AVCodecParameters* codecParameters = nullptr;  // owned by formatContext
    const AVCodec* decoder = nullptr;
    AVFormatContext* formatContext = nullptr;
    AVPacket* packet = nullptr;
    QMutex mutex;  // held while the thread works on a packet
    const char* path = nullptr;  // points into pathCopy
    // Polled while FFmpeg waits on the source, in Open and in the thread:
    // true ends the wait and fails the open or ends the run (a job's stop
    // request).  Set before Open; may be empty.
    std::function<bool()> cancel;
    // A failed open is logged; not when a jump reopens, nor for a probe that
    // falls back on another value.  Nor is, then, which of several video
    // streams is read (said once for a file).
    bool logFailure = true;

protected:
    void run() override;

private:
    // One run's delivery state: the frame last decoded is held until the
    // next one shows how many output slots it covers.
    struct Run;
    // Reads to the end of the input (true) or until stopped (false); video
    // packets go to the decoder, or only to the scan when one is given.
    bool ReadPackets(Run& r, FrameIndex::Scan* scan = nullptr);
    bool Decode(Run& r, const AVPacket* pkt);
    bool Take(Run& r, AVFrame* frame, int64_t stamp);
    bool Deliver(Run& r, int64_t slotsEnd);
    bool Seek(Run& r, int64_t frame);
    // Counts frames up to `frame` by their packets alone into the index,
    // from its last key frame.
    void ScanTo(Run& r, int64_t frame);
    void ReportDamage(const Run& r) const;
    void ConvertInto(const AVFrame* frame, cv::Mat& out);
    void SetPictureGeometry(AVStream* stream);
    void TakePictureSize(const AVFrame* frame);
    void Release();

    // How frames are numbered, and what runs and scans learnt of the open
    // file's frames; kept while the same file is opened again.  Used by the
    // thread while it runs and by Open while it does not.
    FrameIndex index;
    int OpenInput();
    // The survey of the first `packets` video packets of the open file.
    // Kept for the file, as `index` keeps what runs learnt of it: a jump,
    // which opens it again, does not read them again.  A look that failed
    // (logged unless cancelled) is kept for its open only.
    StampSurvey LookAtStamps(const FrameIndex::FileIdentity& file, int packets);
    int Failed(const char* detail, int rc = 0);
    // Where the file holds several videos (a dashcam's cameras), the log
    // names the one read.
    void NameStreamRead(const FrameIndex::FileIdentity& file);
    static int Interrupted(void* opaque);
    static int ReadPipe(void* opaque, uint8_t* buffer, int size);

    std::atomic<bool> runEnded{false};  // hands the thread's writes over to the waiter
    std::string pathCopy;
    int64_t statedFrames = 0;        // the length the source states, 0 if it states none
    bool inDecodeOrder = false;      // pictures are stamped by their place in the decoder's output
    FrameIndex::FileIdentity namedFile;     // the file whose stream read the log named
    FrameIndex::FileIdentity surveyedFile;  // the file the survey below is of
    int surveyedPackets = 0;                // packets it looked at, 0 for none
    StampSurvey surveyed;
    SwsContext* converter = nullptr;
    int convertFormat = -1;
    int convertWidth = 0;
    int convertHeight = 0;
    int convertToWidth = 0;
    int convertToHeight = 0;
    // Every picture is scaled to one size (the stream's, or else its first
    // picture's) and turned by the display matrix, in quarter turns clockwise.
    int pictureWidth = 0;
    int pictureHeight = 0;
    int quarterTurns = 0;
    AVRational aspect{1, 1};  // sample aspect ratio of the delivered (upright) pictures
    cv::Mat unturned;  // the picture before it is turned
    // A FIFO source is read through a descriptor of its own that never
    // blocks, so that a writer that is missing or stalls cannot hold the
    // open or a read past a stop.
    int pipeFd = -1;
    AVIOContext* pipeIo = nullptr;
};
