#pragma once
#include <cstdint>

// What the pipeline knows about the opened source and the current export.
struct FrameInfo {
    int32_t width = 0;   // width of the exported frames (the first frame written)
    int32_t height = 0;  // height of the exported frames
    int32_t fps = 0;     // source frame rate, truncated (the data files store it)
    int32_t rateNum = 0;  // exact source frame rate rateNum/rateDen, the rate the reader
    int32_t rateDen = 1;  // delivers frames at and the export is written with
    int64_t frames = 0;   // frames a run from frame 0 delivers: duration x rate (0 if unknown)
    int64_t declaredFrames = 0;  // frame count the container records for the video stream (0 if none)
    int32_t aspectNum = 1;  // sample aspect ratio of the delivered pictures
    int32_t aspectDen = 1;
};
