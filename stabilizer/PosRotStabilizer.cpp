#include "stabilizer/PosRotStabilizer.h"

#include "stabilizer/MotionEstimation.h"

namespace {
constexpr double kPi = 3.141592653589793;
}

// A failed estimate on the very first pair falls back to no motion.
PosRotStabilizer::PosRotStabilizer()
    : Transform(2, 3, CV_64F, cv::Scalar(0)), LastTransform(cv::Mat::eye(2, 3, CV_64F))
{
}

PosRotStabilizer::~PosRotStabilizer() = default;

void PosRotStabilizer::ResizeMotion(size_t n)
{
    Dx.resize(n, 0.0);
    Dy.resize(n, 0.0);
    Angle.resize(n, 0.0);
    AngleDeg.resize(n, 0.0);
    PathGenerated = false;
    MotionCount = 0;
    // A new run of motion entries: a failed first estimate means no motion,
    // never the last transform of an earlier run.
    LastTransform = cv::Mat::eye(2, 3, CV_64F);
}

int PosRotStabilizer::StabilizerKind()
{
    return 1;
}

void PosRotStabilizer::StoreMotion(double dx, double dy, double angle)
{
    if (MotionCount == Dx.size()) {
        Dx.push_back(0.0);
        Dy.push_back(0.0);
        Angle.push_back(0.0);
        AngleDeg.push_back(0.0);
    }
    Dx[MotionCount] = dx;
    Dy[MotionCount] = dy;
    Angle[MotionCount] = angle;
    AngleDeg[MotionCount] = angle * 180.0 / kPi;
    ++MotionCount;
}

void PosRotStabilizer::EstimateFrameMotion(const cv::Mat& prevGrey, const cv::Mat& nextGrey,
                                           std::vector<cv::Point2f>& prevPoints, std::vector<cv::Point2f>& nextPoints)
{
    TrackPoints(prevGrey, nextGrey, prevPoints, nextPoints, trackStatus, flowBuffers);
    if (!FitDisplayMotion(prevPoints, nextPoints, prevGrey.rows, prevGrey.cols, PixelAspect(), fitted))
        fitted.release();
    RecordFrameMotion(fitted, prevGrey.rows, prevGrey.cols);
}

void PosRotStabilizer::RecordFrameMotion(const cv::Mat& estimate, int rows, int cols)
{
    // A failed estimate repeats the last transform used.
    (estimate.empty() ? LastTransform : estimate).copyTo(Transform);
    Transform.copyTo(LastTransform);
    const FrameMotion m = PlausibleMotion(Transform, rows, cols, PixelAspect());
    StoreMotion(m.dx, m.dy, m.angle);
}
