/*
 * Drives the player's frame source by hand: tests call Open, Goto, Pause, Continue, Stop, Redraw
 * and Timeout directly instead of letting the timer fire, and record every frameReady, Position
 * and Ended signal. Generated clips draw each frame's number into its picture, so a shown frame
 * can be checked against the index it was emitted with. Parameterised cases cover the ways of
 * reaching a frame, containers that store no frame count, and the tick interval derived from a
 * rate. Other tests watch /proc for threads and descriptors left behind after reopening.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "player/PlayerCapture.h"
#include "tests/player/PlayerTestSupport.h"
#include "tests/support/TestMedia.h"
#include "tests/support/Waits.h"

namespace {

using testmedia::ClipSpec;
using testmedia::Container;

// Builds a clip of the given length, container and rate numerator, and returns its path for Open.
std::string Clip(int frames, Container container = Container::Mp4H264, int fpsNum = 25)
{
    ClipSpec clipSpec;
    clipSpec.frames = frames;
    clipSpec.container = container;
    clipSpec.fpsNum = fpsNum;
    return testmedia::MakeClip(clipSpec);
}

// A capture with everything it emits recorded: each shown frame as the
// number drawn in it and the index it came with.
struct Capture : ::testing::Test {
    struct Shown {
        int number, index;
    };
    std::vector<Shown> shown;
    std::vector<int> positions;
    int ended = 0;
    PlayerCapture capture;  // after what it reports into: its destruction reports once more

    void SetUp() override
    {
        // Resets shared state before each Open, since the count Open returns depends on it (see
        // TheAnalysedCountWinsOverTheContainersEstimate).
        playertest::ClearPaths();
        QObject::connect(&capture, &PlayerCapture::frameReady, [this](cv::Mat frame, int index) {
            shown.push_back({testmedia::ReadFrameNumber(frame), index});
        });
        QObject::connect(&capture, &PlayerCapture::Position, [this](int n) { positions.push_back(n); });
        QObject::connect(&capture, &PlayerCapture::Ended, [this] { ++ended; });
    }
    void Forget()
    {
        shown.clear();
        positions.clear();
    }
    // Ticks as the timer would, at most `limit` times or until the end.
    void Play(int limit = 100000)
    {
        capture.Continue();
        // The loop ends once the timer is inactive, which is how the end of the clip shows; limit
        // caps a run that would otherwise continue.
        for (int i = 0; i < limit && capture.timer.isActive(); ++i)
            capture.Timeout();
    }
    void ExpectEveryFrameWithItsOwnNumber() const
    {
        for (const Shown& s : shown)
            EXPECT_EQ(s.number, s.index);
    }
};

TEST_F(Capture, OpenHoldsFrameZeroAndTheFirstTickShowsFrameOne)
{
    // Open returns the frame count and reports position 0 but emits no frame, so the first Timeout
    // shows frame 1.
    ASSERT_EQ(capture.Open(Clip(250).c_str()), 250);
    EXPECT_EQ(positions, std::vector<int>{0});
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(capture.FrameRate(), 25.0);
    capture.Timeout();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].number, 1);
    EXPECT_EQ(shown[0].index, 1);
    EXPECT_EQ(capture.current, 1);
}

// Each way of reaching a frame shows it with its own number.
struct PathCase {
    const char* name;
    std::function<void(Capture&)> act;
    std::vector<int> numbers;  // frames shown, in order
    // The value capture.current must hold after act.
    int current;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class FramePairingTest : public Capture, public ::testing::WithParamInterface<PathCase> {};

TEST_P(FramePairingTest, EveryShownFrameCarriesItsOwnNumber)
{
    ASSERT_GT(capture.Open(Clip(120).c_str()), 0);
    Forget();
    GetParam().act(*this);
    std::vector<int> numbers;
    for (const Shown& s : shown)
        numbers.push_back(s.number);
    EXPECT_EQ(numbers, GetParam().numbers);
    ExpectEveryFrameWithItsOwnNumber();
    EXPECT_EQ(capture.current, GetParam().current);
}

// In "goto while playing", the jump emits nothing and the next tick shows the target itself rather
// than the frame after it. In the redraw cases, Redraw repeats the last emitted frame, while
// current already holds the jump target.
INSTANTIATE_TEST_SUITE_P(
    Capture, FramePairingTest,
    ::testing::Values(
        PathCase{"ticks after open", [](Capture& c) { c.Play(3); }, {1, 2, 3}, 3},
        PathCase{"paused goto then ticks",
                 [](Capture& c) {
                     c.capture.Goto(40);
                     c.Play(2);
                 },
                 {40, 41, 42}, 42},
        PathCase{"goto while playing",
                 [](Capture& c) {
                     c.Play(2);
                     c.capture.Goto(70);  // shows nothing until the next tick
                     c.capture.Timeout();
                     c.capture.Timeout();
                 },
                 {1, 2, 70, 71}, 71},
        PathCase{"restart shows frame 0",
                 [](Capture& c) {
                     c.Play(5);
                     c.capture.Pause();
                     c.capture.Goto(0);
                 },
                 {1, 2, 3, 4, 5, 0}, 0},
        PathCase{"negative request clamps to 0", [](Capture& c) { c.capture.Goto(-3); }, {0}, 0},
        PathCase{"redraw after goto while playing shows the held frame",
                 [](Capture& c) {
                     c.Play(2);
                     c.capture.Goto(70);
                     c.capture.Pause();
                     c.capture.Redraw();
                 },
                 {1, 2, 2}, 70},
        PathCase{"redraw after a paused goto",
                 [](Capture& c) {
                     c.capture.Goto(33);
                     c.capture.Redraw();
                 },
                 {33, 33}, 33}));

TEST_F(Capture, GotoReportsTheTargetAfterShowingIt)
{
    ASSERT_GT(capture.Open(Clip(120).c_str()), 0);
    Forget();
    // Paused, Goto emits the frame and then reports the target; while playing, it only reports the
    // target, and Stop ends the playing state.
    capture.Goto(40);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(positions, std::vector<int>{40});
    capture.Continue();
    Forget();
    capture.Goto(60);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(positions, std::vector<int>{60});
    capture.Stop();
}

TEST_F(Capture, PlayingReportsEveryTwoSecondsOfPlayTimeAndEndsAtTheRealEnd)
{
    ASSERT_EQ(capture.Open(Clip(250).c_str()), 250);
    capture.SetIntervall(25);
    // 25 fps gives 1000 / 25 = 40 ms per tick.
    EXPECT_EQ(capture.interval, 40.0);
    Forget();
    Play();
    // A position every 50 frames is two seconds at 25 fps. 250 never appears because play ends at
    // frame 249, the last of frames 0 to 249; the timer then stops and Ended fires once.
    EXPECT_EQ(positions, (std::vector<int>{0, 50, 100, 150, 200}));  // 0 from Continue
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(shown.size(), 249u);  // frames 1 to 249
    EXPECT_EQ(shown.back().number, 249);
    ExpectEveryFrameWithItsOwnNumber();
    EXPECT_FALSE(capture.timer.isActive());
    EXPECT_EQ(capture.count, 250);
}

// A stream read one picture per frame (uneven spacing under a label that
// does not fit it): each frame reached by a jump, and each played after it,
// is the picture of its own number, and play ends at the last frame.
TEST_F(Capture, JumpsInAStreamNumberedByCountingShowTheirOwnFrame)
{
    ClipSpec clipSpec;
    clipSpec.frames = 120;
    clipSpec.variableRate = true;
    // Even with uneven spacing, Open returns the 120 frames read.
    ASSERT_EQ(capture.Open(testmedia::MakeClip(clipSpec).c_str()), 120);
    Forget();
    // Targets jump both forward and backward, so each one must land exactly, whatever the previous
    // position.
    for (int target : {97, 61, 119, 52, 88, 73, 110}) {
        capture.Goto(target);
        ASSERT_FALSE(shown.empty()) << target;
        EXPECT_EQ(shown.back().index, target);
    }
    capture.Goto(112);
    Play();
    // Started at 112, play runs through 119, the last frame.
    EXPECT_EQ(shown.back().number, 119);
    EXPECT_EQ(ended, 1);
    ExpectEveryFrameWithItsOwnNumber();
}

// Containers that record no frame count (Matroska, WebM) play to their end.
struct CountCase {
    Container container;
    int frames;
};

class FrameCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(FrameCount, IsTheNumberOfFramesTheReaderDelivers)
{
    playertest::ClearPaths();
    PlayerCapture capture;
    int shown = 0, ended = 0;
    QObject::connect(&capture, &PlayerCapture::frameReady, [&](cv::Mat, int) { ++shown; });
    QObject::connect(&capture, &PlayerCapture::Ended, [&] { ++ended; });
    const int frames = GetParam().frames;
    // The count Open returns must match what play delivers. One fewer frame is shown, because Open
    // holds frame 0 without emitting it.
    EXPECT_EQ(capture.Open(Clip(frames, GetParam().container).c_str()), frames);
    capture.Continue();
    while (capture.timer.isActive())
        capture.Timeout();
    EXPECT_EQ(shown, frames - 1);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(capture.count, frames);
}

INSTANTIATE_TEST_SUITE_P(Containers, FrameCount,
                         ::testing::Values(CountCase{Container::Mp4H264, 40}, CountCase{Container::MkvH264, 40},
                                           CountCase{Container::WebmVp9, 40}, CountCase{Container::AviMjpeg, 40}));

TEST_F(Capture, TheAnalysedCountWinsOverTheContainersEstimate)
{
    ProjectSettings project;
    playertest::SetKnownCorrections(project, 37);
    // Corrections known for 37 frames make Open return 37 for a 40-frame clip; ClearPaths
    // afterwards keeps that count out of later tests.
    EXPECT_EQ(capture.Open(Clip(40).c_str()), 37);
    playertest::ClearPaths();
}

int Entries(const char* folder)
{
    int n = 0;
    // Counts every entry readdir returns, including . and ..; these cancel out, since only
    // comparisons with a baseline are made.
    if (DIR* d = opendir(folder)) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

// The count of entries once it is down to `expected`, or after
// waits::kPromptMs: a thread that was waited for may take a moment to leave
// the task list.
int Settled(const char* folder, int expected)
{
    int n = Entries(folder);
    waits::Until([&] { return (n = Entries(folder)) <= expected; });
    return n;
}

TEST_F(Capture, OpeningAgainLeavesNoThreadOrFileBehind)
{
    const std::string path = Clip(30);
    ASSERT_EQ(capture.Open(path.c_str()), 30);
    Play();  // to the end: the reader has stopped, its source is still held
    // The baseline is taken after one full play, so what a single open holds is already counted.
    const int threads = Entries("/proc/self/task"), files = Entries("/proc/self/fd");
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(capture.Open(path.c_str()), 30);
        // Alternates between reopening after playing to the end and reopening straight after a
        // previous Open, so both paths must release the earlier reader.
        if (i % 2 == 0)
            Play();
    }
    Play();
    EXPECT_LE(Settled("/proc/self/task", threads), threads);
    EXPECT_LE(Settled("/proc/self/fd", files), files);
}

TEST_F(Capture, AFileThatCannotBeOpenedGivesNoFrames)
{
    // An unopenable path returns 0, reports no position and leaves the rate at 0.
    EXPECT_EQ(capture.Open("/nonexistent/clip.mp4"), 0);
    EXPECT_TRUE(positions.empty());
    EXPECT_EQ(capture.FrameRate(), 0.0);
}

TEST_F(Capture, StopReportsFrameZeroEvenWithNothingOpen)
{
    // Stop reports position 0 even with nothing open.
    capture.Stop();
    EXPECT_EQ(positions, std::vector<int>{0});
    ASSERT_GT(capture.Open(Clip(30).c_str()), 0);
    Play(4);
    capture.Stop();
    EXPECT_EQ(positions.back(), 0);
    EXPECT_EQ(capture.current, 0);
    Forget();
    capture.Redraw();  // nothing open: nothing to show
    EXPECT_TRUE(shown.empty());
}

struct IntervalCase {
    int fps;
    double interval;
    int timerInterval;
};

class Intervals : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(Intervals, FollowThePlaybackRate)
{
    PlayerCapture capture;
    capture.SetIntervall(GetParam().fps);
    EXPECT_DOUBLE_EQ(capture.interval, GetParam().interval);
    EXPECT_EQ(capture.timer.interval(), GetParam().timerInterval);
}

// Rate 0 falls back to 1000 / 30 as a double. The timer takes whole milliseconds truncated, so
// 1000 / 7 = 142.86 gives 142, and 1001 fps gives 0.
INSTANTIATE_TEST_SUITE_P(Capture, Intervals,
                         ::testing::Values(IntervalCase{0, 33.333333333333336, 33}, IntervalCase{30, 1000.0 / 30, 33},
                                           IntervalCase{7, 1000.0 / 7, 142}, IntervalCase{25, 40.0, 40},
                                           IntervalCase{1001, 1000.0 / 1001, 0}));

}  // namespace
