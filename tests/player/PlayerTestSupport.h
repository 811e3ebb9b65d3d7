#pragma once
// Helpers of the player tests: camera paths with a known correction per
// frame, a stabilizer to warp with, and measuring how far one picture is
// moved against another.
#include <gtest/gtest.h>

#include <QImage>
#include <functional>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "project/ProjectSettings.h"
#include "stabilizer/CameraPath.h"
#include "stabilizer/CameraPathSetup.h"
#include "stabilizer/PosRotStabilizer.h"
#include "stabilizer/WorkerHolder.h"
#include "tests/support/TestMedia.h"

namespace playertest {

// Horizontal correction of frame k in source pixels: distinct for
// neighbouring frames, so a frame paired with its neighbour's correction shows.
inline double ShiftOf(int k) { return 4.0 * (k % 6) - 8.0; }

// Valid camera paths of n frames (as after a smoothing run) whose final
// corrections are ShiftOf(k) horizontally and 0 vertically and in rotation;
// a stabilizer in the holder to warp with.
inline void SetKnownCorrections(ProjectSettings& project, int n, double fps = 25.0)
{
    ApplyPathSettings(project);
    const std::vector<double> still(static_cast<size_t>(n), 0.0);
    CameraPathX.Smooth(still, 320.0, fps);
    CameraPathY.Smooth(still, 180.0, fps);
    CameraPathAngle.Smooth(still, 0.5, fps);
    CameraPathAngleDeg.Smooth(still, 90.0, fps);
    std::vector<double> x(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        x[static_cast<size_t>(k)] = ShiftOf(k);
    CameraPathX.Final.Correction = x;
    CameraPathY.Final.Correction = still;
    CameraPathAngle.Final.Correction = still;
    if (!WorkerHolder.stabilizer)
        WorkerHolder.stabilizer = new PosRotStabilizer;
}

// No camera path, and no stabilizer in the holder, as at start-up.
inline void ClearPaths()
{
    for (CameraPath* p : {&CameraPathX, &CameraPathY, &CameraPathAngle, &CameraPathAngleDeg}) {
        p->Clear();
        p->Final.Correction.clear();
    }
    WorkerHolder.Release();
}

inline cv::Mat AsMat(const QImage& image)
{
    return cv::Mat(image.height(), image.width(), CV_8UC3, const_cast<uchar*>(image.constBits()),
                   static_cast<size_t>(image.bytesPerLine()));
}

// The horizontal shift d (within +-range) that carries `from` onto `to` best:
// to(x) = from(x - d), compared on the columns both cover away from the edges.
inline int MeasuredShift(const QImage& from, const QImage& to, int range = 20)
{
    const cv::Mat a = AsMat(from), b = AsMat(to);
    int best = 0;
    double bestError = 1e30;
    const int margin = range + 2;
    for (int d = -range; d <= range; ++d) {
        const cv::Rect src(margin - d, margin, a.cols - 2 * margin, a.rows - 2 * margin);
        const cv::Rect dst(margin, margin, a.cols - 2 * margin, a.rows - 2 * margin);
        const double error = cv::norm(a(src), b(dst), cv::NORM_L1);
        if (error < bestError) {
            bestError = error;
            best = d;
        }
    }
    return best;
}

// The frame number drawn into an RGB preview image.
inline int NumberIn(const QImage& rgb)
{
    cv::Mat bgr;
    cv::cvtColor(AsMat(rgb), bgr, cv::COLOR_RGB2BGR);
    return testmedia::ReadFrameNumber(bgr);
}

}  // namespace playertest
