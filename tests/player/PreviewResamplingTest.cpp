/*
 * Checks the player's own resampling against OpenCV. AreaScaler, once planned for a source and
 * target size, must turn a BGR frame into RGB as cv::resize with INTER_AREA followed by BGR-to-RGB
 * conversion does. BilinearWarp must give what cv::warpAffine gives with linear interpolation and
 * a black constant border. Results are written into Mats that PlayerConverter::WrapImageAsMat lays
 * over a QImage, so rows with the image's padding are exercised. Scene supplies the test picture,
 * and Compare reduces the per-channel absolute differences to a mean and a maximum.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "player/PlayerConverter.h"
#include "player/PreviewResampling.h"
#include "tests/support/TestMedia.h"

namespace {

// Mean and largest absolute difference, in 8-bit levels, over every channel of every pixel.
struct Difference {
    double mean, max;
};

Difference Compare(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat d;
    cv::absdiff(a, b, d);
    double max = 0;
    // reshape(1) views the three-channel difference as one channel, so minMaxLoc and mean each
    // give a single value over all channels.
    cv::minMaxLoc(d.reshape(1), nullptr, &max);
    return {cv::mean(d.reshape(1))[0], max};
}

// A drawn scene with edges, text and a shaded ramp, of any size.
cv::Mat Scene(int width, int height)
{
    testmedia::ClipSpec clipSpec;
    clipSpec.width = width;
    clipSpec.height = height;
    cv::Mat frame = testmedia::DrawFrame(clipSpec, 7);
    // Every second row of the left quarter gets a colour that changes with y, giving fine stripes
    // that area averaging must blend; y % 256 keeps each value within 0..255, e.g. y = 300 gives
    // 44 and 211.
    for (int y = 0; y < height; y += 2)
        frame.row(y).colRange(0, width / 4).setTo(cv::Scalar(y % 256, 255 - y % 256, 90));
    return frame;
}

struct ScaleCase {
    int width, height;
    double zoom;
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.width << "x" << c.height << " zoom " << c.zoom; }

class AreaScaling : public ::testing::TestWithParam<ScaleCase> {};

// Every zoom of the player's range: the picture OpenCV's area resize and
// colour conversion give, written into a view on an image whose rows are
// padded as the preview's are.
TEST_P(AreaScaling, MatchesOpenCvsAreaResizeInRgb)
{
    const ScaleCase c = GetParam();
    const cv::Mat frame = Scene(c.width, c.height);
    // Target sizes are truncated: 641 x 0.5 = 320.5 gives 320, and 321 x 0.05 = 16.05 gives 16.
    const cv::Size to(static_cast<int>(c.width * c.zoom), static_cast<int>(c.height * c.zoom));
    cv::Mat expected;
    cv::resize(frame, expected, to, 0, 0, cv::INTER_AREA);
    cv::cvtColor(expected, expected, cv::COLOR_BGR2RGB);

    QImage image;
    // The scaler writes through this view into the QImage's own memory, so its row stride is the
    // image's, not a packed one.
    cv::Mat view = PlayerConverter::WrapImageAsMat(image, to.width, to.height);
    AreaScaler scaler;
    scaler.Plan(frame.size(), to);
    scaler.ScaleBgrToRgb(frame, view);
    const Difference d = Compare(view, expected);
    // Only rounding may differ: a mean below 0.1 level and no value off by more than 1.
    EXPECT_LT(d.mean, 0.1);
    EXPECT_LE(d.max, 1);
}

INSTANTIATE_TEST_SUITE_P(Zooms, AreaScaling,
                         ::testing::Values(ScaleCase{640, 360, 0.5}, ScaleCase{640, 360, 0.25},
                                           ScaleCase{640, 360, 0.3}, ScaleCase{640, 360, 0.75},
                                           ScaleCase{641, 361, 0.5}, ScaleCase{321, 179, 0.05},
                                           ScaleCase{320, 180, 1.0}, ScaleCase{320, 180, 1.5},
                                           ScaleCase{161, 91, 2.0}, ScaleCase{100, 60, 8.0}));

// The plan is made for 640x360 to 320x180, but the frame is 400x300 and the output 200x150; the
// result must still match a resize to the output's size.
TEST(AreaScalingPlan, AFrameOfAnotherSizeIsScaledByANewPlan)
{
    AreaScaler scaler;
    scaler.Plan(cv::Size(640, 360), cv::Size(320, 180));
    const cv::Mat frame = Scene(400, 300);
    cv::Mat out(150, 200, CV_8UC3), expected;
    scaler.ScaleBgrToRgb(frame, out);
    cv::resize(frame, expected, out.size(), 0, 0, cv::INTER_AREA);
    cv::cvtColor(expected, expected, cv::COLOR_BGR2RGB);
    EXPECT_LE(Compare(out, expected).max, 1);
}

struct WarpCase {
    const char* name;
    double angle, x, y;
};

void PrintTo(const WarpCase& c, std::ostream* os) { *os << c.name; }

class Warp : public ::testing::TestWithParam<WarpCase> {};

// Turned about the centre and shifted as the stabilizer's matrices do: the
// picture cv::warpAffine makes, edges and black corners included.
TEST_P(Warp, MatchesOpenCvsBilinearWarp)
{
    const WarpCase c = GetParam();
    const cv::Mat src = Scene(480, 270);
    const cv::Point2f centre(240.f, 135.f);
    // The angle is in degrees about the frame's centre; the offsets added to the third column
    // shift the picture after the turn.
    cv::Mat m = cv::getRotationMatrix2D(centre, c.angle, 1.0);
    m.at<double>(0, 2) += c.x;
    m.at<double>(1, 2) += c.y;
    cv::Mat expected;
    cv::warpAffine(src, expected, m, src.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));

    QImage image;
    cv::Mat out = PlayerConverter::WrapImageAsMat(image, src.cols, src.rows);
    BilinearWarp warp;
    warp.Warp(src, out, cv::Matx23d(m));
    const Difference d = Compare(out, expected);
    EXPECT_LT(d.mean, 0.05);
    // A slightly wider bound than the scaler's: no value off by more than 2.
    EXPECT_LE(d.max, 2);
}

// quarter_turn leaves black bands left and right, since the turned 480x270 frame is 270 wide;
// moved_out_of_sight shifts by 600, more than the 480 width, so every pixel maps outside the
// source and the expected picture is all black.
INSTANTIATE_TEST_SUITE_P(Corrections, Warp,
                         ::testing::Values(WarpCase{"identity", 0, 0, 0}, WarpCase{"whole_shift", 0, 7, -3},
                                           WarpCase{"subpixel_shift", 0, 2.37, -0.61},
                                           WarpCase{"turn", 3.5, 0, 0}, WarpCase{"turn_and_shift", -2.2, 11.4, 6.8},
                                           WarpCase{"quarter_turn", 90, 0, 0},
                                           WarpCase{"moved_out_of_sight", 0, 600, 0}));

}  // namespace
