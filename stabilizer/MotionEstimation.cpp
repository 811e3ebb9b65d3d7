#include "stabilizer/MotionEstimation.h"

#include <algorithm>
#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace {
constexpr int kMinTrackedPoints = 5;
constexpr int kMinFitPoints = 2;  // a rotation, scale and shift need two point pairs
constexpr double kFitTolerance = 1.0 / 64;  // of the larger side: 10 pixels at 640, 30 at 1920
constexpr double kRefitShare = 1.0 / 3;     // of the tolerance: the pairs that give the final fit
}  // namespace

void ToGrey(const cv::Mat& bgr, cv::Mat& grey)
{
    if (bgr.channels() == 3)
        cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    else if (bgr.channels() == 4)
        cv::cvtColor(bgr, grey, cv::COLOR_BGRA2GRAY);
    else
        bgr.copyTo(grey);
}

namespace {

// The feature search's settings, those of the analysis.
constexpr double kQuality = 0.01;
constexpr double kMinDistance = 30.0;
constexpr int kBlockSize = 3;
constexpr int kGradientSize = 3;
// Rows of a band: about this many pixels, so that the eigenvalue map and the
// filters' buffers of a band stay small whatever the frame size.
constexpr int kBandPixels = 1 << 17;
// Rows beyond a band that its eigenvalues depend on: one for the gradient,
// one for the block sum.
constexpr int kFilterReach = 2;

struct Candidate {
    float value;
    int index;  // y * cols + x
};

// What one thread's feature search keeps from frame to frame.
struct FeatureScratch {
    cv::Mat eig;
    std::vector<Candidate> candidates;
    std::vector<std::vector<cv::Point2f>> grid;
};

}  // namespace

