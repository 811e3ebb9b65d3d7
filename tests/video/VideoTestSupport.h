#pragma once
// Helpers shared by the video tests: reading a pipeline to its end and
// seeing what reached the log.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <vector>

#include "log/Log.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMedia.h"
#include "video/VideoPipeline.h"

namespace videotest {

// The frame numbers drawn in every frame read until the end (or `limit`).
inline std::vector<int> ReadNumbers(VideoPipeline& pipeline, int limit = 100000)
{
    std::vector<int> numbers;
    cv::Mat frame;
    while (static_cast<int>(numbers.size()) < limit && pipeline.ReadFrame(frame) == 0)
        numbers.push_back(testmedia::ReadFrameNumber(frame));
    return numbers;
}

// A clip of the standard picture in the given container.
inline testmedia::ClipSpec Clip(testmedia::Container container, int frames = 30)
{
    testmedia::ClipSpec clip;
    clip.container = container;
    clip.frames = frames;
    return clip;
}

inline std::vector<int> Range(int first, int count)
{
    std::vector<int> v;
    for (int i = 0; i < count; ++i)
        v.push_back(first + i);
    return v;
}

// A worker exists, as after start-up, so LogFromThread reaches TheLog.
struct LogFixture : ::testing::Test {
    LogCapture log;
    // Texts of the given level in the log, after the queued posts arrived.
    QStringList Texts(int level) { return log.Texts(level); }
};

}  // namespace videotest
