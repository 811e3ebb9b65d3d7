#pragma once
// Small steps that the analysis and export jobs share around their pipeline.
#include <cstdint>

class VideoPipeline;

// Waits (10 ms polls) until the reader has decoded its first frame or
// stopped, and reports the frame size (-1 when it stopped first).
void WaitForFrameSize(VideoPipeline& pipeline, int32_t& width, int32_t& height);

// Stops the reader and the export side and finishes the pipeline.
void StopReading(VideoPipeline& pipeline);