void FindFeatures(const cv::Mat& grey, int maxPoints, std::vector<cv::Point2f>& points)
{
    points.clear();
    if (grey.empty() || grey.type() != CV_8UC1)
        return;
    thread_local FeatureScratch scratch;
    const int rows = grey.rows, cols = grey.cols;
    const int band = std::max(8, kBandPixels / cols);
    std::vector<Candidate>& candidates = scratch.candidates;
    candidates.clear();
    double maxValue = 0.0;
    bool anyValue = false;
    try {
        // Local maxima of the minimum-eigenvalue map, band after band.  A
        // pixel is a corner candidate when it is not on the frame's edge,
        // equals the largest of its 3 x 3 neighbourhood and, in the end, lies
        // above quality x the map's maximum (which is what thresholding the
        // map and then dilating it selects).  Eigenvalues of rows y0-1 to y1
        // are needed for the rows y0 to y1-1 of a band.
        for (int y0 = 0; y0 < rows; y0 += band) {
            const int y1 = std::min(rows, y0 + band);
            const int e0 = std::max(0, y0 - 1), e1 = std::min(rows, y1 + 1);
            const int s0 = std::max(0, e0 - kFilterReach), s1 = std::min(rows, e1 + kFilterReach);
            // The filters see the frame's own rows around the band (not an
            // extrapolated border) wherever the frame has them.
            cv::cornerMinEigenVal(grey.rowRange(s0, s1), scratch.eig, kBlockSize, kGradientSize);
            const cv::Mat eig = scratch.eig.rowRange(e0 - s0, e1 - s0);
            for (int y = y0; y < y1; ++y) {
                const float* row = eig.ptr<float>(y - e0);
                for (int x = 0; x < cols; ++x) {
                    if (!anyValue || row[x] > maxValue)
                        maxValue = row[x];
                    anyValue = true;
                }
                if (y < 1 || y >= rows - 1)
                    continue;
                const float* above = eig.ptr<float>(y - 1 - e0);
                const float* below = eig.ptr<float>(y + 1 - e0);
                // Values at or below the threshold seen so far can never pass.
                const float floor = static_cast<float>(std::max(0.0, maxValue) * kQuality);
                for (int x = 1; x < cols - 1; ++x) {
                    const float v = row[x];
                    if (v <= floor || v == 0.0f)
                        continue;
                    if (v < row[x - 1] || v < row[x + 1] || v < above[x - 1] || v < above[x] || v < above[x + 1] ||
                        v < below[x - 1] || v < below[x] || v < below[x + 1])
                        continue;
                    candidates.push_back({v, y * cols + x});
                }
            }
        }
    } catch (const cv::Exception&) {
        return;
    }
    const float threshold = static_cast<float>(maxValue * kQuality);
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [threshold](const Candidate& c) { return !(c.value > threshold); }),
                     candidates.end());
    // Strongest first; equal values later in the frame first.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.value > b.value || (a.value == b.value && a.index > b.index);
    });

    // Keep corners at least kMinDistance apart, looking only at the accepted
    // corners of the neighbouring grid cells.
    const int cell = cvRound(kMinDistance);
    const int gridCols = (cols + cell - 1) / cell, gridRows = (rows + cell - 1) / cell;
    std::vector<std::vector<cv::Point2f>>& grid = scratch.grid;
    if (grid.size() < static_cast<size_t>(gridCols) * gridRows)
        grid.resize(static_cast<size_t>(gridCols) * gridRows);
    for (size_t i = 0; i < static_cast<size_t>(gridCols) * gridRows; ++i)
        grid[i].clear();
    const double minDistance2 = kMinDistance * kMinDistance;
    for (const Candidate& c : candidates) {
        const int y = c.index / cols, x = c.index % cols;
        const int cx = x / cell, cy = y / cell;
        bool good = true;
        for (int gy = std::max(0, cy - 1); good && gy <= std::min(gridRows - 1, cy + 1); ++gy) {
            for (int gx = std::max(0, cx - 1); good && gx <= std::min(gridCols - 1, cx + 1); ++gx) {
                for (const cv::Point2f& p : grid[static_cast<size_t>(gy) * gridCols + gx]) {
                    const float dx = x - p.x, dy = y - p.y;
                    if (dx * dx + dy * dy < minDistance2) {
                        good = false;
                        break;
                    }
                }
            }
        }
        if (!good)
            continue;
        const cv::Point2f corner(static_cast<float>(x), static_cast<float>(y));
        grid[static_cast<size_t>(cy) * gridCols + cx].push_back(corner);
        points.push_back(corner);
        if (maxPoints > 0 && static_cast<int>(points.size()) == maxPoints)
            break;
    }
}

void TrackPoints(const cv::Mat& prev, const cv::Mat& next, std::vector<cv::Point2f>& prevPoints,
                 std::vector<cv::Point2f>& nextPoints, std::vector<unsigned char>& status, FlowBuffers& buffers)
{
    if (prevPoints.size() < kMinTrackedPoints) {
        nextPoints = prevPoints;
        return;
    }
    bool tracked = !prev.empty() && prev.size() == next.size() && prev.type() == next.type();
    if (tracked) {
        try {
            // The pyramids OpenCV would build for itself, into buffers that
            // are kept: the same flow without frame-sized allocations.
            const cv::Size window(21, 21);
            const int levels = cv::buildOpticalFlowPyramid(prev, buffers.prev, window, 3, true);
            cv::buildOpticalFlowPyramid(next, buffers.next, window, levels, false);
            cv::calcOpticalFlowPyrLK(buffers.prev, buffers.next, prevPoints, nextPoints, status, cv::noArray(), window,
                                     levels, cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01),
                                     0, 1e-4);
        } catch (const cv::Exception&) {
            tracked = false;
        }
    }
    if (!tracked) {  // frames that cannot be compared lose every point
        prevPoints.clear();
        nextPoints.clear();
        return;
    }
    size_t kept = 0;
    for (size_t i = 0; i < status.size(); ++i) {
        if (!status[i])
            continue;
        prevPoints[kept] = prevPoints[i];
        nextPoints[kept] = nextPoints[i];
        ++kept;
    }
    prevPoints.resize(kept);
    nextPoints.resize(kept);
}

