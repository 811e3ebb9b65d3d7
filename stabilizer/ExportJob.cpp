// The export job: reads the source again from its start, warps every frame by
// its correction, turns and cuts the crop window, rescales, and writes the
// result into the pipeline's encoder.
#include <opencv2/imgproc.hpp>
#include <cstdio>
#include <string>

#include "stabilizer/ExportJob.h"
#include "stabilizer/JobPipeline.h"
#include "log/LogQueue.h"
#include "stabilizer/PosRotStabilizer.h"
#include "stabilizer/Stabilize.h"
#include "video/VideoPipeline.h"

namespace {
constexpr int kProgressEvery = 50;
}  // namespace

bool ComputeCropWindow(const ExportParameters& e, int w, int h, CropWindow& win, char (&message)[80])
{
    int cw = static_cast<int>(w / e.CropFactor);
    if (cw % 2)
        cw -= 1;
    int ch = static_cast<int>(h / e.CropFactor);
    if (ch % 2)
        ch -= 1;
    win.left = (w - cw) / 2 + e.ExpOffH;
    win.right = win.left + cw;
    win.top = (h - ch) / 2 + e.ExpOffV;
    win.bottom = win.top + ch;
    // Tested in this order; the message names the last bound broken.
    const struct {
        bool broken;
        const char* format;
        int offset, value;
    } bounds[] = {
        {win.left < 0, "Offset horizontal=%d exceeds limits with lower value %d", e.ExpOffH, win.left},
        {win.right > w, "Offset horizontal=%d exceeds limits with higher value %d", e.ExpOffH, win.right},
        {win.top < 0, "Offset vertical=%d exceeds limits with lower value %d", e.ExpOffV, win.top},
        {win.bottom > h, "Offset vertical=%d exceeds limits with higher value %d", e.ExpOffV, win.bottom},
    };
    bool fits = true;
    for (const auto& bound : bounds) {
        if (bound.broken) {
            std::snprintf(message, sizeof message, bound.format, bound.offset, bound.value);
            fits = false;
        }
    }
    return fits;
}

bool TurnSwitch(double angle)
{
    return (angle > 0.001 && angle < 360.0) || (angle > -360.0 && angle < -0.001);
}

int Stabilize::ExportVideo(const ExportParameters& params)
{
    WorkState = 0;
    Export = params;
    if (!TrackingLoaded || !MotionPresent) {
        WorkState = 2;
        return 2;
    }
    if (!PathGenerated)
        GenerateSmoothingPath();

    // The first opening only tells the frame size, against which the crop window is checked.
    VideoPipeline pipeline;
    StopOnRequest(pipeline, WorkState);
    int result = pipeline.OpenSource(Paths.SourcePath);
    if (result != 0) {
        WorkState = 2;
        return result;
    }
    int32_t w = -1, h = -1;
    WaitForFrameSize(pipeline, w, h);

    CropWindow win;
    if (Export.EnableCrop) {
        char message[80] = {};
        if (!ComputeCropWindow(Export, w, h, win, message)) {
            LogFromThread(3, message);
            StopReading(pipeline);
            WorkState = 2;
            return -1;
        }
    }
    const cv::Size outputSize(Export.ExpResH, Export.ExpResV);
    LogFromThread(1, "Start exporting Video");
    const bool turn = TurnSwitch(Export.ExpAngle);

    pipeline.Finish();
    result = pipeline.StartExport(Paths.SourcePath, Paths.ExportPath);
    if (result != 0) {
        WorkState = 2;
        return result;
    }

    // One correction per analysed frame; every frame the reader delivers is
    // written once, with its own correction.
    const int64_t frames = static_cast<int64_t>(CorrectionCount());
    const std::string framesText = std::to_string(frames);
    cv::Mat current, warped, turned, cropView, rescaled;
    cv::Mat turnMatrix;
    if (turn)
        turnMatrix = cv::getRotationMatrix2D(cv::Point2f(0.0f, 0.0f), Export.ExpAngle, 1.0);
    const cv::Rect cropRect(win.left, win.top, win.right - win.left, win.bottom - win.top);

    int64_t i = 0;
    result = 0;
    for (;; ++i) {
        if (WorkState == 1) {
            StopReading(pipeline);
            LogFromThread(1, "Export aborted!");
            result = 10;
            break;
        }
        if (pipeline.ReadFrame(current) != 0) {
            if (i < frames) {  // the source ended before the motion data
                StopReading(pipeline);
                LogFromThread(3, "Exporting failed!");
                result = -1;
            }
            break;
        }
        if (i >= frames) {
            StopReading(pipeline);
            LogFromThread(3, "Exporting failed: more source frames than motion data (analyse again)!");
            result = -1;
            break;
        }
        WarpFrame(current, warped, static_cast<int>(i));
        const cv::Mat* out = &warped;
        if (Export.EnableCrop) {  // the export angle turns only a cropped export
            if (turn) {
                cv::warpAffine(warped, turned, turnMatrix, warped.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                               cv::Scalar::all(0));
                cropView = turned(cropRect);
            } else {
                cropView = warped(cropRect);
            }
            out = &cropView;
        }
        if (Export.EnRescale) {
            cv::resize(*out, rescaled, outputSize, 0, 0, cv::INTER_LINEAR);
            out = &rescaled;
        }
        pipeline.WriteFrame(*out);
        if (i % kProgressEvery == 0) {
            const std::string text = "Frame: " + std::to_string(i) + "/" + framesText + " exported!";
            LogFromThread(4, text.c_str());
        }
    }
    if (result == 0) {
        pipeline.Finish();
        LogFromThread(1, "Exporting Video finished!");
    }
    WorkState = 2;
    return result;
}
