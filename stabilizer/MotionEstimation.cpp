#include "stabilizer/MotionEstimation.h"

#include <malloc.h>

#include <cmath>
#include <mutex>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace {
constexpr int kMinTrackedPoints = 5;
constexpr int kMinFitPoints = 2;  // a rotation, scale and shift need two point pairs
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

bool FitRigidTransform(const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to,
                       cv::Mat& transform)
{
    if (from.size() < kMinFitPoints || from.size() != to.size())
        return false;
    cv::Mat estimate;
    try {
        estimate = cv::estimateAffinePartial2D(from, to);
    } catch (const cv::Exception&) {
        return false;
    }
    if (estimate.empty())
        return false;
    estimate.convertTo(transform, CV_64F);
    return true;
}

FrameMotion PlausibleMotion(const cv::Mat& transform, int rows, int cols)
{
    const double dx = transform.at<double>(0, 2);
    const double dy = transform.at<double>(1, 2);
    const double angle = std::atan2(transform.at<double>(1, 0), transform.at<double>(0, 0));
    // The horizontal shift is bounded by the height and the vertical by the
    // width; a NaN fails every test.
    const bool plausible = dx > -0.3 * rows && dx < 0.3 * rows && dy > -0.3 * cols && dy < 0.3 * cols &&
                           angle > -0.15 && angle < 0.15;
    if (!plausible)
        return FrameMotion{};
    return FrameMotion{dx, dy, angle};
}
