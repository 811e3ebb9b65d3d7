#include "player/PlayerCapture.h"

#include <sys/stat.h>

#include "log/Log.h"
#include "stabilizer/CameraPath.h"
#include "stabilizer/PosRotStabilizer.h"
#include "log/LogLine.h"

namespace {

// Frames the reader delivers from frame 0: the analysed count when camera
// paths exist, else the stream's duration times its rate (0 when unknown).
int SourceFrameCount(const FrameInfo& info)
{
    if (CameraPathX.IsValid() && CorrectionCount() > 0)
        return static_cast<int>(CorrectionCount());
    return static_cast<int>(info.frames);
}

}  // namespace

PlayerCapture::PlayerCapture(QObject* parent) : QThread(parent)
{
    connect(&timer, &QTimer::timeout, this, &PlayerCapture::Timeout);
}

PlayerCapture::~PlayerCapture()
{
    Stop();
}

double PlayerCapture::FrameRate() const
{
    const FrameInfo& info = pipeline.info;
    if (!pipeline.reader.opened || info.rateNum <= 0 || info.rateDen <= 0)
        return 0.0;
    return static_cast<double>(info.rateNum) / info.rateDen;
}

bool PlayerCapture::Read(int index)
{
    if (pipeline.ReadFrame(frame) != 0)
        return false;
    frameIndex = index;
    nextIndex = index + 1;
    readThisRun = true;
    return true;
}

void PlayerCapture::Report()
{
    lastPositionTime = time;
    emit Position(current);
}

int PlayerCapture::Open(const char* filename)
{
    source = SourceFacts();
    sourcePath.clear();
    frame.release();  // a frame held from here on is one of this source
    identityOf = FrameIndex::FileIdentity();
    // The source is opened on the window's thread: one that may never
    // deliver (a pipe without a writer) would hold the window.
    struct stat status {};
    if (filename && ::stat(filename, &status) == 0 && !S_ISREG(status.st_mode)) {
        timer.stop();
        pipeline.Finish();
        TheLog.Add(3, QString::fromStdString(LogLine("Preview not opened, no regular file: ", BaseName(filename))));
        return 0;
    }
    // A source still held (for instance at the end of its stream) is let go first.
    const int rc = pipeline.OpenSource(filename);
    timer.stop();
    if (rc != 0 || !pipeline.active)
        return 0;
    time = 0.0;
    lastPositionTime = 0.0;
    current = 0;
    count = SourceFrameCount(pipeline.info);
    readThisRun = false;
    frameIndex = 0;
    nextIndex = 0;
    Read(0);  // held, not shown
    const int width = pipeline.reader.frameWidth, height = pipeline.reader.frameHeight;
    source.width = width > 0 ? width : frame.cols;
    source.height = height > 0 ? height : frame.rows;
    source.fps = pipeline.reader.opened ? pipeline.info.fps : -1;
    sourcePath = filename;
    Facts();  // the identity, read once here
    lastPositionTime = time;
    emit Position(0);
    return count;
}

const SourceFacts& PlayerCapture::Facts()
{
    if (sourcePath.empty())
        return source;
    const FrameIndex::FileIdentity now = FrameIndex::FileIdentity::Of(sourcePath.c_str());
    if (!now.Same(identityOf)) {
        identityOf = now;
        source.identity = ReadClipIdentity(sourcePath.c_str());
    }
    return source;
}

void PlayerCapture::Goto(int FrameNr)
{
    if (pipeline.state != 0)
        return;  // an export is set up on the pipeline
    const int target = FrameNr > 0 ? FrameNr : 0;
    if (pipeline.reader.GotoFrame(target) != 0)
        return;
    current = target;
    nextIndex = target;
    readThisRun = false;
    // Paused: show the target now.  Playing: the next tick reads it.
    if (!timer.isActive() && Read(target))
        emit frameReady(frame, frameIndex);
    Report();
}

void PlayerCapture::Timeout()
{
    if (!Read(nextIndex)) {
        timer.stop();
        // The real end of the stream: from here on the count is known.
        if (readThisRun && nextIndex > 0)
            count = nextIndex;
        emit Ended();
        return;
    }
    emit frameReady(frame, frameIndex);
    current = frameIndex;
    time = current * interval;
    // Also when play time went back (Restart or a seek back while playing,
    // a faster rate): the widgets would stand still until it came round.
    if (time >= lastPositionTime + 2000.0 || time < lastPositionTime)
        Report();
}

void PlayerCapture::Redraw()
{
    // Also after the end of the stream: the frame held is still the source's.
    if (!timer.isActive() && pipeline.reader.opened && !frame.empty())
        emit frameReady(frame, frameIndex);
}

void PlayerCapture::Pause()
{
    timer.stop();
    Report();
}

void PlayerCapture::Continue()
{
    timer.start(static_cast<int>(interval));
    Report();
}

void PlayerCapture::Stop()
{
    timer.stop();
    pipeline.Finish();
    lastPositionTime = time;
    current = 0;
    emit Position(0);
}

void PlayerCapture::SetIntervall(int FPS)
{
    interval = FPS == 0 ? 1000.0 / 30.0 : 1000.0 / FPS;
    timer.setInterval(static_cast<int>(interval));  // an active timer restarts with it
}
