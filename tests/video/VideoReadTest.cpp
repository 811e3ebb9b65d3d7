#include <gtest/gtest.h>

#include <algorithm>
#include <QThread>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

#include "tests/support/CapturedStdout.h"
#include "tests/support/Waits.h"
#include "tests/video/VideoTestSupport.h"

namespace {

using testmedia::ClipSpec;
using testmedia::Container;
using videotest::Clip;
using videotest::Range;
using videotest::ReadNumbers;
using videotest::Remade;

// Waits until the reader has filled the source ring (three frames queued).
bool WaitForFullRing(VideoPipeline& p)
{
    return waits::Until([&] { return p.sourceRing->writeIndex == p.sourceRing->readIndex; });
}

// A read hands the slot's picture over and gives the caller's previous
// buffer to the reader to fill: never a buffer the caller still shares, nor
// memory the caller wrapped itself.
TEST(ReadFrameBuffers, APictureStillInUseIsNeverWrittenAgain)
{
    const std::string path = testmedia::MakeClip(Clip(Container::Mp4H264));
    ASSERT_FALSE(path.empty());
    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    cv::Mat frame;
    ASSERT_EQ(p.ReadFrame(frame), 0);
    const cv::Mat kept = frame;  // shared with the caller's next reads
    const cv::Mat keptCopy = kept.clone();

    std::vector<uchar> own(static_cast<size_t>(frame.total() * frame.elemSize()), 7);
    cv::Mat wrapped(frame.rows, frame.cols, CV_8UC3, own.data());
    ASSERT_EQ(p.ReadFrame(wrapped), 0);
    EXPECT_NE(wrapped.data, own.data());
    EXPECT_EQ(testmedia::ReadFrameNumber(wrapped), 1);

    std::vector<int> numbers;
    while (p.ReadFrame(frame) == 0)
        numbers.push_back(testmedia::ReadFrameNumber(frame));
    EXPECT_EQ(numbers, Range(2, 28));
    EXPECT_EQ(cv::norm(kept, keptCopy, cv::NORM_INF), 0.0);
    EXPECT_TRUE(std::all_of(own.begin(), own.end(), [](uchar v) { return v == 7; }));
}

struct ContainerCase {
    const char* name;
    ClipSpec clipSpec;
    int width, height;  // of the decoded stream
    int declaredFrames;  // the container's own count, 0 where it keeps none
};

void PrintTo(const ContainerCase& c, std::ostream* os) { *os << c.name; }

class ReadEveryFrame : public ::testing::TestWithParam<ContainerCase> {};

// Every frame once, in display order, from frame 0 to the last (the decoder's
// held-back pictures at the end included), then the end on every call.
TEST_P(ReadEveryFrame, DeliversEachFrameOnceInOrder)
{
    const ContainerCase& c = GetParam();
    const std::string path = testmedia::MakeClip(c.clipSpec);
    ASSERT_FALSE(path.empty());
    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    EXPECT_TRUE(p.active);
    // The picture itself, levels included (a full-range source read as
    // limited range is off by about 16 levels).
    cv::Mat first;
    ASSERT_EQ(p.ReadFrame(first), 0);
    if (c.width == c.clipSpec.width) {
        const cv::Mat drawn = testmedia::DrawFrame(c.clipSpec, 0);
        cv::Mat diff;
        cv::absdiff(first, drawn, diff);
        const cv::Scalar error = cv::mean(diff);
        EXPECT_LT((error[0] + error[1] + error[2]) / 3, 8.0);
    }
    std::vector<int> numbers = {testmedia::ReadFrameNumber(first)};
    for (int n : ReadNumbers(p))
        numbers.push_back(n);
    EXPECT_EQ(numbers, Range(0, c.clipSpec.frames));
    cv::Mat frame;
    EXPECT_EQ(p.ReadFrame(frame), 1);
    EXPECT_EQ(p.ReadFrame(frame), 1);
    EXPECT_EQ(p.reader.frameWidth, c.width);
    EXPECT_EQ(p.reader.frameHeight, c.height);
    EXPECT_EQ(p.info.fps, 25);
    EXPECT_EQ(p.info.frames, c.clipSpec.frames);
    EXPECT_EQ(p.info.declaredFrames, c.declaredFrames);
    p.Finish();
    EXPECT_FALSE(p.active);
    EXPECT_EQ(p.reader.formatContext, nullptr);
}

ClipSpec AudioFirst(Container c)
{
    ClipSpec s = Clip(c);
    s.audioFirst = true;
    return s;
}

ClipSpec TwoStreams()
{
    ClipSpec s = Clip(Container::MkvH264);
    s.twoVideoStreams = true;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Containers, ReadEveryFrame,
    ::testing::Values(ContainerCase{"mp4_bframes", Clip(Container::Mp4H264, 72), 320, 180, 72},
                      ContainerCase{"webm_vp9", Clip(Container::WebmVp9), 320, 180, 0},
                      ContainerCase{"mkv_h264", Clip(Container::MkvH264), 320, 180, 0},
                      ContainerCase{"avi_mjpeg", Clip(Container::AviMjpeg), 320, 180, 30},
                      ContainerCase{"mp4_audio_first", AudioFirst(Container::Mp4H264), 320, 180, 30},
                      ContainerCase{"webm_audio_first", AudioFirst(Container::WebmVp9), 320, 180, 0},
                      // the default stream, the first, is read, not the half-size one
                      ContainerCase{"two_video_streams", TwoStreams(), 320, 180, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct RateCase {
    const char* name;
    ClipSpec clipSpec;
    int fps, num, den;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class FrameRate : public ::testing::TestWithParam<RateCase> {};

// The rate is the video stream's, exact beside its truncated form, and the
// frame count is the duration times that rate.
TEST_P(FrameRate, IsTheVideoStreamsRate)
{
    const RateCase& c = GetParam();
    const std::string path = testmedia::MakeClip(c.clipSpec);
    ASSERT_FALSE(path.empty());
    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    EXPECT_EQ(p.info.fps, c.fps);
    EXPECT_EQ(p.info.rateNum, c.num);
    EXPECT_EQ(p.info.rateDen, c.den);
    EXPECT_EQ(ReadNumbers(p), Range(0, c.clipSpec.frames));
}

ClipSpec Ntsc(Container c)
{
    ClipSpec s = Clip(c);
    s.fpsNum = 30000;
    s.fpsDen = 1001;
    return s;
}

INSTANTIATE_TEST_SUITE_P(Rates, FrameRate,
                         ::testing::Values(RateCase{"ntsc_mp4", Ntsc(Container::Mp4H264), 29, 30000, 1001},
                                           RateCase{"ntsc_mkv", Ntsc(Container::MkvH264), 29, 30000, 1001},
                                           RateCase{"audio_first", AudioFirst(Container::Mp4H264), 25, 25, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Frames spaced unevenly, in a container that keeps a 25 fps label beside
// them, come out at that constant rate: a gap repeats the frame on screen,
// so the count is the duration times the rate and frame k is the picture
// shown at time k / rate.
TEST(ReadVariableRate, WithAFittingLabelComesOutAtAConstantRate)
{
    ClipSpec clipSpec = Clip(Container::MkvH264);
    clipSpec.variableRate = true;
    const std::string path = testmedia::MakeClip(clipSpec);
    ASSERT_FALSE(path.empty());
    const double duration = std::stod(testmedia::Probe(path, "duration"));
    const std::vector<double> times = testmedia::FrameTimes(clipSpec);

    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    EXPECT_EQ(p.info.rateNum, 25);
    EXPECT_EQ(p.info.rateDen, 1);
    const std::vector<int> numbers = ReadNumbers(p);
    EXPECT_NEAR(numbers.size(), duration * 25, 1.0);
    for (size_t k = 0; k < numbers.size(); ++k) {
        int shown = 0;
        while (shown + 1 < clipSpec.frames && times[static_cast<size_t>(shown) + 1] <= k / 25.0 + 1e-6)
            ++shown;
        EXPECT_EQ(numbers[k], shown) << "slot " << k;
    }
}

// 68 pictures over 444 frame times at 15 fps in an AVI, the frame times
// between them empty index entries (a repeated picture, as capture cards and
// screen recorders write): read at the declared rate, every picture for as
// long as it stands, so the clip keeps its 29.6 s.
TEST(ReadVariableRate, EmptyIndexEntriesRepeatThePictureBeforeThem)
{
    auto frameTime = [](int n) { return static_cast<int>(std::floor(n * 443.0 / 67 + 0.5)); };
    const std::string path =
        Remade(testmedia::MakeClip(Clip(Container::Mp4H264, 100)), "repeats_68_of_444.avi",
               {"-vf", "select='lt(n\\,68)',settb=1/15,setpts='floor(N*443/67+0.5)'", "-fps_mode", "passthrough", "-r",
                "15", "-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj420p", "-f", "avi"});
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(testmedia::Probe(path, "nb_frames"), "444");
    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    const std::vector<int> numbers = ReadNumbers(p);
    const double rate = double(p.info.rateNum) / p.info.rateDen;
    ASSERT_GT(rate, 0.0);
    EXPECT_NEAR(numbers.size() / rate, 444 / 15.0, 1.0 / rate);
    ASSERT_EQ(numbers.size(), 444u);
    for (size_t k = 0; k < numbers.size(); ++k) {
        int shown = 0;
        while (shown + 1 < 68 && frameTime(shown + 1) <= static_cast<int>(k))
            ++shown;
        EXPECT_EQ(numbers[k], shown) << "frame " << k;
    }
}

struct LabelCase {
    const char* name;
    std::string (*source)();  // makes the clip when the test runs
    int frames;
    double rate;  // expected of the reading, about
};

void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }

class ReadMislabelledRate : public ::testing::TestWithParam<LabelCase> {};

// A variable-rate stream whose label does not fit its frames (phone clips)
// is read one picture per decoded frame, at about its real rate: repeated
// frames would show the analysis no motion every other frame.
TEST_P(ReadMislabelledRate, DeliversEveryFrameOnceAtItsRealRate)
{
    const LabelCase& c = GetParam();
    const std::string path = c.source();
    ASSERT_FALSE(path.empty());
    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    EXPECT_EQ(ReadNumbers(p), Range(0, c.frames));
    EXPECT_NEAR(double(p.info.rateNum) / p.info.rateDen, c.rate, c.rate * 0.05);
    EXPECT_EQ(p.info.fps, int(double(p.info.rateNum) / p.info.rateDen));
}

ClipSpec Thirty(int frames)
{
    ClipSpec s = Clip(Container::MkvH264, frames);
    s.fpsNum = 30;
    return s;
}

// About 30 frames a second with time stamps on a 1/60 s grid (one frame in
// ten a tick early), labelled 60 fps: with the label as default duration, or
// with none, so the label comes from the time stamps alone.
std::string LabelledSixty(bool defaultDuration)
{
    const std::vector<std::string> args = {
        "-vf", "settb=1/60,setpts='(2*N-eq(mod(N\\,10)\\,5))/(60*TB)'", "-fps_mode", "passthrough",
        "-enc_time_base", "1/60", "-r", defaultDuration ? "60" : "1000", "-c:v", "libx264", "-preset", "veryfast",
        "-crf", "18", "-g", "12", "-bf", "2", "-f", "matroska"};
    return Remade(testmedia::MakeClip(Thirty(90)), defaultDuration ? "label60_dd.mkv" : "label60_stamps.mkv", args);
}

ClipSpec GappyMp4()
{
    ClipSpec s = Clip(Container::Mp4H264);
    s.variableRate = true;  // one interval missing after every fifth frame: 150/7 fps on average, labelled 25
    return s;
}

INSTANTIATE_TEST_SUITE_P(Clips, ReadMislabelledRate,
                         ::testing::Values(LabelCase{"label_60_default_duration", [] { return LabelledSixty(true); }, 90, 30.0},
                                           LabelCase{"label_60_from_stamps", [] { return LabelledSixty(false); }, 90, 30.0},
                                           LabelCase{"gappy_mp4", [] { return testmedia::MakeClip(GappyMp4()); }, 30,
                                                     150.0 / 7}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two recordings joined into one MPEG-TS (camcorder files, cut and joined
// captures) with time stamps that jump between them: every frame once, in
// order, nothing filled in for the jump.
struct JoinCase {
    const char* name;
    const char* firstOffset;   // seconds added to the time stamps of frames 0..49
    const char* secondOffset;  // and of frames 50..99
};

void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

class ReadJoinedStream : public ::testing::TestWithParam<JoinCase> {};

// The two parts of the case joined into one file.
std::string Joined(const JoinCase& c)
{
    const std::string source = testmedia::MakeClip(Clip(Container::Mp4H264, 100));
    const std::vector<std::string> encode = {"-fps_mode", "passthrough", "-c:v", "libx264", "-preset", "veryfast",
                                             "-crf", "18", "-g", "12", "-bf", "2", "-f", "mpegts"};
    auto part = [&](const char* select, const char* offset, const std::string& name) {
        std::vector<std::string> args = {"-vf", std::string("select='") + select + "',setpts=PTS-STARTPTS",
                                         "-output_ts_offset", offset};
        args.insert(args.end(), encode.begin(), encode.end());
        return Remade(source, std::string(c.name) + "_" + name, args);
    };
    const std::string first = part("lt(n\\,50)", c.firstOffset, "a.ts");
    const std::string second = part("gte(n\\,50)", c.secondOffset, "b.ts");
    if (first.empty() || second.empty())
        return std::string();
    return videotest::Concatenated({first, second},
                                   testmedia::ScratchDir(std::string("joined_") + c.name) + "/joined.ts");
}

TEST_P(ReadJoinedStream, DeliversEveryFrameOnceAcrossTheJump)
{
    const std::string joined = Joined(GetParam());
    ASSERT_FALSE(joined.empty());
    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(joined.c_str()), 0);
    EXPECT_EQ(ReadNumbers(p), Range(0, 100));
}

// Once a run has crossed the jump, frames are numbered by counting: a jump
// to frame n shows picture n, on either side of the jump, and one past the
// last frame shows nothing.
TEST_P(ReadJoinedStream, AJumpAfterTheJoinIsReadReachesTheCountedFrame)
{
    const std::string joined = Joined(GetParam());
    ASSERT_FALSE(joined.empty());
    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(joined.c_str()), 0);
    ASSERT_EQ(ReadNumbers(p), Range(0, 100));
    for (int target : {60, 15000, 99, 52, 100}) {
        ASSERT_EQ(p.reader.GotoFrame(target), 0);
        EXPECT_EQ(ReadNumbers(p), Range(target, std::max(0, 100 - target))) << "jump to " << target;
    }
}

// A jump as the first thing on the source, before any run has crossed the
// join: counted to by reading packets, it shows picture n as well, with
// the second recording's time stamps below the first's or above them.
TEST_P(ReadJoinedStream, AJumpOnTheSourceJustOpenedReachesTheCountedFrame)
{
    const std::string joined = Joined(GetParam());
    ASSERT_FALSE(joined.empty());
    for (int target : {99, 60, 52, 55, 100, 15000}) {
        VideoPipeline p;
        ASSERT_EQ(p.OpenSource(joined.c_str()), 0);
        ASSERT_EQ(p.reader.GotoFrame(target), 0);
        EXPECT_EQ(ReadNumbers(p), Range(target, std::max(0, 100 - target))) << "jump to " << target;
    }
}

INSTANTIATE_TEST_SUITE_P(Jumps, ReadJoinedStream,
                         ::testing::Values(JoinCase{"forward_600s", "0", "600"}, JoinCase{"backward_600s", "600", "0"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A YUV source in the full 0-255 range (phones, some cameras) keeps its
// levels: read as limited range its mid greys would be stretched.
TEST(ReadSource, AFullRangeSourceKeepsItsLevels)
{
    ClipSpec clipSpec = Clip(Container::AviMjpeg);
    const std::string avi = testmedia::MakeClip(clipSpec);
    const std::string path = testmedia::ScratchDir("full_range") + "/full.webm";
    ASSERT_EQ(testmedia::RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", avi, "-frames:v", "1",
                                     "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-crf", "10",
                                     "-b:v", "0", "-vf", "scale=out_range=full,format=yuv420p", "-color_range", "pc",
                                     path}),
              0);
    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    cv::Mat frame;
    ASSERT_EQ(p.ReadFrame(frame), 0);
    // Read as limited range, the contrast of the mid tones (where nothing
    // clips) would grow by 255/219.
    const cv::Mat drawn = testmedia::DrawFrame(clipSpec, 0).reshape(1);
    cv::Mat mid;
    cv::inRange(drawn, 60, 195, mid);
    cv::Scalar mean, got, expected;
    cv::meanStdDev(frame.reshape(1), mean, got, mid);
    cv::meanStdDev(drawn, mean, expected, mid);
    EXPECT_NEAR(got[0] / expected[0], 1.0, 0.04);
}

struct GotoCase {
    Container container;
    int frame;
};

void PrintTo(const GotoCase& c, std::ostream* os) { *os << int(c.container) << " frame " << c.frame; }

class GotoFrame : public ::testing::TestWithParam<GotoCase> {};

// A jump delivers frame n itself, then the rest in order; below the seek
// threshold by decoding from the start, above it after a seek.
TEST_P(GotoFrame, DeliversTheFrameAskedFor)
{
    const GotoCase& c = GetParam();
    const ClipSpec clipSpec = Clip(c.container, 72);
    const std::string path = testmedia::MakeClip(clipSpec);
    ASSERT_FALSE(path.empty());
    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    // Read a little first, so the old run has frames queued that must not show.
    ASSERT_EQ(ReadNumbers(p, 2), Range(0, 2));
    ASSERT_EQ(p.reader.GotoFrame(c.frame), 0);
    EXPECT_EQ(ReadNumbers(p), Range(c.frame, std::max(0, clipSpec.frames - c.frame)));
}

INSTANTIATE_TEST_SUITE_P(Frames, GotoFrame,
                         ::testing::Values(GotoCase{Container::Mp4H264, 0}, GotoCase{Container::Mp4H264, 1},
                                           GotoCase{Container::Mp4H264, 13}, GotoCase{Container::Mp4H264, 50},
                                           GotoCase{Container::Mp4H264, 51}, GotoCase{Container::Mp4H264, 60},
                                           GotoCase{Container::Mp4H264, 71}, GotoCase{Container::Mp4H264, 500},
                                           GotoCase{Container::WebmVp9, 61}, GotoCase{Container::MkvH264, 59},
                                           GotoCase{Container::AviMjpeg, 55}));

// 250 frames whose rate falls from 30 to 15 a second after frame 125: read
// one picture per frame, so the frame numbers come from counting.
std::string SlowingClip()
{
    return Remade(testmedia::MakeClip(Thirty(250)), "slowing_30_15.mp4",
                  {"-vf", "settb=1/30,setpts='(N+max(0\\,N-125))/(30*TB)'", "-fps_mode", "passthrough", "-c:v",
                   "libx264", "-preset", "veryfast", "-crf", "18", "-g", "12", "-bf", "2", "-f", "mp4"});
}

struct CountedGotoCase {
    const char* name;
    std::string (*source)();  // makes the clip when the test runs
    int frames;
    std::vector<int> targets;  // jumped to in turn
};

void PrintTo(const CountedGotoCase& c, std::ostream* os) { *os << c.name; }

class GotoCountedFrame : public ::testing::TestWithParam<CountedGotoCase> {};

// Where frames are numbered by counting them, a jump to frame n delivers the
// picture counted n from the start, then the rest in order, and a jump past
// the last frame delivers nothing; also where a run has already read ahead.
TEST_P(GotoCountedFrame, DeliversTheFrameCountedFromTheStart)
{
    const CountedGotoCase& c = GetParam();
    const std::string path = c.source();
    ASSERT_FALSE(path.empty());
    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    ASSERT_EQ(ReadNumbers(p, 2), Range(0, 2));
    for (int target : c.targets) {
        ASSERT_EQ(p.reader.GotoFrame(target), 0);
        const int rest = std::max(0, c.frames - target);
        EXPECT_EQ(ReadNumbers(p), Range(target, rest)) << "jump to " << target;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Clips, GotoCountedFrame,
    ::testing::Values(CountedGotoCase{"slowing", SlowingClip, 250, {60, 200, 249, 250, 130, 51}},
                      CountedGotoCase{"label_60", [] { return LabelledSixty(true); }, 90, {89, 60, 88}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadSource, RepeatedJumpsEachStartAtTheirFrame)
{
    const std::string path = testmedia::MakeClip(Clip(Container::Mp4H264, 72));
    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    for (int target : {66, 52, 3, 70}) {
        ASSERT_EQ(p.reader.GotoFrame(target), 0);
        EXPECT_EQ(ReadNumbers(p, 2), Range(target, 2)) << target;
    }
}

struct BadSource {
    const char* name;
    std::string (*source)();  // makes the file when the test runs
    std::string message;
};

void PrintTo(const BadSource& c, std::ostream* os) { *os << c.name; }

class OpenFailure : public ::testing::TestWithParam<BadSource> {};

// A file that cannot be read: -1, the reader's message, nothing active.
TEST_P(OpenFailure, RefusesWithTheReadersMessage)
{
    const BadSource& c = GetParam();
    VideoPipeline p;
    testing::internal::CaptureStdout();
    const std::string path = c.source();
    const int rc = p.OpenSource(path.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, -1);
    EXPECT_FALSE(p.active);
    EXPECT_FALSE(p.reader.opened);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    p.Finish();  // nothing to do
    cv::Mat frame;
    EXPECT_EQ(p.ReadFrame(frame), 1);
}

std::string AudioOnlyFile()
{
    return testmedia::MakeMediaFile("tone_only.wav", [](const std::string& into) {
        return testmedia::RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                      "sine=frequency=440:duration=0.2", "-f", "wav", into}) == 0;
    });
}

std::string TextFile()
{
    return testmedia::MakeMediaFile("not a video.mp4", [](const std::string& into) {
        std::ofstream out(into);
        out << "plain text, no media here\n";
        out.close();
        return bool(out);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Files, OpenFailure,
    ::testing::Values(BadSource{"missing", [] { return std::string("/nonexistent/clip.mp4"); },
                                "Couldn't open input stream, file=/nonexistent/clip.mp4\n"},
                      BadSource{"text", TextFile, "Couldn't open input stream"},
                      BadSource{"audio_only", AudioOnlyFile, "Didn't find a Queue stream.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The reader polls its flag while it waits for room: the end of the
// pipeline stops it though no frame is taken.  Should it wait on, frames are
// taken so it can end.
TEST(ReadSource, StopsAReaderBlockedOnAFullRing)
{
    const std::string path = testmedia::MakeClip(Clip(Container::Mp4H264, 72));
    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    ASSERT_TRUE(WaitForFullRing(p));
    QThread::usleep(20000);
    EXPECT_TRUE(p.reader.running) << "blocked, not ended";
    EXPECT_TRUE(waits::ReturnsByItself([&] { p.Finish(); }, [&] { p.sourceRing->AcquireReadSlot(); }))
        << "the reader waited for room after it was stopped";
    EXPECT_FALSE(p.reader.running);
    EXPECT_FALSE(p.active);
}

TEST(ReadSource, FinishLeavesTheQueuedFramesThenTheEnd)
{
    const std::string path = testmedia::MakeClip(Clip(Container::Mp4H264, 72));
    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    ASSERT_TRUE(WaitForFullRing(p));
    p.Finish();
    EXPECT_FALSE(p.active);
    EXPECT_FALSE(p.reader.running);
    EXPECT_EQ(ReadNumbers(p), Range(0, 3));
    p.Finish();  // a second call does nothing
    EXPECT_FALSE(p.active);
}

TEST(ReadSource, OpeningAgainWhileActiveReadsTheNewSourceFromItsStart)
{
    const std::string first = testmedia::MakeClip(Clip(Container::Mp4H264, 72));
    const std::string second = testmedia::MakeClip(Clip(Container::MkvH264));
    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(first.c_str()), 0);
    ASSERT_EQ(ReadNumbers(p, 5), Range(0, 5));
    ASSERT_EQ(p.OpenSource(second.c_str()), 0);
    EXPECT_EQ(ReadNumbers(p), Range(0, 30));
}

// A source of fewer frames than the ring holds may end before the opener
// looks; it is still opened and read whole.
TEST(ReadSource, ATinySourceIsReadWhole)
{
    ClipSpec clipSpec = Clip(Container::MkvH264, 2);
    const std::string path = testmedia::MakeClip(clipSpec);
    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    EXPECT_EQ(ReadNumbers(p), Range(0, 2));
}

// A damaged packet is skipped: its time shows the frame before it, every
// later frame still arrives, and the error is printed once.
TEST(ReadSource, DamagedPacketsAreSkippedAndReadingGoesOn)
{
    const std::string source = testmedia::MakeClip(Clip(Container::AviMjpeg));
    const std::string path = testmedia::DamagedCopy(source, "damaged.avi", {10, 20}, 0, -1);
    VideoPipeline p;
    CapturedStdout printed;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    const std::vector<int> numbers = ReadNumbers(p);
    const std::string out = printed.Take();
    std::vector<int> expected = Range(0, 30);
    expected[10] = 9;
    expected[20] = 19;
    EXPECT_EQ(numbers, expected);
    size_t count = 0;
    for (size_t at = out.find("Decode Error.\n"); at != std::string::npos; at = out.find("Decode Error.\n", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << out;
}

// The first `bytes` bytes of a file, as an interrupted copy or download leaves it.
std::string CutCopy(const std::string& source, size_t bytes, const std::string& name)
{
    std::ifstream in(source, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    data.resize(std::min(bytes, data.size()));
    const std::string path = testmedia::ScratchDir(name) + "/" + name;
    std::ofstream(path, std::ios::binary) << data;
    return path;
}

struct DamageCase {
    const char* name;
    std::string (*source)();  // makes the file when the test runs
    std::string warning;  // the start of the one warning expected, empty for none
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

struct DamageLog : videotest::LogFixture, ::testing::WithParamInterface<DamageCase> {};

// A source that ends well before the length it states, or that does not
// decode in places, leaves one warning in the log for the run, with the
// frame reached first and the file's name after it.
TEST_P(DamageLog, OneWarningPerRunWithTheFrameReached)
{
    const DamageCase& c = GetParam();
    const std::string path = c.source();
    ASSERT_FALSE(path.empty());
    VideoPipeline p;
    CapturedStdout printed;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    const std::vector<int> numbers = ReadNumbers(p);
    printed.Take();
    ASSERT_FALSE(numbers.empty());
    p.Finish();
    const QStringList warnings = Texts(2);
    if (c.warning.empty()) {
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join("; ").toStdString();
        return;
    }
    ASSERT_EQ(warnings.size(), 1) << warnings.join("; ").toStdString();
    const std::string text = warnings[0].toStdString();
    std::string expected = c.warning;
    const size_t reached = expected.find("%reached");
    if (reached != std::string::npos)
        expected.replace(reached, 8, std::to_string(numbers.size()));
    // The file's base name last, where a long one is cut off.
    const std::string file = std::filesystem::path(path).filename().string();
    EXPECT_EQ(text, (expected + file).substr(0, 79));
}

std::string LongClip() { return testmedia::MakeClip(Clip(Container::AviMjpeg, 120)); }

// The frame index ahead of the frames, so a cut file still states its length.
std::string HeaderFirstClip()
{
    return Remade(LongClip(), "faststart_120.mp4",
                  {"-c:v", "libx264", "-preset", "veryfast", "-g", "12", "-movflags", "+faststart", "-f", "mp4"});
}

INSTANTIATE_TEST_SUITE_P(
    Sources, DamageLog,
    ::testing::Values(
        DamageCase{"whole", LongClip, ""},
        // The file's duration is the sound's, which runs on after the picture.
        DamageCase{"sound_longer_than_picture",
                   [] {
                       return Remade(testmedia::MakeClip(Clip(Container::MkvH264)), "long_sound.mkv",
                                     {"-f", "lavfi", "-i", "sine=frequency=440:duration=4", "-map", "0:v", "-map",
                                      "1:a", "-c:v", "copy", "-c:a", "libopus", "-f", "matroska"});
                   },
                   ""},
        DamageCase{"cut_avi", [] { return CutCopy(LongClip(), std::filesystem::file_size(LongClip()) * 2 / 5, "cut.avi"); },
                   "Source cut short, ends at frame %reached of 120: "},
        DamageCase{"cut_mp4_header_first",
                   [] {
                       return CutCopy(HeaderFirstClip(), std::filesystem::file_size(HeaderFirstClip()) / 2,
                                      "cut_with_a_rather_long_file_name_that_a_camera_or_phone_might_give.mp4");
                   },
                   "Source cut short, ends at frame %reached of 120: "},
        DamageCase{"damaged_packets",
                   [] { return testmedia::DamagedCopy(testmedia::MakeClip(Clip(Container::AviMjpeg)), "damaged_log.avi", {10, 20}, 0, -1); },
                   "Decode error in source at frame 10: "}),
    [](const auto& info) { return std::string(info.param.name); });

struct StopLog : videotest::LogFixture {};

// A timelapse at one picture a second whose last pictures the decoder gives
// out only once the file has ended (B-frames): with nothing taken, the ring
// is full by then, and a stop (as the export's first look at the frame size
// makes) leaves pictures undelivered.  The source is whole: no warning.
TEST_F(StopLog, ARunStoppedAfterTheEndOfAShortClipWarnsOfNothing)
{
    ClipSpec timelapse = Clip(Container::Mp4H264, 5);
    timelapse.width = 160;
    timelapse.height = 120;
    timelapse.fpsNum = 1;
    const std::string path = testmedia::MakeClip(timelapse);
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(testmedia::Probe(path, "has_b_frames"), "2");
    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    ASSERT_TRUE(WaitForFullRing(p));
    p.Finish();
    EXPECT_TRUE(Texts(2).isEmpty()) << Texts(2).join("; ").toStdString();
    // Read whole, it is.
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    EXPECT_EQ(ReadNumbers(p), Range(0, 5));
    p.Finish();
    EXPECT_TRUE(Texts(2).isEmpty()) << Texts(2).join("; ").toStdString();
}

// A Matroska copy of the file whose header states the given duration.
std::string WithStatedDuration(const std::string& source, const std::string& name, double seconds)
{
    return testmedia::MakeMediaFile(name, [&](const std::string& into) {
        std::ifstream in(source, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The segment's Duration element: 8 bytes of a big-endian double, in
        // milliseconds (the default time stamp scale).
        const size_t at = data.find("\x44\x89\x88");
        if (source.empty() || at == std::string::npos || at + 11 > data.size())
            return false;
        const double ms = seconds * 1000;
        uint64_t bits = 0;
        std::memcpy(&bits, &ms, sizeof bits);
        for (int i = 0; i < 8; ++i)
            data[at + 3 + i] = static_cast<char>(bits >> (56 - 8 * i));
        return static_cast<bool>(std::ofstream(into, std::ios::binary) << data);
    });
}

// 100 pictures at 25 fps, the last 50 stamped 10 s later: 14 s in all.
std::string StillForTenSeconds()
{
    return Remade(testmedia::MakeClip(Clip(Container::AviMjpeg, 100)), "still_10s.mkv",
                  {"-vf", "settb=1/1000,setpts='(N/25+gte(N\\,50)*10)/TB'", "-fps_mode", "passthrough", "-c:v",
                   "libx264", "-preset", "veryfast", "-crf", "18", "-g", "12", "-bf", "2", "-f", "matroska"});
}

struct StatedLengthCase {
    const char* name;
    double seconds;  // the duration the header states; 0: as written
    bool pause;      // the jump is a pause: picture 49 stays on screen over it
};

void PrintTo(const StatedLengthCase& c, std::ostream* os) { *os << c.name; }

class ReadPausedStream : public ::testing::TestWithParam<StatedLengthCase> {};

// A forward jump in the time stamps is a pause as far as the stream's stated
// length and a second beyond it reach; a stamp further on is damage, and
// the count goes on after the picture before, filling nothing.
TEST_P(ReadPausedStream, FillsAPauseWithinTheStatedLength)
{
    const StatedLengthCase& c = GetParam();
    const std::string path = c.seconds > 0
                                 ? WithStatedDuration(StillForTenSeconds(), std::string("still_10s_") + c.name + ".mkv",
                                                      c.seconds)
                                 : StillForTenSeconds();
    ASSERT_FALSE(path.empty());
    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    ASSERT_EQ(p.info.rateNum, 25);
    ASSERT_EQ(p.info.rateDen, 1);
    std::vector<int> expected = Range(0, 100);
    if (c.pause)
        expected.insert(expected.begin() + 50, 250, 49);
    EXPECT_EQ(ReadNumbers(p), expected);
}

// The jump lands at frame 300 (12 s).
INSTANTIATE_TEST_SUITE_P(Lengths, ReadPausedStream,
                         ::testing::Values(StatedLengthCase{"as_written", 0.0, true},
                                           StatedLengthCase{"within_a_second", 11.2, true},
                                           StatedLengthCase{"over_a_second_short", 10.8, false},
                                           StatedLengthCase{"far_short", 4.0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Written live (no length stated, no index): 100 pictures at 25 fps with a
// pause of 1.6 s after picture 29, and sound for 10 s, longer than the
// video's 5.6 s.  Picture 70 is damaged: stamped 5 s late, at 9.4 s, within
// the sound's length but far beyond the video's.
std::string LiveWithDamageAfterTheVideosEnd()
{
    const std::string written =
        Remade(testmedia::MakeClip(Clip(Container::AviMjpeg, 100)), "live_pause_sound.mkv",
               {"-f", "lavfi", "-i", "sine=duration=10", "-vf", "settb=1/1000,setpts='(N/25+gte(N\\,30)*1.6)/TB'",
                "-fps_mode", "passthrough", "-map", "0:v", "-map", "1:a", "-c:a", "libopus", "-c:v", "libx264",
                "-preset", "veryfast", "-crf", "18", "-g", "12", "-bf", "0", "-f", "matroska"},
               true);
    return Remade(written, "live_pause_sound_damaged.mkv",
                  {"-map", "0", "-c", "copy", "-bsf:v", "setts=pts=if(eq(N\\,70)\\,PTS+5/TB\\,PTS)", "-f",
                   "matroska"},
                  true);
}

// Where nothing states a length, the video's own end, found at the file's
// end, bounds a pause: the pause is kept, and the damaged stamp, beyond the
// video's end though within the sound's, is no pause and fills nothing.
TEST(ReadLiveRecording, KeepsAPauseWithinTheVideosEndAndFillsNoDamageBeyond)
{
    const std::string path = LiveWithDamageAfterTheVideosEnd();
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(testmedia::Probe(path, "duration"), "N/A");
    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    ASSERT_EQ(p.info.rateNum, 25);
    ASSERT_EQ(p.info.rateDen, 1);
    std::vector<int> expected = Range(0, 100);
    expected.insert(expected.begin() + 30, 40, 29);
    EXPECT_EQ(ReadNumbers(p), expected);
}

struct GotoLog : videotest::LogFixture {};

// The source gone when the jump reopens it: -1, the message in the log, and
// no thread runs on the failed input.
TEST_F(GotoLog, AFailedJumpIsLoggedAndStopsReading)
{
    const std::string clip = testmedia::MakeClip(Clip(Container::MkvH264));
    const std::string path = testmedia::ScratchDir("goto_fail") + "/clip.mkv";
    std::filesystem::copy_file(clip, path);
    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    std::filesystem::remove(path);
    testing::internal::CaptureStdout();
    EXPECT_EQ(p.reader.GotoFrame(120), -1);
    testing::internal::GetCapturedStdout();
    const QStringList errors = Texts(3);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Error input goto frame 120: Code -1: ")) << errors[0].toStdString();
    EXPECT_FALSE(p.reader.running);
    EXPECT_FALSE(p.reader.opened);
    EXPECT_EQ(p.reader.GotoFrame(3), -1) << "nothing open to jump in";
}

}  // namespace
