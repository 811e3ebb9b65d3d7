// The analysis job (track every frame of the source, write the tracking and
// stabilizing files) and the stabilize job (motion again from the tracked
// points in memory).
#include <algorithm>
#include <string>

#include "stabilizer/JobPipeline.h"
#include "log/LogQueue.h"
#include "stabilizer/MotionEstimation.h"
#include "stabilizer/PairTracker.h"
#include "stabilizer/Stabilize.h"
#include "log/LogLine.h"
#include "video/VideoPipeline.h"

namespace {

constexpr int kProgressEvery = 20;

// The frame count the container records for the video stream, else the
// reader's estimate from the duration; 0 when neither is known.  Only for
// the progress messages: what is analysed is what the reader delivers.
int64_t ExpectedFrames(const VideoPipeline& pipeline)
{
    if (pipeline.info.declaredFrames > 0)
        return pipeline.info.declaredFrames;
    return std::max<int64_t>(0, pipeline.info.frames);
}

void PostProgress(int64_t frame, int64_t frames, size_t points)
{
    const std::string text = "Frame: " + std::to_string(frame) + "/" + std::to_string(frames) +
                             " -  Tracked points : " + std::to_string(points);
    LogFromThread(4, text.c_str());
}

// Opens the source and reads its first frame: 0, the pipeline's failure, or
// -1 (posted) when no frame of it decodes.
int OpenAtFirstFrame(VideoPipeline& pipeline, const char* source, cv::Mat& colour)
{
    const int opened = pipeline.OpenSource(source);
    if (opened != 0)
        return opened;
    if (pipeline.ReadFrame(colour) != 0 || colour.empty()) {
        pipeline.Finish();
        if (!pipeline.reader.cancel || !pipeline.reader.cancel())  // not cut short by a stop request
            LogFromThread(3, "No frame could be read from the source video!");
        return -1;
    }
    return 0;
}

}  // namespace

int Stabilize::AnalyseVideo(const AnalysisParameters& params)
{
    BeginFrameJob();
    Analysis = params;

    VideoPipeline pipeline;
    StopOnRequest(pipeline, WorkState);
    cv::Mat colour;
    const int opened = OpenAtFirstFrame(pipeline, Paths.SourcePath, colour);
    if (opened != 0) {
        const bool stopped = WorkState == 1;
        if (stopped) {
            // The records as a stop at the first frame leaves them: not present.
            TrackingLoaded = false;
            MotionPresent = false;
            TrackedPoints.assign(1, {});
            TrackingTie = DataFileTie();
            ResizeMotion(0);
            LogFromThread(1, "Analyse aborted!");
        }
        WorkState = 2;
        return stopped ? 10 : opened;
    }
    WaitForFrameSize(pipeline, Width, Height);
    Fps = pipeline.reader.opened ? pipeline.info.fps : 0;
    RateSource = Paths.SourcePath;
    Rate = pipeline.reader.opened && pipeline.info.rateDen > 0
               ? static_cast<double>(pipeline.info.rateNum) / pipeline.info.rateDen
               : 0.0;
    TakePixelAspect(pipeline.info.aspectNum, pipeline.info.aspectDen);
    const int64_t expected = ExpectedFrames(pipeline);
    if (Width <= 0 || Height <= 0) {
        Width = colour.cols;
        Height = colour.rows;
    }
    // The clip the data are made from, recorded in their matching files.
    DataIdentity = ReadClipIdentity(Paths.SourcePath);
    Source = SourceFacts{Width, Height, Fps, DataIdentity, pipeline.info.aspectNum, pipeline.info.aspectDen};

    // Frames are read a few ahead of the recording so that their pairs are
    // worked out on other threads meanwhile; the motion is recorded in frame
    // order on this thread.
    // Enough frames ahead to keep every pair thread busy, and no more: each
    // one in flight holds a grey frame.
    const int threads = PairTracker::DefaultThreads();
    const int64_t lookahead = threads + 1;
    PairTracker pairs(threads, Analysis.MaxTrackingPoints, static_cast<int>(lookahead) + 2,
                      PairTracker::FlowsFor(threads, colour.size()), PixelAspect());
    ToGrey(colour, pairs.Frame(0));

    // The source may record no frame count, or a wrong one: the frames
    // actually decoded are what is analysed, and the records grow with them.
    // From here the records hold this run's frames only: they count as
    // present again once the run has completed and written its files.
    TrackingLoaded = false;
    MotionPresent = false;
    TrackedPoints.clear();
    TrackedPoints.emplace_back();
    TrackingTie = DataFileTie();
    ResizeMotion(0);
    cv::Mat estimate;
    int64_t frames = 1;  // read so far
    bool ended = false;
    for (int64_t k = 1;; ++k) {
        if (WorkState == 1) {
            StopReading(pipeline);
            LogFromThread(1, "Analyse aborted!");
            WorkState = 2;
            return 10;
        }
        while (!ended && frames <= k + lookahead) {
            if (pipeline.ReadFrame(colour) == 0 && !colour.empty()) {
                ToGrey(colour, pairs.Frame(frames));
                pairs.Submit(frames);
                ++frames;
            } else {
                ended = true;
            }
        }
        if (k >= frames)
            break;
        TrackedPoints.emplace_back();
        pairs.Take(k, TrackedPoints.back(), estimate);
        const cv::Mat& prev = pairs.Frame(k - 1);
        RecordFrameMotion(estimate, prev.rows, prev.cols);
        if (k % kProgressEvery == 0)
            PostProgress(k, std::max(expected, frames), TrackedPoints.back().size());
    }
    // A stop that ended the last read leaves no data files of a cut run.
    if (WorkState == 1) {
        StopReading(pipeline);
        LogFromThread(1, "Analyse aborted!");
        WorkState = 2;
        return 10;
    }
    if (frames > 1) {
        const cv::Mat& last = pairs.Frame(frames - 1);
        std::vector<cv::Point2f> scratch;
        EstimateFrameMotion(last, last, TrackedPoints.back(), scratch);
    }
    pipeline.Finish();
    // One frame has no motion to smooth; the data files of an earlier
    // analysis are left as they are.
    if (frames < 2) {
        LogFromThread(3, LogLine("Analysis failed, too short to stabilize: ", BaseName(Paths.SourcePath)).c_str());
        WorkState = 2;
        return 2;
    }

    const int result = WriteAnalysisFiles();
    if (result == 0) {
        TrackingLoaded = true;
        MotionPresent = true;
    }
    WorkState = 2;
    return result;
}

