#include "video/VideoPipeline.h"

#include <QThread>

namespace {
constexpr int kStartWaits = 100;  // 10 ms each
}

VideoPipeline::VideoPipeline() : sourceRing(new FrameRing) {}

VideoPipeline::~VideoPipeline()
{
    reader.running = false;
    Finish();
    delete sourceRing;
}

void VideoPipeline::WaitForReader()
{
    for (int i = 0; i < kStartWaits && !reader.running; ++i)
        QThread::usleep(10000);
}

int VideoPipeline::OpenSource(const char* path)
{
    // A pipeline still reading (its reader at the end of the stream) lets go
    // of its old source first, so no thread is left on replaced objects.
    if (active)
        Finish();
    const int rc = reader.Open(path, sourceRing, &info);
    if (rc != 0)
        return rc;
    active = true;
    state = 0;
    reader.StartRun();
    WaitForReader();
    return 0;
}

int VideoPipeline::ReadFrame(cv::Mat& frame)
{
    cv::Mat* slot = sourceRing->AcquireReadSlot();
    if (!slot)
        return 1;
    slot->copyTo(frame);
    return 0;
}

void VideoPipeline::Finish()
{
    if (!active)
        return;
    reader.Close();
    state = 0;
    active = false;
}
