#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/TestMedia.h"

namespace {

using testmedia::ClipSpec;
using testmedia::Container;

// Decodes a clip with the ffmpeg tool and reads the numbers of its frames.
std::vector<int> DecodedNumbers(const std::string& path, const ClipSpec& clipSpec)
{
    std::vector<int> numbers;
    const std::string command = "ffmpeg -v error -i '" + path + "' -map 0:v:0 -vsync passthrough -f rawvideo -pix_fmt bgr24 -";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return numbers;
    cv::Mat frame(clipSpec.height, clipSpec.width, CV_8UC3);
    while (fread(frame.data, 1, frame.total() * 3, pipe) == frame.total() * 3)
        numbers.push_back(testmedia::ReadFrameNumber(frame));
    pclose(pipe);
    return numbers;
}

TEST(TestMedia, DrawnNumbersReadBack)
{
    ClipSpec clipSpec;
    for (int n : {0, 1, 2, 77, 1000, 16383})
        EXPECT_EQ(testmedia::ReadFrameNumber(testmedia::DrawFrame(clipSpec, n)), n);
    clipSpec.shake = true;
    for (int n : {0, 5, 29})
        EXPECT_EQ(testmedia::ReadFrameNumber(testmedia::DrawFrame(clipSpec, n)), n);
    clipSpec.flatBlack = true;
    EXPECT_EQ(testmedia::ReadFrameNumber(testmedia::DrawFrame(clipSpec, 3)), -1);
}

}  // namespace
namespace testmedia {
void PrintTo(const ClipSpec& clipSpec, std::ostream* os) { *os << clipSpec.FileName(); }
}  // namespace testmedia
namespace {

class Containers : public ::testing::TestWithParam<ClipSpec> {};

TEST_P(Containers, EveryFrameSurvivesCodingInOrder)
{
    const ClipSpec clipSpec = GetParam();
    const std::string path = testmedia::MakeClip(clipSpec);
    ASSERT_FALSE(path.empty());
    const std::vector<int> numbers = DecodedNumbers(path, clipSpec);
    ASSERT_EQ(numbers.size(), static_cast<size_t>(clipSpec.frames));
    for (int i = 0; i < clipSpec.frames; ++i)
        EXPECT_EQ(numbers[static_cast<size_t>(i)], i);
}

ClipSpec Make(Container c, bool audio = false, int num = 25, int den = 1)
{
    ClipSpec s;
    s.container = c;
    s.audioFirst = audio;
    s.fpsNum = num;
    s.fpsDen = den;
    return s;
}

INSTANTIATE_TEST_SUITE_P(All, Containers,
                         ::testing::Values(Make(Container::Mp4H264), Make(Container::WebmVp9),
                                           Make(Container::MkvH264), Make(Container::AviMjpeg),
                                           Make(Container::Mp4H264, true, 30000, 1001),
                                           Make(Container::WebmVp9, true)));

TEST(TestMedia, BFramesAudioFirstAndTwoVideoStreams)
{
    ClipSpec clipSpec = Make(Container::Mp4H264, true, 30000, 1001);
    clipSpec.twoVideoStreams = true;
    const std::string path = testmedia::MakeClip(clipSpec);
    ASSERT_FALSE(path.empty());
    std::string out;
    ASSERT_EQ(testmedia::RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,has_b_frames",
                                     "-of", "csv=p=0", path},
                                    &out),
              0);
    EXPECT_EQ(out, "audio\nvideo,2\nvideo,2\n");
    EXPECT_EQ(testmedia::Probe(path, "r_frame_rate"), "30000/1001");
}

TEST(TestMedia, VariableRateClipHasGaps)
{
    ClipSpec clipSpec = Make(Container::MkvH264);
    clipSpec.variableRate = true;
    const std::string path = testmedia::MakeClip(clipSpec);
    ASSERT_FALSE(path.empty());
    std::string out;
    ASSERT_EQ(testmedia::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                     "frame=pts_time", "-of", "csv=p=0", path},
                                    &out),
              0);
    std::vector<double> times;
    for (size_t pos = 0; pos < out.size();) {
        const size_t end = std::min(out.find('\n', pos), out.size());
        const std::string line = out.substr(pos, end - pos);
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
            times.push_back(std::strtod(line.c_str(), nullptr));
        pos = end + 1;
    }
    const std::vector<double> expected = testmedia::FrameTimes(clipSpec);
    ASSERT_EQ(times.size(), expected.size());
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(times[i] - times[0], expected[i], 0.002) << i;
}

TEST(TestMedia, ShakeMotionIsTheComposedPose)
{
    for (const bool zoom : {false, true}) {
        ClipSpec clipSpec;
        clipSpec.shake = true;
        clipSpec.zoomJitter = zoom;
        const cv::Mat m = testmedia::ExpectedMotion(clipSpec, 7);
        EXPECT_NEAR(m.at<double>(0, 0), m.at<double>(1, 1), 1e-12);
        EXPECT_NEAR(m.at<double>(0, 1), -m.at<double>(1, 0), 1e-12);
        const auto a = testmedia::ShakePose(clipSpec, 6), b = testmedia::ShakePose(clipSpec, 7);
        EXPECT_NEAR(std::atan2(m.at<double>(1, 0), m.at<double>(0, 0)), b.angle - a.angle, 1e-12);
        EXPECT_NEAR(std::hypot(m.at<double>(0, 0), m.at<double>(1, 0)), b.scale / a.scale, 1e-12);
        EXPECT_EQ(a.scale == 1.0 && b.scale == 1.0, !zoom);
        // The poses turn and zoom about the centre c: the scene point shown at c
        // in frame 6 is c - a.t / a.scale turned back by a.angle, and frame 7
        // shows it at c + b.t - (b.scale / a.scale) R(b.angle - a.angle) a.t.
        const cv::Point2d c(clipSpec.width / 2.0, clipSpec.height / 2.0);
        const cv::Point2d moved = testmedia::Carry(m, c) - c;
        const double k = b.scale / a.scale, d = b.angle - a.angle;
        EXPECT_NEAR(moved.x, b.x - k * (std::cos(d) * a.x - std::sin(d) * a.y), 1e-9);
        EXPECT_NEAR(moved.y, b.y - k * (std::sin(d) * a.x + std::cos(d) * a.y), 1e-9);
    }
}

}  // namespace