double FitTolerance(int rows, int cols)
{
    return std::max(rows, cols) * kFitTolerance;
}

bool FitRigidTransform(const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to,
                       double tolerance, cv::Mat& transform)
{
    if (from.size() < kMinFitPoints || from.size() != to.size())
        return false;
    cv::Mat estimate;
    try {
        // The broad tolerance decides which layer of the picture the fit
        // follows; the pairs close to that fit then give its final value, so
        // that a slower object inside the tolerance does not pull it along.
        estimate = cv::estimateAffinePartial2D(from, to, cv::noArray(), cv::RANSAC, tolerance);
        if (estimate.empty())
            return false;
        static thread_local std::vector<cv::Point2f> closeFrom, closeTo;
        const double narrow = tolerance * kRefitShare;
        const double* m = estimate.ptr<double>();
        closeFrom.clear();
        closeTo.clear();
        for (size_t i = 0; i < from.size(); ++i) {
            const double ex = m[0] * from[i].x + m[1] * from[i].y + m[2] - to[i].x;
            const double ey = m[3] * from[i].x + m[4] * from[i].y + m[5] - to[i].y;
            if (ex * ex + ey * ey < narrow * narrow) {
                closeFrom.push_back(from[i]);
                closeTo.push_back(to[i]);
            }
        }
        if (closeFrom.size() >= kMinFitPoints) {
            const cv::Mat refit = cv::estimateAffinePartial2D(closeFrom, closeTo, cv::noArray(), cv::RANSAC, narrow);
            if (!refit.empty())
                estimate = refit;
        }
    } catch (const cv::Exception&) {
        return false;
    }
    estimate.convertTo(transform, CV_64F);
    return true;
}

bool FitDisplayMotion(const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to, int rows, int cols,
                      double widen, cv::Mat& transform)
{
    if (widen == 1.0)
        return FitRigidTransform(from, to, FitTolerance(rows, cols), transform);
    // Widened copies in buffers the calling thread keeps: the tracked points
    // themselves stay in stored pixels.
    static thread_local std::vector<cv::Point2f> wideFrom, wideTo;
    const auto widened = [widen](const std::vector<cv::Point2f>& points, std::vector<cv::Point2f>& wide) {
        wide.resize(points.size());
        for (size_t i = 0; i < points.size(); ++i)
            wide[i] = cv::Point2f(static_cast<float>(points[i].x * widen), points[i].y);
    };
    widened(from, wideFrom);
    widened(to, wideTo);
    const int wideCols = static_cast<int>(std::lround(cols * widen));
    return FitRigidTransform(wideFrom, wideTo, FitTolerance(rows, wideCols), transform);
}

cv::Point2d FrameCentre(int rows, int cols)
{
    return {(cols - 1) / 2.0, (rows - 1) / 2.0};
}

cv::Matx23d StoredPixelTransform(const cv::Matx23d& a, double widen)
{
    return cv::Matx23d(a(0, 0), a(0, 1) / widen, a(0, 2) / widen,  //
                       a(1, 0) * widen, a(1, 1), a(1, 2));
}

FrameMotion PlausibleMotion(const cv::Mat& transform, int rows, int cols, double widen)
{
    const double* m = transform.ptr<double>();
    const cv::Point2d centre = FrameCentre(rows, cols);
    const cv::Point2d c(centre.x * widen, centre.y);
    const double wide = cols * widen;
    const double dx = m[0] * c.x + m[1] * c.y + m[2] - c.x;
    const double dy = m[3] * c.x + m[4] * c.y + m[5] - c.y;
    const double angle = std::atan2(m[3], m[0]);
    // The horizontal shift is bounded by the height and the vertical by the
    // width; a NaN fails every test.
    const bool plausible = dx > -0.3 * rows && dx < 0.3 * rows && dy > -0.3 * wide && dy < 0.3 * wide &&
                           angle > -0.15 && angle < 0.15;
    if (!plausible)
        return FrameMotion{};
    return FrameMotion{dx, dy, angle};
}
