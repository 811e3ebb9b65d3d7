// The export job: reads the source again from its start, warps every frame by
// its correction, turns and cuts the crop window, rescales, and writes the
// result into the pipeline's encoder.
#include <opencv2/imgproc.hpp>
#include <cmath>
#include <cstdio>
#include <string>

#include "stabilizer/CameraPath.h"
#include "stabilizer/ExportJob.h"
#include "stabilizer/JobPipeline.h"
#include "log/LogQueue.h"
#include "stabilizer/PosRotStabilizer.h"
#include "stabilizer/SourceFit.h"
#include "stabilizer/Stabilize.h"
#include "log/LogLine.h"
#include "video/VideoPipeline.h"

namespace {
constexpr int kProgressEvery = 50;
constexpr int kMinExportSide = 16;  // players read no smaller picture

// The first frame whose correction is not a number or moves the frame
// entirely out of the picture, or -1.  The picture is `wide` display units
// wide (its pixels' width times their shape).
int64_t FrameWithoutPicture(size_t frames, double wide, int h)
{
    for (size_t k = 0; k < frames; ++k) {
        const double x = CameraPathX.Final.Correction[k], y = CameraPathY.Final.Correction[k];
        const double a = CameraPathAngle.Final.Correction[k];
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(a) || std::abs(x) >= wide || std::abs(y) >= h)
            return static_cast<int64_t>(k);
    }
    return -1;
}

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
    BeginFrameJob();
    Export = params;
    if (!TrackingLoaded || !MotionPresent) {
        LogFromThread(3, "Export: no camera path; analyse or read the data first!");
        WorkState = 2;
        return 2;
    }
    if (!PathGenerated)
        GenerateSmoothingPath();

    // A stop may end any wait on the source (its opening, its first frame, a
    // read): it is said as such, not taken for a failure of the source.
    const auto aborted = [this](VideoPipeline& pipeline) {
        if (WorkState != 1)
            return false;
        pipeline.Abandon();
        LogFromThread(1, "Export aborted!");
        WorkState = 2;
        return true;
    };

    // The first opening only tells the frame size, against which the crop window is checked.
    VideoPipeline pipeline;
    StopOnRequest(pipeline, WorkState);
    pipeline.cancel = pipeline.reader.cancel;  // also ends a wait for mkvmerge
    int result = pipeline.OpenSource(Paths.SourcePath);
    if (aborted(pipeline))
        return 10;
    if (result != 0) {
        WorkState = 2;
        return result;
    }
    int32_t w = -1, h = -1;
    WaitForFrameSize(pipeline, w, h);
    if (aborted(pipeline))
        return 10;
    // Data made from another clip, or for a source of another size or rate,
    // are not exported with this one.
    Source = SourceFacts();
    Source.identity = ReadClipIdentity(Paths.SourcePath);
    if (w > 0 && h > 0) {
        Source.width = w;
        Source.height = h;
        Source.fps = pipeline.reader.opened ? pipeline.info.fps : -1;
    }
    if (!CheckDataFit(*this, Source)) {
        StopReading(pipeline);
        WorkState = 2;
        return 2;
    }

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
    // The size of the exported frames: a smaller one is no video at all.
    // The picture is cut from the crop window and may then be rescaled.
    const cv::Size outputSize(Export.ExpResH, Export.ExpResV);
    const cv::Size window = Export.EnableCrop ? cv::Size(win.right - win.left, win.bottom - win.top) : cv::Size(w, h);
    const cv::Size exported = window.width < kMinExportSide || window.height < kMinExportSide || !Export.EnRescale
                                  ? window
                                  : outputSize;
    if (exported.width < kMinExportSide || exported.height < kMinExportSide) {
        char message[80];
        std::snprintf(message, sizeof message, "Export refused: frames of %d x %d, less than %d x %d!",
                      exported.width, exported.height, kMinExportSide, kMinExportSide);
        LogFromThread(3, message);
        StopReading(pipeline);
        WorkState = 2;
        return -1;
    }
    // One correction per analysed frame.
    const int64_t frames = static_cast<int64_t>(CorrectionCount());
    const double widen = PixelAspect();
    const int64_t blank = FrameWithoutPicture(static_cast<size_t>(frames), w * widen, h);
    if (blank >= 0) {
        const std::string text = "Export refused: the correction of frame " + std::to_string(blank) +
                                 " leaves no picture!";
        LogFromThread(3, text.c_str());
        StopReading(pipeline);
        WorkState = 2;
        return -1;
    }
    LogFromThread(1, "Start exporting Video");
    const bool turn = TurnSwitch(Export.ExpAngle);

    pipeline.Finish();
    result = pipeline.StartExport(Paths.SourcePath, Paths.ExportPath);
    if (aborted(pipeline))
        return 10;
    if (result != 0) {
        WorkState = 2;
        return result;
    }

    // Every frame the reader delivers is written once, with its own correction.
    const std::string framesText = std::to_string(frames);
    cv::Mat current, warped, turned, cropView, rescaled;
    cv::Mat turnMatrix;
    // The export angle turns the frame about its centre, as the correction
    // does: the picture as shown, for pixels that are not square.
    if (turn) {
        const cv::Point2f centre(static_cast<float>((w - 1) / 2.0f * widen), (h - 1) / 2.0f);
        const cv::Matx23d shown(cv::getRotationMatrix2D(centre, Export.ExpAngle, 1.0));
        turnMatrix = cv::Mat(StoredPixelTransform(shown, widen), true);
    }
    const cv::Rect cropRect(win.left, win.top, win.right - win.left, win.bottom - win.top);

    int64_t i = 0;
    result = 0;
    for (;; ++i) {
        // An aborted export leaves nothing of itself; an earlier one stays.
        if (aborted(pipeline))
            return 10;
        if (pipeline.ReadFrame(current) != 0) {
            if (aborted(pipeline))  // the stop ended the read
                return 10;
            if (i < frames) {  // the source ended before the motion data
                pipeline.Abandon();
                LogFromThread(3, "Exporting failed: fewer source frames than motion data (analyse again)!");
                result = -1;
            }
            break;
        }
        if (i >= frames) {
            pipeline.Abandon();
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
        const int written = pipeline.WriteFrame(*out);
        if (written != 0) {
            // -1: the encoder could not be set up and said why.  Otherwise
            // the encoder stopped taking frames; its reason, when it has
            // one, is reported as the export is thrown away.
            if (written != -1 && pipeline.Abandon() != -1) {
                LogFromThread(3, LogLine("Exporting failed: frame " + std::to_string(i) + " not taken for ",
                                         BaseName(Paths.ExportPath)).c_str());
            }
            result = -1;
            break;
        }
        if (i % kProgressEvery == 0) {
            const std::string text = "Frame: " + std::to_string(i) + "/" + framesText + " exported!";
            LogFromThread(4, text.c_str());
        }
    }
    if (result == 0) {
        // The pipeline reports a failure of its own (a file that cannot be
        // written, mkvmerge); "finished" only when the export is in place.
        // A stop while mkvmerge runs throws the export away.
        const int finished = pipeline.Finish();
        if (finished == 0) {
            LogFromThread(1, "Exporting Video finished!");
            LogFromThread(1, LogLine("Export written: ", BaseName(MatroskaName(Paths.ExportPath))).c_str());
        } else if (finished == 10) {
            LogFromThread(1, "Export aborted!");
            result = 10;
        } else {
            result = -1;
        }
    }
    WorkState = 2;
    return result;
}
