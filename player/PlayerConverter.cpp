#include "player/PlayerConverter.h"

#include <QTimerEvent>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <opencv2/imgproc.hpp>

#include "log/LogQueue.h"
#include "stabilizer/CameraPath.h"
#include "stabilizer/ExportJob.h"
#include "stabilizer/PosRotStabilizer.h"
#include "stabilizer/WorkerHolder.h"

namespace {

bool SameSettings(const ExportParameters& a, const ExportParameters& b)
{
    return a.EnableCrop == b.EnableCrop && a.EnRescale == b.EnRescale && a.CropFactor == b.CropFactor &&
           a.ExpAngle == b.ExpAngle && a.ExpResH == b.ExpResH && a.ExpResV == b.ExpResV && a.ExpOffH == b.ExpOffH &&
           a.ExpOffV == b.ExpOffV;
}

}  // namespace

PlayerConverter::PlayerConverter(QObject* parent) : QThread(parent) {}

PlayerConverter::~PlayerConverter()
{
    pendingTimer.stop();
}

cv::Mat PlayerConverter::WrapImageAsMat(QImage& image, int width, int height)
{
    if (image.width() != width || image.height() != height)
        image = QImage(width, height, QImage::Format_RGB888);
    return cv::Mat(height, width, CV_8UC3, image.bits(), static_cast<size_t>(image.bytesPerLine()));
}

bool PlayerConverter::WindowSettingsChanged() const
{
    return zoom != windowZoom || (exportParameters && !SameSettings(*exportParameters, windowSettings));
}

PlayerConverter::Missing PlayerConverter::ComputeWindow(const cv::Size& frameSize)
{
    windowFrameSize = frameSize;
    windowZoom = zoom;
    windowSettings = exportParameters ? *exportParameters : ExportParameters();
    windowCurrent = true;
    windowMissing = Missing::None;
    const double z = zoom;
    // Pixels that are not square are shown in their display shape: widened
    // or made taller, whichever keeps every stored pixel's detail.
    double zx = z, zy = z;
    if (aspectNum > aspectDen)
        zx = z * aspectNum / aspectDen;
    else if (aspectNum < aspectDen)
        zy = z * aspectDen / aspectNum;
    const int w = static_cast<int>(frameSize.width * zx);
    const int h = static_cast<int>(frameSize.height * zy);
    if (w <= 0 || h <= 0) {
        geometryValid = false;
        windowMissing = Missing::EmptyPicture;
        return windowMissing;
    }
    sourceView = WrapImageAsMat(sourceImage, w, h);
    scaler.Plan(frameSize, sourceView.size());
    exportView = WrapImageAsMat(exportImage, w, h);

    const double factor = exportParameters ? exportParameters->CropFactor : 1.0;
    cropFactorUsable = factor > 0.0 && std::isfinite(factor);
    if (!cropFactorUsable) {
        geometryValid = false;
        cropWidth = cropHeight = 0;
        return Missing::None;
    }
    // The export's window and bounds, with the offsets scaled by the zoom.
    ExportParameters scaled = exportParameters ? *exportParameters : ExportParameters();
    scaled.ExpOffH = static_cast<int>(scaled.ExpOffH * zx);
    scaled.ExpOffV = static_cast<int>(scaled.ExpOffV * zy);
    CropWindow win;
    char message[80] = {};
    geometryValid = ComputeCropWindow(scaled, w, h, win, message);
    firstColumn = win.left;
    endColumn = win.right;
    firstRow = win.top;
    endRow = win.bottom;
    cropWidth = win.right - win.left;
    cropHeight = win.bottom - win.top;
    if (!geometryValid) {
        // Shown frame after frame: said once until the settings change.
        const bool same = failureLogged && failedFrameSize == frameSize && failedZoom == z &&
                          SameSettings(failedSettings, windowSettings);
        if (!same)
            LogFromThread(3, message);
        failedFrameSize = frameSize;
        failedZoom = z;
        failedSettings = windowSettings;
        failureLogged = true;
    } else {
        failureLogged = false;
    }
    if (cropWidth > 0 && cropHeight > 0) {
        cropView = WrapImageAsMat(cropImage, cropWidth, cropHeight);
        if (geometryValid)
            windowView = exportView(cv::Rect(firstColumn, firstRow, cropWidth, cropHeight));
    } else {
        geometryValid = false;
    }
    return Missing::None;
}

void PlayerConverter::ReportMissing(Missing reason, int index)
{
    if (reason == reported)
        return;
    reported = reason;
    char text[80];
    switch (reason) {
    case Missing::None:
        return;
    case Missing::EmptyPicture:
        std::snprintf(text, sizeof text, "Preview: zoom %g leaves no picture of the %dx%d source", zoom,
                      windowFrameSize.width, windowFrameSize.height);
        break;
    case Missing::CropFactor:
        std::snprintf(text, sizeof text, "Preview: crop factor %g is not above 0, not stabilized",
                      exportParameters ? exportParameters->CropFactor : 0.0);
        break;
    case Missing::OutOfDate:
        LogMisfit(dataFit);
        return;
    case Missing::Correction:
        std::snprintf(text, sizeof text, "Preview: frame %d has no correction (analyse again), not stabilized",
                      index);
        break;
    }
    LogFromThread(3, text);
}

