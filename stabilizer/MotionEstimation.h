#pragma once
// The steps of estimating one frame pair's motion, each depending only on its
// arguments, so that frames can be searched for features on several threads.
#include <opencv2/core.hpp>
#include <vector>

struct FrameMotion {
    double dx = 0.0;     // horizontal shift of the frame centre, pixels
    double dy = 0.0;     // vertical shift of the frame centre, pixels
    double angle = 0.0;  // rotation, radians
};

// The grey image of a decoded BGR frame, into a reused buffer.
void ToGrey(const cv::Mat& bgr, cv::Mat& grey);

// The strongest corners of a grey frame, at most maxPoints (no limit for 0 or
// less), at least 30 pixels apart: the corners cv::goodFeaturesToTrack finds
// (minimum eigenvalue, quality 0.01, block size 3), in its order.  The frame
// is worked through in bands into buffers the calling thread reuses, so no
// frame-sized map is made.  None for an empty or featureless frame.
void FindFeatures(const cv::Mat& grey, int maxPoints, std::vector<cv::Point2f>& points);

// The image pyramids of one frame pair's optical flow, kept from pair to pair.
struct FlowBuffers {
    std::vector<cv::Mat> prev;  // with the derivatives of every level
    std::vector<cv::Mat> next;
};

// Follows prevPoints from prev into next with pyramidal Lucas-Kanade flow and
// removes the points lost on the way from both lists.  With fewer than five
// points nothing is tracked and nextPoints becomes a copy of prevPoints.
void TrackPoints(const cv::Mat& prev, const cv::Mat& next, std::vector<cv::Point2f>& prevPoints,
                 std::vector<cv::Point2f>& nextPoints, std::vector<unsigned char>& status, FlowBuffers& buffers);

// How far, in pixels, a point pair may stray from a candidate fit and still
// count for it, for frames of rows x cols pixels: a fraction of the frame's
// larger side, so that the fit stays with the dominant layer of the picture
// instead of jumping between layers as tracking noise grows with the size.
double FitTolerance(int rows, int cols);

// The rotation, uniform scale and shift carrying from onto to, into transform
// (2x3 CV_64F): a robust fit (RANSAC with the given tolerance in pixels,
// refined on the pairs that agree with it).  False, with transform unchanged,
// when there are too few points or no estimate can be made.
bool FitRigidTransform(const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to,
                       double tolerance, cv::Mat& transform);

// FitRigidTransform in the shape the picture is shown in, for a pair of
// frames of rows x cols pixels that are `widen` times as wide as high (the
// sample aspect ratio): the points' x-coordinates are widened by it first,
// so that the shift is in display units and the angle a true turn, and the
// tolerance is that of the widened frame.  Square pixels (widen 1) fit the
// points as they are.
bool FitDisplayMotion(const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to, int rows, int cols,
                      double widen, cv::Mat& transform);

// The centre of a frame of rows x cols pixels in pixel coordinates (pixel
// centres at whole numbers): the point that the warps turn the frame about.
cv::Point2d FrameCentre(int rows, int cols);

// A transform of the display shape, for pixels `widen` times as wide as
// high, as the same transform of stored pixels: S^-1 A S, S = diag(widen, 1).
// The transform itself for square pixels.
cv::Matx23d StoredPixelTransform(const cv::Matx23d& display, double widen);

// The motion of a rigid transform as the frame's centre sees it: the shift of
// the centre (the transform applied to the centre, minus the centre) and the
// angle.  The translation of the transform alone is the motion of the
// top-left corner, into which any turn or zoom would leak.  No motion when
// it is not plausible for a frame of rows x cols pixels: |dx| < 0.3 rows,
// |dy| < 0.3 cols, |angle| < 0.15.  A transform fitted by FitDisplayMotion
// with pixels `widen` times as wide as high sees the centre, and the width,
// widened by as much.
FrameMotion PlausibleMotion(const cv::Mat& transform, int rows, int cols, double widen = 1.0);
