/*
 * Checks how camera motion between frames is estimated, using drawn clips whose motion is known.
 * FindFeatures and TrackPoints must give what OpenCV's goodFeaturesToTrack and
 * calcOpticalFlowPyrLK give with the same settings. PairTracker fed all its pairs before any is
 * taken must match one taken pair by pair. PosRotStabilizer's EstimateFrameMotion adds one shift
 * and angle per frame pair, and these must match the frame centre's shift under testmedia's
 * expected motion. PlausibleMotion, FitRigidTransform and FitDisplayMotion are tested on
 * transforms built by hand, covering their bounds, their failures and pixels stored narrower than
 * they are shown.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#include <string>

#include "stabilizer/PairTracker.h"
#include "stabilizer/MotionEstimation.h"
#include "stabilizer/PosRotStabilizer.h"
#include "tests/support/TestMedia.h"

namespace {

// Draws one frame of the clip and turns it into the grey picture the estimation functions take.
cv::Mat Grey(const testmedia::ClipSpec& clipSpec, int index)
{
    cv::Mat grey;
    ToGrey(testmedia::DrawFrame(clipSpec, index), grey);
    return grey;
}

// 640 x 360 and 30 frames, so 29 frame pairs; zoomJitter adds zoom to the drawn shake.
testmedia::ClipSpec Shake(bool zoomJitter = false)
{
    testmedia::ClipSpec clipSpec;
    clipSpec.width = 640;
    clipSpec.height = 360;
    clipSpec.frames = 30;
    clipSpec.shake = true;
    clipSpec.zoomJitter = zoomJitter;
    return clipSpec;
}

// The shift of the frame centre that a known frame-to-frame transform gives.
cv::Point2d CentreShift(const cv::Mat& motion, int rows, int cols)
{
    // Where the motion carries the centre, less the centre: for a turn and zoom about the centre
    // followed by a shift of (3, -2), this is (3, -2) whatever happens at the corners.
    const cv::Point2d c = FrameCentre(rows, cols);
    return testmedia::Carry(motion, c) - c;
}

class KnownShake : public ::testing::TestWithParam<bool> {};

// The shift is that of the frame centre, whatever the camera's turn and zoom
// do to the corners.
TEST_P(KnownShake, RecoversTheCentreShiftAndRotationOfEveryFramePair)
{
    const testmedia::ClipSpec clipSpec = Shake(GetParam());
    PosRotStabilizer s;
    // Starts from no entries; each EstimateFrameMotion call below adds one, so MotionCount reaches
    // 29.
    s.ResizeMotion(0);
    std::vector<cv::Point2f> points, scratch;
    cv::Mat prev = Grey(clipSpec, 0);
    for (int i = 1; i < clipSpec.frames; ++i) {
        const cv::Mat next = Grey(clipSpec, i);
        // Features are searched anew in each previous frame, at most 200, and at least 20 are
        // needed for a sharp fit.
        FindFeatures(prev, 200, points);
        ASSERT_GE(points.size(), 20u) << "frame " << i - 1;
        // points is replaced by those the flow kept, checked just below.
        s.EstimateFrameMotion(prev, next, points, scratch);
        EXPECT_GE(points.size(), 20u) << "points kept through the flow, frame " << i;
        prev = next;
    }
    ASSERT_EQ(s.MotionCount, size_t(clipSpec.frames - 1));
    double errX = 0, errY = 0, errA = 0, worstX = 0, worstA = 0;
    for (int i = 1; i < clipSpec.frames; ++i) {
        const cv::Mat m = testmedia::ExpectedMotion(clipSpec, i);
        const cv::Point2d shift = CentreShift(m, clipSpec.height, clipSpec.width);
        // Entry i - 1 holds the motion from frame i - 1 to frame i.
        const double ex = std::abs(s.Dx[i - 1] - shift.x);
        const double ey = std::abs(s.Dy[i - 1] - shift.y);
        // With zoom z and angle a, the first column holds z cos a and z sin a, so their atan2
        // gives a whatever z is.
        const double ea = std::abs(s.Angle[i - 1] - std::atan2(m.at<double>(1, 0), m.at<double>(0, 0)));
        errX += ex, errY += ey, errA += ea;
        worstX = std::max(worstX, ex);
        worstA = std::max(worstA, ea);
    }
    const int n = clipSpec.frames - 1;
    // Drawn frames, not yet through a video codec: the fit is sharp.
    EXPECT_LT(errX / n, 0.1);
    EXPECT_LT(errY / n, 0.1);
    EXPECT_LT(errA / n, 0.0005);
    EXPECT_LT(worstX, 0.5);
    EXPECT_LT(worstA, 0.002);
    // Exact equality: AngleDeg must be Angle times 180 divided by this value of pi, in this order,
    // or the last bit may differ.
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(s.AngleDeg[i], s.Angle[i] * 180.0 / 3.141592653589793);
}

INSTANTIATE_TEST_SUITE_P(MotionEstimation, KnownShake, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithZoomJitter" : "WithoutZoomJitter";
                         });

TEST(MotionEstimation, TheShiftIsThatOfTheFrameCentre)
{
    // A turn by 0.1 and a zoom of 2 % about the centre of a 640 x 360 frame,
    // then a shift of (3, -2): the corner moves far, the centre by the shift.
    const cv::Point2d c = FrameCentre(360, 640);
    // ((640 - 1) / 2, (360 - 1) / 2): the middle between pixel centres at whole coordinates.
    EXPECT_EQ(c, cv::Point2d(319.5, 179.5));
    const double a = 0.1, z = 1.02;
    // Turn and zoom with no shift yet; the next two lines set the shift column so the centre lands
    // at c + (3, -2).
    cv::Mat t = (cv::Mat_<double>(2, 3) << z * std::cos(a), -z * std::sin(a), 0, z * std::sin(a), z * std::cos(a), 0);
    t.at<double>(0, 2) = c.x - testmedia::Carry(t, c).x + 3.0;
    t.at<double>(1, 2) = c.y - testmedia::Carry(t, c).y - 2.0;
    // The centre's shift and the turn are read back, and the 2 % zoom does not enter them.
    const FrameMotion m = PlausibleMotion(t, 360, 640);
    EXPECT_NEAR(m.dx, 3.0, 1e-9);
    EXPECT_NEAR(m.dy, -2.0, 1e-9);
    EXPECT_NEAR(m.angle, 0.1, 1e-12);
}

// A case's picture is made when its test runs, not when the table is: the
// table is built before the check after every test starts OpenCV's pool.
struct FeatureCase {
    const char* name;
    cv::Mat (*grey)();
    // 0 leaves the count unbounded, as goodFeaturesToTrack does for a limit of 0 or less.
    int maxPoints;
};

void PrintTo(const FeatureCase& c, std::ostream* os) { *os << c.name; }

// Uniform bytes from 0 to 255 with a fixed seed, so every run draws the same picture.
cv::Mat Noise(int rows, int cols, unsigned seed)
{
    cv::Mat noise(rows, cols, CV_8UC1);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    return noise;
}

cv::Mat SmoothNoise()
{
    cv::Mat smooth;
    // With the kernel size left to OpenCV, a sigma of 2 smooths the noise into blobs; 257 x 301 is
    // odd in both directions.
    cv::GaussianBlur(Noise(257, 301, 3), smooth, cv::Size(0, 0), 2.0);
    return smooth;
}

cv::Mat BigShake()
{
    testmedia::ClipSpec big = Shake();
    big.width = 1920;
    big.height = 1080;
    return Grey(big, 5);
}

// The cases span a limit of one point, no limit, a 5 x 7 picture and a flat one with no corner to
// find.
const FeatureCase kFeatureCases[] = {
    {"Shake640", [] { return Grey(Shake(), 3); }, 200},
    {"Shake640NoLimit", [] { return Grey(Shake(), 3); }, 0},
    {"Shake1920", BigShake, 800},
    {"Noise", [] { return Noise(180, 320, 1); }, 0},
    {"SmoothNoiseOddSize", SmoothNoise, 300},
    {"OnePoint", [] { return Grey(Shake(), 7); }, 1},
    {"Tiny", [] { return Noise(5, 7, 2); }, 0},
    {"Flat", [] { return cv::Mat(90, 160, CV_8UC1, cv::Scalar(77)); }, 0},
};

class FeatureSearch : public ::testing::TestWithParam<FeatureCase> {};

// The search in bands finds what the whole-frame search of OpenCV finds, in
// the same order.
TEST_P(FeatureSearch, FindsWhatGoodFeaturesToTrackFinds)
{
    const FeatureCase& c = GetParam();
    const cv::Mat grey = c.grey();
    std::vector<cv::Point2f> expected, found;
    // Quality 0.01, minimum distance 30, block size 3, Harris off (so 0.04 is unused):
    // FindFeatures is held to these settings, and EXPECT_EQ compares the points and their order
    // exactly.
    cv::goodFeaturesToTrack(grey, expected, c.maxPoints, 0.01, 30.0, cv::noArray(), 3, false, 0.04);
    FindFeatures(grey, c.maxPoints, found);
    EXPECT_EQ(found, expected);
}

INSTANTIATE_TEST_SUITE_P(MotionEstimation, FeatureSearch, ::testing::ValuesIn(kFeatureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MotionEstimation, TrackingInKeptPyramidsGivesOpenCvsFlow)
{
    const cv::Mat prev = Grey(Shake(), 4), next = Grey(Shake(), 5);
    std::vector<cv::Point2f> points, expected, tracked;
    FindFeatures(prev, 200, points);
    std::vector<unsigned char> status;
    // A 21 x 21 window, 3 pyramid levels, stopping after 30 steps or a move of 0.01, and a minimum
    // eigenvalue threshold of 1e-4 below which a point is lost.
    cv::calcOpticalFlowPyrLK(prev, next, points, expected, status, cv::noArray(), cv::Size(21, 21), 3,
                             cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01), 0, 1e-4);
    std::vector<cv::Point2f> keptFrom, keptTo;  // the points OpenCV did not lose
    // Keeps, in order, the points whose status is set, since TrackPoints must return only those.
    for (size_t i = 0; i < points.size(); ++i) {
        if (status[i]) {
            keptFrom.push_back(points[i]);
            keptTo.push_back(expected[i]);
        }
    }
    ASSERT_GE(keptFrom.size(), 20u);
    FlowBuffers buffers;
    for (int run = 0; run < 2; ++run) {  // the second run reuses the buffers
        // TrackPoints overwrites from with the points it kept, so each run starts from a fresh
        // copy.
        std::vector<cv::Point2f> from = points;
        TrackPoints(prev, next, from, tracked, status, buffers);
        EXPECT_EQ(from, keptFrom);
        EXPECT_EQ(tracked, keptTo);
    }
}

TEST(MotionEstimation, PairsOnThreadsGiveWhatOneThreadGives)
{
    const testmedia::ClipSpec clipSpec = Shake();
    constexpr int kFrames = 12;
    // alone is taken from right after each Submit, while threads has all 11 pairs submitted before
    // its first Take; the two differ in their first and last constructor arguments.
    PairTracker alone(0, 200, 2);
    PairTracker threads(4, 200, kFrames);
    std::vector<std::vector<cv::Point2f>> expected(kFrames), found(kFrames);
    std::vector<cv::Mat> expectedFit(kFrames), fit(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        alone.Frame(i) = Grey(clipSpec, i);
        threads.Frame(i) = Grey(clipSpec, i);
        if (i == 0)
            continue;
        alone.Submit(i);
        alone.Take(i, expected[i], expectedFit[i]);
        threads.Submit(i);
    }
    for (int i = 1; i < kFrames; ++i) {
        threads.Take(i, found[i], fit[i]);
        EXPECT_GE(found[i].size(), 20u);
        EXPECT_EQ(found[i], expected[i]) << "pair " << i;
        ASSERT_FALSE(fit[i].empty());
        // A largest difference of 0 means the fits agree to the last bit.
        EXPECT_EQ(cv::norm(fit[i], expectedFit[i], cv::NORM_INF), 0.0) << "pair " << i;
    }
}

TEST(MotionEstimation, PairsCanBeDroppedWhileQueued)
{
    const testmedia::ClipSpec clipSpec = Shake();
    // Eight pairs alternate between two pictures and none is taken; the test passes if the tracker
    // is destroyed with them still queued, without a crash or a hang.
    PairTracker pairs(2, 200, 9);
    pairs.Frame(0) = Grey(clipSpec, 0);
    for (int i = 1; i < 9; ++i) {
        pairs.Frame(i) = Grey(clipSpec, i % 2);
        pairs.Submit(i);
    }
}

TEST(MotionEstimation, AFeaturelessPairHasNoFit)
{
    PairTracker pairs(1, 200, 2);
    pairs.Frame(0) = cv::Mat(180, 320, CV_8UC1, cv::Scalar(0));
    pairs.Frame(1) = cv::Mat(180, 320, CV_8UC1, cv::Scalar(0));
    pairs.Submit(1);
    // Both outputs hold values beforehand, so the test shows that Take clears them.
    std::vector<cv::Point2f> points = {{1, 1}};
    cv::Mat fit = cv::Mat::eye(2, 3, CV_64F);
    pairs.Take(1, points, fit);
    EXPECT_TRUE(points.empty());
    EXPECT_TRUE(fit.empty());
}

TEST(MotionEstimation, AFeaturelessFrameGivesNoMotionWithoutAnException)
{
    const cv::Mat black(180, 320, CV_8UC1, cv::Scalar(0)), flat(180, 320, CV_8UC1, cv::Scalar(128));
    std::vector<cv::Point2f> points, scratch;
    FindFeatures(black, 200, points);
    EXPECT_TRUE(points.empty());
    FindFeatures(flat, 0, points);
    EXPECT_TRUE(points.empty());
    FindFeatures(cv::Mat(), 200, points);
    EXPECT_TRUE(points.empty());

    PosRotStabilizer s;
    s.ResizeMotion(0);
    // With no features, the first estimate records a zero shift and angle.
    EXPECT_NO_THROW(s.EstimateFrameMotion(black, black, points, scratch));
    ASSERT_EQ(s.MotionCount, 1u);
    EXPECT_EQ(s.Dx[0], 0.0);
    EXPECT_EQ(s.Dy[0], 0.0);
    EXPECT_EQ(s.Angle[0], 0.0);

    // After a real estimate a failed one repeats the transform last used.
    std::vector<cv::Point2f> from = {{10, 10}, {60, 15}, {30, 70}}, to;
    for (const cv::Point2f& p : from)
        to.push_back(p + cv::Point2f(2.0f, -1.0f));
    // Three points moved by (2, -1) fit a pure shift; copying it to LastTransform makes it the
    // transform last used.
    EXPECT_TRUE(FitRigidTransform(from, to, 3.0, s.Transform));
    s.Transform.copyTo(s.LastTransform);
    s.EstimateFrameMotion(black, black, points, scratch);
    EXPECT_NEAR(s.Dx[1], 2.0, 1e-9);
    EXPECT_NEAR(s.Dy[1], -1.0, 1e-9);
}

TEST(MotionEstimation, FramesThatCannotBeComparedLoseTheirPoints)
{
    const testmedia::ClipSpec clipSpec = Shake();
    const cv::Mat prev = Grey(clipSpec, 0);
    cv::Mat smaller;
    // Half the size of prev, so the flow cannot compare the two frames.
    cv::resize(Grey(clipSpec, 1), smaller, cv::Size(320, 180));
    std::vector<cv::Point2f> points, scratch;
    std::vector<unsigned char> status;
    FlowBuffers buffers;
    FindFeatures(prev, 200, points);
    ASSERT_GE(points.size(), 5u);
    EXPECT_NO_THROW(TrackPoints(prev, smaller, points, scratch, status, buffers));
    EXPECT_TRUE(points.empty());
    EXPECT_TRUE(scratch.empty());
}

TEST(MotionEstimation, FewerThanFivePointsAreNotTracked)
{
    const testmedia::ClipSpec clipSpec = Shake();
    const cv::Mat prev = Grey(clipSpec, 0), next = Grey(clipSpec, 1);
    // Four points, one fewer than tracking needs.
    std::vector<cv::Point2f> points = {{100, 100}, {200, 120}, {300, 200}, {400, 50}}, tracked;
    const auto before = points;
    PosRotStabilizer s;
    s.EstimateFrameMotion(prev, next, points, tracked);
    EXPECT_EQ(points, before);
    EXPECT_EQ(tracked, before);
    EXPECT_NEAR(s.Dx[0], 0.0, 1e-9);
    EXPECT_NEAR(s.Angle[0], 0.0, 1e-9);
}

TEST(MotionEstimation, TheRigidFitNeedsTwoPointPairs)
{
    cv::Mat t = cv::Mat::eye(2, 3, CV_64F);
    // No pairs, one pair, unequal counts and three copies of one point all fail.
    EXPECT_FALSE(FitRigidTransform({}, {}, 3.0, t));
    EXPECT_FALSE(FitRigidTransform({{1, 1}}, {{2, 2}}, 3.0, t));
    EXPECT_FALSE(FitRigidTransform({{1, 1}, {5, 5}}, {{2, 2}}, 3.0, t));
    EXPECT_FALSE(FitRigidTransform({{1, 1}, {1, 1}, {1, 1}}, {{1, 1}, {1, 1}, {1, 1}}, 3.0, t));
    // Every failure left t as the identity it started with.
    EXPECT_EQ(cv::norm(t, cv::Mat::eye(2, 3, CV_64F)), 0.0);
    // (1, 1) goes to (4, 0) and (5, 9) goes to (8, 8), both a move by (3, -1) with no turn, so the
    // shift column reads 3 and -1.
    ASSERT_TRUE(FitRigidTransform({{1, 1}, {5, 9}}, {{4, 0}, {8, 8}}, 3.0, t));
    EXPECT_NEAR(t.at<double>(0, 2), 3.0, 1e-9);
    EXPECT_NEAR(t.at<double>(1, 2), -1.0, 1e-9);
}

// The plausibility bound of a 1920 x 1080 frame on the centre's shift:
// |dx| < 0.3 x 1080 = 324, |dy| < 0.3 x 1920 = 576, |angle| < 0.15, all strict.
struct BoundCase {
    // stands is true when the motion must come back as given, and false when it must be zeroed.
    double dx, dy, angle;
    bool stands;
};

void PrintTo(const BoundCase& c, std::ostream* os)
{
    *os << "dx " << c.dx << " dy " << c.dy << " angle " << c.angle;
}

class PlausibilityBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(PlausibilityBound, KeepsOnlyPlausibleMotion)
{
    const BoundCase c = GetParam();
    // Turned about the centre, then shifted by (dx, dy).
    const cv::Point2d centre = FrameCentre(1080, 1920);
    const double cs = std::cos(c.angle), sn = std::sin(c.angle);
    // The shift column is centre - R centre + (dx, dy), so the centre moves by exactly (dx, dy).
    const cv::Mat t = (cv::Mat_<double>(2, 3) << cs, -sn, centre.x - cs * centre.x + sn * centre.y + c.dx, sn, cs,
                       centre.y - sn * centre.x - cs * centre.y + c.dy);
    const FrameMotion m = PlausibleMotion(t, 1080, 1920);
    if (c.stands) {
        EXPECT_NEAR(m.dx, c.dx, 1e-9);
        EXPECT_NEAR(m.dy, c.dy, 1e-9);
        EXPECT_NEAR(m.angle, c.angle, 1e-12);
    } else {
        EXPECT_EQ(m.dx, 0.0);
        EXPECT_EQ(m.dy, 0.0);
        EXPECT_EQ(m.angle, 0.0);
    }
}

// NaN fails every comparison, so a NaN shift cannot pass a strict bound.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Cases sit on both sides of each bound: 323.9 stands and 324 falls for dx, likewise 575.9 and 576
// for dy and 0.149 and 0.15 for the angle, with both signs; a dy of 400 stands where a dx of 400
// falls.
INSTANTIATE_TEST_SUITE_P(
    Frame1920x1080, PlausibilityBound,
    ::testing::Values(BoundCase{3, -2, 0.01, true}, BoundCase{400, 0, 0, false}, BoundCase{0, 400, 0, true},
                      BoundCase{323.9, 0, 0, true}, BoundCase{324, 0, 0, false}, BoundCase{-324, 0, 0, false},
                      BoundCase{-323.9, 575.9, 0, true}, BoundCase{0, 576, 0, false}, BoundCase{0, -576, 0, false},
                      BoundCase{10, 10, 0.149, true}, BoundCase{10, 10, 0.15, false},
                      BoundCase{10, 10, -0.15, false}, BoundCase{10, 10, -0.149, true},
                      BoundCase{kNaN, 0, 0, false}, BoundCase{0, kNaN, 0, false}));

}  // namespace

namespace {

// Pixels stored at three quarters of the width they are shown at (4:3): a
// turn and a shift of the picture as shown are found as such, and their
// transform of stored pixels carries the stored points where they went.
TEST(MotionEstimation, SqueezedPixelsAreFittedInTheShapeShown)
{
    const double widen = 4.0 / 3.0, angle = 0.02;
    const int rows = 360, cols = 480;  // shown 640 wide
    // The centre in shown coordinates: the stored x of 239.5 widened to about 319.33, with y 179.5
    // unchanged.
    const cv::Point2d centre(FrameCentre(rows, cols).x * widen, FrameCentre(rows, cols).y);
    const cv::Point2d shift(3.0, -2.0);
    std::vector<cv::Point2f> from, to;
    // A grid of 9 rows by 12 columns, 108 points, over the stored frame.
    for (int y = 20; y < rows; y += 40) {
        for (int x = 20; x < cols; x += 40) {
            // Each stored point is widened to where it is shown, turned about the shown centre and
            // shifted; its target is then narrowed back by widen.
            const cv::Point2d p(x * widen, y), d = p - centre;
            const cv::Point2d q(centre.x + std::cos(angle) * d.x - std::sin(angle) * d.y + shift.x,
                                centre.y + std::sin(angle) * d.x + std::cos(angle) * d.y + shift.y);
            from.emplace_back(static_cast<float>(x), static_cast<float>(y));
            to.emplace_back(static_cast<float>(q.x / widen), static_cast<float>(q.y));
        }
    }
    cv::Mat fitted;
    ASSERT_TRUE(FitDisplayMotion(from, to, rows, cols, widen, fitted));
    const FrameMotion m = PlausibleMotion(fitted, rows, cols, widen);
    EXPECT_NEAR(m.dx, shift.x, 1e-3);
    EXPECT_NEAR(m.dy, shift.y, 1e-3);
    EXPECT_NEAR(m.angle, angle, 1e-5);
    // StoredPixelTransform turns the fit into a transform of stored pixels, which must carry each
    // stored point to its stored target.
    const cv::Matx23d stored = StoredPixelTransform(cv::Matx23d(fitted), widen);
    for (size_t i = 0; i < from.size(); ++i) {
        const cv::Vec3d p(from[i].x, from[i].y, 1.0);
        const cv::Vec2d q = stored * p;
        EXPECT_NEAR(q[0], to[i].x, 1e-3) << i;
        EXPECT_NEAR(q[1], to[i].y, 1e-3) << i;
    }
}

}  // namespace
