#pragma once
// Small steps that the analysis and export jobs share around their pipeline.
#include <atomic>
#include <cstdint>

class VideoPipeline;

// Waits (10 ms polls) until the reader has decoded its first frame or
// stopped, and reports the frame size (-1 when it stopped first).
void WaitForFrameSize(VideoPipeline& pipeline, int32_t& width, int32_t& height);

// Stops the reader and the export side and finishes the pipeline.
void StopReading(VideoPipeline& pipeline);

// Lets the job's stop request (workState 1) end the reader's waits on its
// source, in the open as in the reading; the stream then ends early.
void StopOnRequest(VideoPipeline& pipeline, const std::atomic<int32_t>& workState);