int Stabilize::StabilizeVideo(const AnalysisParameters& params)
{
    WorkState = 0;
    if (!TrackingLoaded) {
        MotionPresent = false;
        LogFromThread(3, "No Tracking Data (execute Analyse Source Video)!");
        WorkState = 2;
        return 2;
    }
    Analysis = params;
    const int tracking = ReadTrackingFile(Analysis);
    if (tracking == 2) {
        const AnalysisParameters own = Analysis;
        return AnalyseVideo(own);
    }
    if (tracking != 0) {
        WorkState = 2;
        return tracking;
    }
    const int32_t tag = StabilizingFileTag();
    if (MotionPresent && CheckMatchingFile(Paths.StabilizationCfgPath, &tag, sizeof tag) == 0) {
        WorkState = 2;
        return 0;
    }
    if (ReadStabilizationFile() == 0) {
        MotionPresent = true;
        WorkState = 2;
        return 0;
    }
    return RecomputeMotion();
}

int Stabilize::RecomputeMotion()
{
    WorkState = 0;
    VideoPipeline pipeline;
    StopOnRequest(pipeline, WorkState);
    cv::Mat colour, prevGrey, nextGrey;
    const int opened = OpenAtFirstFrame(pipeline, Paths.SourcePath, colour);
    if (opened != 0) {
        const bool stopped = WorkState == 1;
        if (stopped)
            LogFromThread(1, "Stabilize aborted!");
        WorkState = 2;
        return stopped ? 10 : opened;
    }
    LogFromThread(1, "Start Stabilizing!");
    TakePixelAspect(pipeline.info.aspectNum, pipeline.info.aspectDen);
    ToGrey(colour, prevGrey);
    // One motion entry per frame of the tracking data, which holds one entry
    // per frame the analysis decoded; a source that now ends early repeats
    // its last frame.
    const int64_t frames = static_cast<int64_t>(TrackedPoints.size());
    MotionPresent = false;  // until the motion is complete again
    ResizeMotion(static_cast<size_t>(frames));
    std::vector<cv::Point2f> scratch;
    bool ended = false;
    for (int64_t k = 1; k < frames; ++k) {
        if (WorkState == 1) {
            StopReading(pipeline);
            LogFromThread(1, "Stabilize aborted!");
            WorkState = 2;
            return 10;
        }
        if (!ended && pipeline.ReadFrame(colour) == 0 && !colour.empty()) {
            ToGrey(colour, nextGrey);
        } else {
            ended = true;
            prevGrey.copyTo(nextGrey);
        }
        std::vector<cv::Point2f>& points = TrackedPoints[static_cast<size_t>(k)];
        EstimateFrameMotion(prevGrey, nextGrey, points, scratch);
        std::swap(prevGrey, nextGrey);
        if (k % kProgressEvery == 0)
            PostProgress(k, frames, points.size());
    }
    if (WorkState == 1) {  // the stop ended the last read
        StopReading(pipeline);
        LogFromThread(1, "Stabilize aborted!");
        WorkState = 2;
        return 10;
    }
    if (frames > 1)
        EstimateFrameMotion(prevGrey, prevGrey, TrackedPoints.back(), scratch);
    pipeline.Finish();

    if (WriteStabilizationFile() != 0) {
        MotionPresent = false;
        LogFromThread(3, "No Tracking Data (execute Analyse Source Video)!");
        WorkState = 2;
        return 2;
    }
    MotionPresent = true;
    LogFromThread(1, "Stabilizing done!");
    WorkState = 2;
    return 0;
}
