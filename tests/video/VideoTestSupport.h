#pragma once
// Helpers shared by the video tests: reading a pipeline to its end and
// seeing what reached the log.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <string>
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

// Reads the source to its end and writes every frame unchanged, as the
// hidden test button does; the numbers of the frames written.
inline std::vector<int> ExportUnchanged(VideoPipeline& p, const std::string& source, const std::string& ivf)
{
    std::vector<int> numbers;
    if (p.StartExport(source.c_str(), ivf.c_str()) != 0)
        return numbers;
    cv::Mat frame;
    while (p.ReadFrame(frame) == 0) {
        numbers.push_back(testmedia::ReadFrameNumber(frame));
        EXPECT_EQ(p.WriteFrame(frame), 0);
    }
    p.Finish();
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

// A clip made from a test clip by the ffmpeg command line (arguments after
// the input, naming the format with -f), cached in the media folder under
// the given name; empty when the source is missing or ffmpeg fails.
// With `live`, written as recorders write live (browsers, screen recorders
// writing to a pipe): ffmpeg writes to its standard output, and the file
// states no length and holds no index.
inline std::string Remade(const std::string& source, const std::string& name, const std::vector<std::string>& args,
                          bool live = false)
{
    if (source.empty())
        return std::string();
    return testmedia::MakeMediaFile(name, [&](const std::string& into) {
        std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", source};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(live ? "pipe:1" : into);
        if (!live)
            return testmedia::RunProgram(argv) == 0;
        std::string written;
        return testmedia::RunProgram(argv, &written) == 0 && !written.empty() &&
               static_cast<bool>(std::ofstream(into, std::ios::binary) << written);
    });
}

// The files joined byte for byte into `path`, as `cat` joins recordings:
// `path`, or empty when a part is missing or the write fails.
inline std::string Concatenated(const std::vector<std::string>& parts, const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    for (const std::string& part : parts) {
        std::ifstream in(part, std::ios::binary);
        if (part.empty() || !in || !(out << in.rdbuf()))
            return std::string();
    }
    out.close();
    return out ? path : std::string();
}

// A worker exists, as after start-up, so LogFromThread reaches TheLog.
struct LogFixture : ::testing::Test {
    LogCapture log;
    // Texts of the given level in the log, after the queued posts arrived.
    QStringList Texts(int level) { return log.Texts(level); }
};

}  // namespace videotest
