// Motion in pixels that are not square: the shaky clip at 640x360 with
// square pixels beside the same clip squeezed to 480x360 pixels shaped 4:3
// (as DV and HDV store pictures), each stabilized by analysis, smoothing
// and export, the export widened back to square pixels and the jitter left
// in its shift and turn measured.  The motion must be measured and
// taken out in the shape the picture is shown in, where a turn of the camera
// is a turn: then the squeezed clip comes out as steady as the square one.
//
//   bench_pixel_shape [frames]        (default 300)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/ShakyClip.h"
#include "project/ProjectSettings.h"
#include "stabilizer/CameraPathSetup.h"
#include "stabilizer/PosRotStabilizer.h"
#include "tests/support/TestMedia.h"

namespace {

constexpr int kWidth = 640, kHeight = 360;

// Analysis, smoothing and export of clip into dir/out.mkv with the default
// settings; the export's jitter shown at 640x360.
testmedia::Jitter Stabilized(const std::string& clip, const std::string& dir)
{
    ProjectSettings project;
    project.SourceFile = QString::fromStdString(clip);
    project.ExportFile = QString::fromStdString(dir + "/out.ivf");
    project.TrackingFile = QString::fromStdString(dir + "/Tracking.dat");
    project.StabilizationFile = QString::fromStdString(dir + "/Stabilize.dat");
    project.UpdatePathBuffers();
    ApplyPathSettings(project);
    PosRotStabilizer s;
    std::memcpy(&s.Paths, &project.PathBuffers, sizeof(PathBuffers));
    if (s.AnalyseVideo(project.AnalysisParameters) != 0 || s.GenerateSmoothingPath() != 0 ||
        s.ExportVideo(project.ExportParameters) != 0)
        return {};
    std::printf("%s: export %sx%s, pixels %s\n", dir.c_str(), testmedia::Probe(dir + "/out.mkv", "width").c_str(),
                testmedia::Probe(dir + "/out.mkv", "height").c_str(),
                testmedia::Probe(dir + "/out.mkv", "sample_aspect_ratio").c_str());
    return testmedia::MeasureJitter(dir + "/out.mkv", kWidth, kHeight);
}

}  // namespace

int main(int argc, char** argv)
{
    const testmedia::ClipSpec clipSpec = bench::ShakyClipSpec(argc > 1 ? std::atoi(argv[1]) : 300, kWidth, kHeight);
    const std::string square = bench::MakeShakyClip(clipSpec);
    if (square.empty())
        return 1;
    const std::string squeezed = testmedia::MakeMediaFile(
        "bench_shake_" + std::to_string(clipSpec.frames) + "_pixels_4_3.mp4", [&](const std::string& into) {
            return testmedia::RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", square, "-vf",
                                          "scale=480:360:flags=bicubic,setsar=4/3", "-c:v", "libx264", "-preset",
                                          "veryfast", "-crf", "16", "-f", "mp4", into}) == 0;
        });
    if (squeezed.empty())
        return 1;
    const testmedia::Jitter source = testmedia::MeasureJitter(square, kWidth, kHeight);
    const testmedia::Jitter plain = Stabilized(square, testmedia::ScratchDir("bench_pixel_shape_square"));
    const testmedia::Jitter shaped = Stabilized(squeezed, testmedia::ScratchDir("bench_pixel_shape_4_3"));
    std::printf("\nJitter left per frame, %d frames shown at %dx%d (source: %.2f px, %.3f deg)\n",
                clipSpec.frames, kWidth, kHeight, source.shift, source.degrees);
    std::printf("%-28s %10s %10s\n", "pixels", "shift px", "turn deg");
    std::printf("%-28s %10.3f %10.4f\n", "square", plain.shift, plain.degrees);
    std::printf("%-28s %10.3f %10.4f\n", "4:3 (480x360 stored)", shaped.shift, shaped.degrees);
    if (plain.shift <= 0 || plain.degrees <= 0 || shaped.shift < 0)
        return 1;
    std::printf("%-28s %10.2f %10.2f\n", "ratio 4:3 / square", shaped.shift / plain.shift,
                shaped.degrees / plain.degrees);
    return 0;
}
