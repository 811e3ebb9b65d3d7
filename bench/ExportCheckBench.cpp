// What the check of mkvmerge's file costs before it replaces an earlier
// export: libavformat reads every packet of the Matroska file's video stream
// and counts them (nothing is decoded).  Measured on an unchanged export of a
// 3840x2160 H.264 clip, beside the whole export that pays for it, beside
// mkvmerge's step alone on the same encoded video, and beside ffprobe
// counting the same packets.  The file has just been written, as in a real
// export, so it is read from memory; both the check and the export grow
// linearly with the length of the clip.
// Usage: bench_export_check [frames [rounds]]   (default 90 frames, 5 rounds)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/Table.h"
#include "tests/support/TestMedia.h"
#include "video/ExternalProgram.h"
#include "video/VideoPipeline.h"

namespace {

using bench::Median;

constexpr int kWidth = 56;

double Ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 90;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    testmedia::ClipSpec clipSpec;
    clipSpec.width = 3840;
    clipSpec.height = 2160;
    clipSpec.frames = frames;
    clipSpec.shake = true;
    clipSpec.tag = "bench";
    std::fprintf(stderr, "making a %dx%d clip of %d frames (cached)...\n", clipSpec.width, clipSpec.height, frames);
    const std::string clip = testmedia::MakeClip(clipSpec);
    if (clip.empty())
        return 1;
    const std::string dir = testmedia::ScratchDir("bench_export_check");
    const std::string mkv = dir + "/ours.mkv";

    // The export, the check included, as the export job runs it.
    std::vector<double> exports;
    int written = 0;
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        std::fprintf(stderr, "export %d of %d...\n", round + 1, rounds);
        QElapsedTimer t;
        t.start();
        VideoPipeline p;
        written = 0;
        ok = p.StartExport(clip.c_str(), (dir + "/ours.ivf").c_str()) == 0 && ok;
        cv::Mat frame;
        while (p.ReadFrame(frame) == 0 && p.WriteFrame(frame) == 0)
            ++written;
        ok = p.Finish() == 0 && ok;
        exports.push_back(Ms(t));
    }

    std::vector<double> checks;
    int64_t counted = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer t;
        t.start();
        counted = MatroskaVideoFrames(mkv);
        checks.push_back(Ms(t));
    }
    ok = ok && counted == written;

    // The same encoded video as an IVF file, for mkvmerge alone.
    const std::string ivf = dir + "/copy.ivf";
    ok = testmedia::RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", mkv, "-c", "copy", "-f",
                                "ivf", ivf}) == 0 &&
         ok;
    std::vector<double> merges, probes;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer t;
        t.start();
        ok = RunExternalProgram({"mkvmerge", "-q", "-o", dir + "/merged.mkv", "-A", ivf}) == 0 && ok;
        merges.push_back(Ms(t));
        t.restart();
        std::string out;
        ok = testmedia::RunProgram({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0",
                                    "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", mkv},
                                   &out) == 0 &&
             ok;
        probes.push_back(Ms(t));
    }

    const double check = Median(checks);
    std::printf("\nChecking the Matroska file of an unchanged export, %dx%d, %d frames, %.1f MB, median of %d\n",
                clipSpec.width, clipSpec.height, written, std::filesystem::file_size(mkv) / 1e6, rounds);
    std::printf("%-*s %10s %10s %7s\n", kWidth, "what, ms", "check", "peer", "ratio");
    bench::Row("check (count packets) / whole export, check included", check, Median(exports), kWidth, 2);
    bench::Row("check / mkvmerge's step alone", check, Median(merges), kWidth, 2);
    bench::Row("check / ffprobe -count_packets (a process)", check, Median(probes), kWidth, 2);
    std::printf("packets counted %lld of %d frames written; every step %s\n", static_cast<long long>(counted), written,
                ok ? "succeeded" : "FAILED");
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
