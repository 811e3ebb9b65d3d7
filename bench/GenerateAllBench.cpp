// The headline figure: "Generate All" (analysis, smoothing, export with crop
// and rescale, VP8 into Matroska) on a 1920x1080 H.264 clip with camera shake,
// beside ffmpeg running vid.stab's two passes with the same crop as a zoom and
// the same VP8 settings, and beside a plain VP8 re-encode of the clip.  Each
// runs as its own process, so its time and peak memory are its own.
//
//   bench_generate_all [frames]        (default 300)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ChildProcess.h"
#include "bench/ShakyClip.h"
#include "project/ProjectSettings.h"
#include "stabilizer/CameraPathSetup.h"
#include "stabilizer/PosRotStabilizer.h"
#include "tests/support/TestMedia.h"
#include "video/WebMExport.h"

namespace {

using bench::Clock;
using bench::Measure;
using bench::Run;
using bench::Seconds;

constexpr double kCropFactor = 1.1;

// Child mode: the worker's job 5 on a default project with crop 1.1 and
// rescale to 1920x1080; writes the step times to dir/steps.txt.
int GenerateAll(const char* clip, const std::string& dir)
{
    ProjectSettings project;
    project.SourceFile = QString::fromUtf8(clip);
    project.ExportFile = QString::fromStdString(dir + "/ours.ivf");
    project.TrackingFile = QString::fromStdString(dir + "/Tracking.dat");
    project.StabilizationFile = QString::fromStdString(dir + "/Stabilize.dat");
    project.AnalysisParameters.MaxTrackingPoints = 800;
    project.ExportParameters.EnableCrop = true;
    project.ExportParameters.CropFactor = kCropFactor;
    project.ExportParameters.EnRescale = true;
    project.UpdatePathBuffers();
    ApplyPathSettings(project);
    PosRotStabilizer s;
    std::memcpy(&s.Paths, &project.PathBuffers, sizeof(PathBuffers));

    Clock::time_point start = Clock::now();
    if (s.AnalyseVideo(project.AnalysisParameters) != 0)
        return 2;
    const double analysis = Seconds(start);
    start = Clock::now();
    if (s.GenerateSmoothingPath() != 0)
        return 4;
    const double smoothing = Seconds(start);
    start = Clock::now();
    const int exported = s.ExportVideo(project.ExportParameters);
    const double exporting = Seconds(start);
    std::ofstream(dir + "/steps.txt") << analysis << " " << smoothing << " " << exporting << "\n";
    return exported == 0 ? 0 : 3;
}

void Row(const char* what, double ours, double peer, const char* peerName)
{
    std::printf("%-44s %10.1f %10.1f %7.2f  %s\n", what, ours, peer, peer > 0 ? ours / peer : 0.0, peerName);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--generate") == 0)
        return GenerateAll(argv[2], argv[3]);

    const testmedia::ClipSpec clipSpec = bench::ShakyClipSpec(argc > 1 ? std::atoi(argv[1]) : 300);
    const std::string clip = bench::MakeShakyClip(clipSpec);
    if (clip.empty())
        return 1;
    const double frames = clipSpec.frames;
    const std::string dir = testmedia::ScratchDir("bench_generate_all");
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 1;

    // Our encoder: real-time deadline at its fixed speed, 4 threads, no lag,
    // 3000 kbit/s at 1080p.
    const std::vector<std::string> vp8 = {"-c:v", "libvpx", "-deadline", "realtime", "-cpu-used",
                                          std::to_string(WebMExport::kExportSpeed), "-threads", "4", "-b:v", "3000k",
                                          "-lag-in-frames", "0", "-g", "128"};
    auto ffmpeg = [&](std::vector<std::string> args, bool encode, const std::string& out) {
        std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", clip, "-an"};
        argv.insert(argv.end(), args.begin(), args.end());
        if (encode) {
            argv.insert(argv.end(), vp8.begin(), vp8.end());
            argv.insert(argv.end(), {"-f", "webm", out});
        } else {
            argv.insert(argv.end(), {"-f", "null", "-"});
        }
        return Measure(argv);
    };

    const Run ours = Measure({self, "--generate", clip, dir});
    double analysis = 0, smoothing = 0, exporting = 0;
    std::ifstream(dir + "/steps.txt") >> analysis >> smoothing >> exporting;
    const std::string trf = dir + "/transforms.trf";
    const Run detect = ffmpeg({"-vf", "vidstabdetect=result=" + trf}, false, "");
    // The same crop as a zoom of 10 %, the frame size kept.
    const Run transform = ffmpeg({"-vf", "vidstabtransform=input=" + trf + ":zoom=10:optzoom=0"}, true,
                                 dir + "/vidstab.webm");
    const Run plain = ffmpeg({}, true, dir + "/plain.webm");
    const std::string outFrames = testmedia::Probe(dir + "/ours.mkv", "nb_read_frames");

    std::printf("\nGenerate All, %dx%d H.264 with camera shake, %d frames (output frames: %s)\n", clipSpec.width,
                clipSpec.height, clipSpec.frames, outFrames.c_str());
    if (ours.status != 0)
        std::printf("our run FAILED with status %d\n", ours.status);
    std::printf("%-44s %10s %10s %7s  %s\n", "what", "ours", "peer", "ratio", "peer");
    const double vidstab = detect.seconds + transform.seconds;
    Row("end to end, frames/s", frames / ours.seconds, frames / vidstab, "vid.stab detect + transform");
    Row("analysis step, frames/s", frames / analysis, frames / detect.seconds, "vidstabdetect");
    Row("export step, frames/s", frames / exporting, frames / plain.seconds, "plain VP8 re-encode");
    Row("export step, seconds", exporting, plain.seconds, "plain VP8 re-encode");
    Row("peak memory, MiB", ours.peakKilobytes / 1024.0,
        std::max(detect.peakKilobytes, transform.peakKilobytes) / 1024.0, "vid.stab (larger pass)");
    std::printf("smoothing step: %.1f ms; plain re-encode peak memory %.1f MiB\n", smoothing * 1000,
                plain.peakKilobytes / 1024.0);
    return ours.status == 0 ? 0 : 1;
}