void PlayerConverter::Convert(const cv::Mat& frame, int index)
{
    if (frame.empty())
        return;
    if (!mutex.tryLock(10))
        return;  // another conversion is under way: skip this frame
    struct Unlock {
        QMutex& m;
        ~Unlock() { m.unlock(); }
    } unlock{mutex};

    Missing missing = Missing::None;
    if (index == 0 || newData || frame.size() != windowFrameSize) {
        geometryValid = false;
        cropWidth = cropHeight = 0;
        newData = false;
        missing = ComputeWindow(frame.size());
    } else if (!windowCurrent || (!geometryValid && WindowSettingsChanged())) {
        missing = ComputeWindow(frame.size());
    } else {
        missing = windowMissing;
    }
    if (missing == Missing::EmptyPicture) {
        ReportMissing(missing, index);
        return;
    }

    scaler.ScaleBgrToRgb(frame, sourceView);
    emit SrcImageReady(sourceImage);

    // The stabilizer's own matrix for this frame.  A job may smooth the
    // camera paths again meanwhile, so they are read under the lock its
    // smoothing holds; the warp itself runs after it is let go.
    Stabilize* stabilizer = WorkerHolder.stabilizer;
    cv::Matx23d m(1, 0, 0, 0, 1, 0);
    bool paths = false, corrected = false;
    {
        std::lock_guard<std::mutex> lock(CameraPathMutex);
        paths = stabilizer && CameraPathX.IsValidLocked() && CameraPathAngle.IsValidLocked();
        corrected = paths && PictureWarpMatrix(*stabilizer, index, frame.size(), m);
    }
    if (!paths) {
        geometryValid = false;
        cropWidth = cropHeight = 0;
        windowCurrent = false;
        return;
    }
    // No stabilized picture without a usable window or a correction for this
    // frame: the source is shown in its place.
    if (!cropFactorUsable)
        missing = Missing::CropFactor;
    else if (dataFit != Fit::Fits)
        missing = Missing::OutOfDate;
    else if (!corrected)
        missing = Missing::Correction;
    ReportMissing(missing, index);
    if (missing != Missing::None) {
        emit ExpImageReady(sourceImage);
        return;
    }

    // The warp keeps its buffers between frames where the stabilizer's would
    // allocate on every call.
    warp.Warp(sourceView, exportView, m);
    if (geometryValid && crop) {
        windowView.copyTo(cropView);
        emit ExpImageReady(cropImage);
    } else {
        if (geometryValid)
            cv::rectangle(exportView, cv::Point(firstColumn, firstRow), cv::Point(endColumn, endRow),
                          cv::Scalar(120, 255, 120), 1, cv::LINE_8, 0);
        emit ExpImageReady(exportImage);
    }
}

bool PlayerConverter::PictureWarpMatrix(const Stabilize& stabilizer, int index, const cv::Size& frameSize,
                                        cv::Matx23d& m) const
{
    const cv::Size picture = sourceView.size();
    if (aspectNum == aspectDen)
        return stabilizer.ScaledWarpMatrix(index, zoom, picture, m);
    // The export's matrix on stored pixels, carried into the picture's
    // coordinates: q = k (p + 1/2) - 1/2 per axis, k the scale the picture
    // was made with, so the picture shows the exported frame in its shape.
    cv::Matx23d stored;
    if (!stabilizer.ScaledWarpMatrix(index, 1.0, frameSize, stored))
        return false;
    const double k[2] = {static_cast<double>(picture.width) / frameSize.width,
                         static_cast<double>(picture.height) / frameSize.height};
    const double back[2] = {0.5 / k[0] - 0.5, 0.5 / k[1] - 0.5};  // where picture point 0 comes from
    for (int i = 0; i < 2; ++i) {
        double t = stored(i, 2);
        for (int j = 0; j < 2; ++j) {
            m(i, j) = k[i] * stored(i, j) / k[j];
            t += stored(i, j) * back[j];
        }
        m(i, 2) = k[i] * t + 0.5 * k[i] - 0.5;
    }
    return true;
}

void PlayerConverter::SetPixelAspect(int num, int den)
{
    const bool square = num <= 0 || den <= 0;
    aspectNum = square ? 1 : num;
    aspectDen = square ? 1 : den;
    windowCurrent = false;
}

void PlayerConverter::processFrame(cv::Mat frame, int index)
{
    if (processAll) {
        Convert(frame, index);
        return;
    }
    // Keep only the latest frame; it is converted when the event loop is free.
    if (!pending.empty())
        LogFromThread(5, "Converter dropped frame!");
    pending = frame;
    pendingIndex = index;
    if (!pendingTimer.isActive())
        pendingTimer.start(0, this);
}

void PlayerConverter::SetZoom(double f)
{
    zoom = f;
    geometryValid = false;
    windowCurrent = false;
    cropWidth = 0;
    cropHeight = 0;
}

void PlayerConverter::SetCrop(bool Enable)
{
    crop = Enable;
}

void PlayerConverter::NewStabilizationData()
{
    newData = true;
}

void PlayerConverter::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != pendingTimer.timerId())
        return;
    Convert(pending, pendingIndex);
    pending.release();
    pendingTimer.stop();
}
