#include "stabilizer/MotionEstimation.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace {
constexpr int kMinTrackedPoints = 5;
constexpr int kMinFitPoints = 2;  // a rotation, scale and shift need two point pairs
constexpr double kFitTolerance = 1.0 / 64;  // of the larger side: 10 pixels at 640, 30 at 1920
constexpr double kRefitShare = 1.0 / 3;     // of the tolerance: the pairs that give the final fit
}  // namespace

void KeepFrameSizedBlocks()
{
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);  // the largest value glibc takes
        mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
        mallopt(M_ARENA_MAX, 1);
    });
}

void ToGrey(const cv::Mat& bgr, cv::Mat& grey)
{
    if (bgr.channels() == 3)
        cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    else if (bgr.channels() == 4)
        cv::cvtColor(bgr, grey, cv::COLOR_BGRA2GRAY);
    else
        bgr.copyTo(grey);
}

void FindFeatures(const cv::Mat& grey, int maxPoints, std::vector<cv::Point2f>& points)
{
    points.clear();
    if (grey.empty() || grey.type() != CV_8UC1)
        return;
    try {
        cv::goodFeaturesToTrack(grey, points, maxPoints > 0 ? maxPoints : 0, 0.01, 30.0, cv::noArray(), 3, false,
                                0.04);
    } catch (const cv::Exception&) {
        points.clear();
    }
}

void TrackPoints(const cv::Mat& prev, const cv::Mat& next, std::vector<cv::Point2f>& prevPoints,
                 std::vector<cv::Point2f>& nextPoints, std::vector<unsigned char>& status)
{
    if (prevPoints.size() < kMinTrackedPoints) {
        nextPoints = prevPoints;
        return;
    }
    bool tracked = !prev.empty() && prev.size() == next.size() && prev.type() == next.type();
    if (tracked) {
        try {
            cv::calcOpticalFlowPyrLK(prev, next, prevPoints, nextPoints, status, cv::noArray(), cv::Size(21, 21), 3,
                                     cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01), 0,
                                     1e-4);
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

cv::Point2d FrameCentre(int rows, int cols)
{
    return {(cols - 1) / 2.0, (rows - 1) / 2.0};
}

FrameMotion PlausibleMotion(const cv::Mat& transform, int rows, int cols)
{
    const double* m = transform.ptr<double>();
    const cv::Point2d c = FrameCentre(rows, cols);
    const double dx = m[0] * c.x + m[1] * c.y + m[2] - c.x;
    const double dy = m[3] * c.x + m[4] * c.y + m[5] - c.y;
    const double angle = std::atan2(m[3], m[0]);
    // The horizontal shift is bounded by the height and the vertical by the
    // width; a NaN fails every test.
    const bool plausible = dx > -0.3 * rows && dx < 0.3 * rows && dy > -0.3 * cols && dy < 0.3 * cols &&
                           angle > -0.15 && angle < 0.15;
    if (!plausible)
        return FrameMotion{};
    return FrameMotion{dx, dy, angle};
}
