#pragma once
// The one object through which the system reads a source video (reader
// thread into the source ring) and writes an export (export ring into the
// encoder thread, then mkvmerge).
#include <atomic>
#include <cstdint>
#include <opencv2/core.hpp>

#include "video/FrameInfo.h"
#include "video/FrameRing.h"
#include "video/VideoIn.h"

class VideoPipeline {
public:
    VideoPipeline();
    ~VideoPipeline();
    VideoPipeline(const VideoPipeline&) = delete;
    VideoPipeline& operator=(const VideoPipeline&) = delete;

    // Opens the source and starts the reader thread at frame 0; 0 or -1.
    int OpenSource(const char* path);
    // 0: `frame` holds the next source frame (its own copy); 1: end of stream.
    int ReadFrame(cv::Mat& frame);
    // Stops the reader and closes the source.
    void Finish();

    FrameRing* sourceRing;  // owned
    VideoIn reader;
    int32_t state = 0;      // 0 reading
    bool active = false;    // a source is open and not finished
    FrameInfo info;

private:
    void WaitForReader();
};
