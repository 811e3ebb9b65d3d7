// Analysis speed and memory: AnalyseVideo on 1920x1080 and 3840x2160 H.264
// clips with camera shake, beside ffmpeg's vidstabdetect and a plain ffmpeg
// decode of the same file, each run as its own process so that its time and
// peak memory are its own.  Then where the time of one 1080p frame goes,
// stage by stage on one thread.
//
//   bench_analysis [frames at 1080p] [frames at 4K]        (default 300 120)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "bench/ChildProcess.h"
#include "bench/ShakyClip.h"
#include "stabilizer/PairTracker.h"
#include "stabilizer/MotionEstimation.h"
#include "stabilizer/PosRotStabilizer.h"
#include "tests/support/TestMedia.h"
#include "video/VideoPipeline.h"

namespace {

using bench::Clock;
using bench::Measure;
using bench::Run;
using bench::Seconds;

// Child mode: analyse the clip into the folder and exit with the result.
int Analyse(const char* clip, const std::string& dir)
{
    PosRotStabilizer s;
    std::snprintf(s.Paths.SourcePath, 512, "%s", clip);
    std::snprintf(s.Paths.TrackingPath, 512, "%s/Tracking.dat", dir.c_str());
    std::snprintf(s.Paths.TrackingCfgPath, 512, "%s/Tracking.dat.cfg", dir.c_str());
    std::snprintf(s.Paths.StabilizationPath, 512, "%s/Stabilize.dat", dir.c_str());
    std::snprintf(s.Paths.StabilizationCfgPath, 512, "%s/Stabilize.dat.cfg", dir.c_str());
    AnalysisParameters params;
    params.MaxTrackingPoints = 800;  // a new project's value
    const int result = s.AnalyseVideo(params);
    std::fprintf(stderr, "analysed %zu frames\n", s.MotionCount);
    return result;
}

struct Stages {
    double read = 0, grey = 0, features = 0, tracking = 0;
    int frames = 0;
};

// One thread, frame after frame: the decoder's delivery, the grey
// conversion, the feature search and the tracking with the fit.
Stages TimeStages(const std::string& clip, int frames)
{
    Stages t;
    VideoPipeline pipeline;
    if (pipeline.OpenSource(clip.c_str()) != 0)
        return t;
    PosRotStabilizer s;
    cv::Mat colour, prev, next;
    std::vector<cv::Point2f> points, scratch;
    for (int i = 0; i < frames; ++i) {
        Clock::time_point start = Clock::now();
        if (pipeline.ReadFrame(colour) != 0)
            break;
        t.read += Seconds(start);
        start = Clock::now();
        ToGrey(colour, next);
        t.grey += Seconds(start);
        if (!prev.empty()) {
            start = Clock::now();
            FindFeatures(prev, 800, points);
            t.features += Seconds(start);
            start = Clock::now();
            s.EstimateFrameMotion(prev, next, points, scratch);
            t.tracking += Seconds(start);
        }
        cv::swap(prev, next);
        ++t.frames;
    }
    pipeline.Finish();
    return t;
}

void Row(const char* what, double figure, const char* unit, const char* peer, double peerFigure)
{
    std::printf("%-34s %10.1f %-6s %-22s %10.1f %8.2f\n", what, figure, unit, peer, peerFigure,
                peerFigure > 0 ? figure / peerFigure : 0.0);
}

// Runs the analysis and its peers on one clip and prints their rows.
bool CompareOn(const testmedia::ClipSpec& clipSpec, const char* self)
{
    const std::string clip = bench::MakeShakyClip(clipSpec);
    if (clip.empty())
        return false;
    const int frames = clipSpec.frames;
    const std::string dir = testmedia::ScratchDir("bench_analysis");
    const Run decode = Measure({"ffmpeg", "-v", "error", "-i", clip, "-map", "0:v", "-f", "null", "-"});
    const Run vidstab = Measure({"ffmpeg", "-v", "error", "-i", clip, "-vf",
                                 "vidstabdetect=result=" + dir + "/transforms.trf", "-f", "null", "-"});
    const Run analysis = Measure({self, "--analyse", clip, dir});
    if (decode.status != 0 || vidstab.status != 0 || analysis.status != 0) {
        std::fprintf(stderr, "a run failed: decode %d, vidstabdetect %d, analysis %d\n", decode.status, vidstab.status,
                     analysis.status);
        return false;
    }
    const double fps = frames / analysis.seconds;
    std::printf("\n%d frames of %dx%d H.264 with camera shake, %u hardware threads, %d pair threads\n", frames,
                clipSpec.width, clipSpec.height, std::thread::hardware_concurrency(), PairTracker::DefaultThreads());
    std::printf("%-34s %10s %-6s %-22s %10s %8s\n", "what", "figure", "unit", "peer", "peer", "ratio");
    Row("AnalyseVideo", fps, "fps", "vidstabdetect", frames / vidstab.seconds);
    Row("AnalyseVideo", fps, "fps", "ffmpeg decode only", frames / decode.seconds);
    Row("AnalyseVideo CPU time per frame", 1000 * analysis.cpuSeconds / frames, "ms", "vidstabdetect",
        1000 * vidstab.cpuSeconds / frames);
    Row("AnalyseVideo CPU time per frame", 1000 * analysis.cpuSeconds / frames, "ms", "ffmpeg decode only",
        1000 * decode.cpuSeconds / frames);
    Row("AnalyseVideo peak memory", analysis.peakKilobytes / 1024.0, "MiB", "vidstabdetect", vidstab.peakKilobytes / 1024.0);
    Row("AnalyseVideo peak memory", analysis.peakKilobytes / 1024.0, "MiB", "ffmpeg decode only",
        decode.peakKilobytes / 1024.0);
    return true;
}

}  // namespace

// bench_analysis [frames at 1080p] [frames at 4K]; a count of 0 skips that size.
int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--analyse") == 0)
        return Analyse(argv[2], argv[3]);

    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    const int frames4k = argc > 2 ? std::atoi(argv[2]) : 120;
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 1;
    if (frames > 0 && !CompareOn(bench::ShakyClipSpec(frames), self))
        return 1;
    if (frames4k > 0 && !CompareOn(bench::ShakyClipSpec(frames4k, 3840, 2160), self))
        return 1;

    if (frames > 0) {
        const Stages t = TimeStages(bench::MakeShakyClip(bench::ShakyClipSpec(frames)), std::min(frames, 60));
        if (t.frames > 1) {
            std::printf("\none thread, 1080p, ms per frame over %d frames:\n", t.frames);
            std::printf("  decoded frame delivered %8.2f\n  grey conversion         %8.2f\n", 1000 * t.read / t.frames,
                        1000 * t.grey / t.frames);
            std::printf("  feature search          %8.2f\n  tracking and fit        %8.2f\n",
                        1000 * t.features / (t.frames - 1), 1000 * t.tracking / (t.frames - 1));
        }
    }
    return 0;
}
