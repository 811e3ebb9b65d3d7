/*
 * Polls the reader until it knows the frame size or stops, stops both reading and exporting before
 * finishing the pipeline, and lets a job's stop request cancel the reader's waits.
 */
#include "stabilizer/JobPipeline.h"

#include <QThread>

#include "video/VideoPipeline.h"

void WaitForFrameSize(VideoPipeline& pipeline, int32_t& width, int32_t& height)
{
    while (pipeline.reader.frameWidth <= 0 && pipeline.reader.running)
        QThread::usleep(10000);
    width = pipeline.reader.frameWidth;
    while (pipeline.reader.frameHeight <= 0 && pipeline.reader.running)
        QThread::usleep(10000);
    height = pipeline.reader.frameHeight;
}

void StopReading(VideoPipeline& pipeline)
{
    pipeline.reader.running = false;
    pipeline.exportRunning = false;
    pipeline.Finish();
}

void StopOnRequest(VideoPipeline& pipeline, const std::atomic<int32_t>& workState)
{
    // The lambda holds a reference, so workState must outlive the reader's use of cancel.
    pipeline.reader.cancel = [&workState] { return workState == 1; };
}
