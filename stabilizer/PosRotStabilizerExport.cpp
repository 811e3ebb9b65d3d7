// The export side of the stabilizer: smoothing the camera paths from the
// motion, and moving and turning a frame by its correction.
#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "stabilizer/CameraPath.h"
#include "log/LogQueue.h"
#include "stabilizer/MotionEstimation.h"
#include "stabilizer/PosRotStabilizer.h"

int PosRotStabilizer::GenerateSmoothingPath()
{
    if (!MotionPresent) {
        LogFromThread(3, "No data to smooth!");
        return 2;
    }
    LogFromThread(1, "Generate Smoothing Path");
    PathGenerated = true;
    const double fps = PathRate();
    CameraPathX.Smooth(Dx, Width * PixelAspect(), fps);  // display units
    CameraPathY.Smooth(Dy, static_cast<double>(Height), fps);
    CameraPathAngle.Smooth(Angle, 0.5, fps);
    CameraPathAngleDeg.Smooth(AngleDeg, 90.0, fps);
    return 0;
}

size_t CorrectionCount()
{
    return std::min({CameraPathX.Final.Correction.size(), CameraPathY.Final.Correction.size(),
                     CameraPathAngle.Final.Correction.size()});
}

bool PosRotStabilizer::ScaledWarpMatrix(int frame, double scale, cv::Size frameSize, cv::Matx23d& m) const
{
    if (frame < 0 || static_cast<size_t>(frame) >= CorrectionCount())
        return false;
    // The motion is measured at the frame centre (PlausibleMotion), so the
    // correction turns the frame about that centre too.  It is a turn and a
    // shift of the picture as shown: for pixels that are not square, the
    // same in stored pixels is that conjugated by their shape.
    const size_t k = static_cast<size_t>(frame);
    const double x = CameraPathX.Final.Correction[k] * scale;
    const double y = CameraPathY.Final.Correction[k] * scale;
    const double a = CameraPathAngle.Final.Correction[k];
    const double c = std::cos(a), s = std::sin(a);
    const double widen = PixelAspect();
    const cv::Point2d stored = FrameCentre(frameSize.height, frameSize.width);
    const cv::Point2d centre(stored.x * widen, stored.y);
    const cv::Matx23d shown(c, -s, centre.x - c * centre.x + s * centre.y + x,  //
                            s, c, centre.y - s * centre.x - c * centre.y + y);
    m = StoredPixelTransform(shown, widen);
    return true;
}

void PosRotStabilizer::WarpFrame(const cv::Mat& src, cv::Mat& dst, int frame)
{
    WarpFrameScaled(src, dst, frame, 1.0);
}

void PosRotStabilizer::WarpFrameScaled(const cv::Mat& src, cv::Mat& dst, int frame, double scale)
{
    // A frame without a correction (data of another length) is passed on
    // unmoved.  A scaled frame (the preview's) turns about its own centre.
    cv::Matx23d m;
    if (!ScaledWarpMatrix(frame, scale, src.size(), m)) {
        src.copyTo(dst);
        return;
    }
    std::copy(m.val, m.val + 6, Transform.ptr<double>());
    cv::warpAffine(src, dst, Transform, src.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
}
