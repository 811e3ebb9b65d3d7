#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/TestMedia.h"
#include "tests/support/Waits.h"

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

// Shared media are made by one process at a time and appear whole or not at
// all.  The names are this process's own, so a cached file of an earlier run
// does not stand in for the making.
struct MediaMaking : ::testing::Test {
    const std::string name = "making_" + std::to_string(getpid()) + ".bin";
    const std::string path = testmedia::MediaDir() + "/" + name;

    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        std::filesystem::remove(path + ".lock", ec);
    }
    // Names in the media folder that start with this test's name, other
    // than the file itself and its lock.
    std::vector<std::string> Leftovers() const
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(testmedia::MediaDir())) {
            const std::string n = entry.path().filename().string();
            if (n.rfind(name, 0) == 0 && n != name && n != name + ".lock")
                found.push_back(n);
        }
        return found;
    }
    static std::string Bytes(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

// Writes `text` into `into` a piece at a time, telling `ready` after the first.
bool WriteSlowly(const std::string& into, const std::string& text, int ready)
{
    std::ofstream out(into, std::ios::binary);
    for (size_t i = 0; i < text.size(); ++i) {
        out << text[i] << std::flush;
        if (i == 0 && ready >= 0 && ::write(ready, "w", 1) != 1)
            return false;
        ::usleep(2000);
    }
    out.close();
    return bool(out);
}

// A process killed while it makes a file leaves neither the file nor a part
// of it under any name; the next making starts afresh.
TEST_F(MediaMaking, AKilledMakerLeavesNothingBehind)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t maker = ::fork();
    ASSERT_GE(maker, 0);
    if (maker == 0) {
        ::close(pipeFds[0]);
        testmedia::MakeMediaFile(name, [&](const std::string& into) {
            WriteSlowly(into, "started", pipeFds[1]);
            ::pause();  // killed here, in the middle of the making
            return true;
        });
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    pollfd started{pipeFds[0], POLLIN, 0};
    const bool writing = ::poll(&started, 1, waits::kPromptMs) == 1;
    ::kill(maker, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(maker, &status, 0), maker);
    ::close(pipeFds[0]);
    ASSERT_TRUE(writing) << "the maker never began to write";
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});

    EXPECT_EQ(testmedia::MakeMediaFile(name, [](const std::string& into) { return WriteSlowly(into, "whole", -1); }),
              path);
    EXPECT_EQ(Bytes(path), "whole");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// Two processes making one file at once: one makes it, the other waits and
// takes it as made; nobody ever sees a part of it.
TEST_F(MediaMaking, TwoProcessesAtOnceMakeItOnce)
{
    const std::string calls = testmedia::ScratchDir("media_making") + "/calls";
    const std::string text(200, 'x');
    auto make = [&] {
        return testmedia::MakeMediaFile(name, [&](const std::string& into) {
            std::ofstream(calls, std::ios::app) << "made\n";
            return WriteSlowly(into, text, -1);
        });
    };
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        const std::string made = make();
        ::_exit(made == path && Bytes(made) == text ? 0 : 1);
    }
    const std::string made = make();
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process saw a part of the file";
    EXPECT_EQ(made, path);
    EXPECT_EQ(Bytes(path), text);
    EXPECT_EQ(Bytes(calls), "made\n");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// A making that fails leaves nothing, and gives no path.
TEST_F(MediaMaking, AFailedMakingLeavesNothing)
{
    EXPECT_EQ(testmedia::MakeMediaFile(name, [](const std::string& into) {
                  WriteSlowly(into, "broken", -1);
                  return false;
              }),
              "");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

}  // namespace
