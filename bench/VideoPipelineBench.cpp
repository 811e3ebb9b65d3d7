// Video pipeline speed and memory on a 1920x1080 H.264 clip: reading through
// VideoPipeline beside `ffmpeg -f null`, and an unchanged VP8 re-encode
// through the export side beside ffmpeg's libvpx with the same settings.
// Usage: bench_video_pipeline [frames [rounds]]   (default 300 frames, 5 rounds)
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/AllocationCount.h"
#include "bench/Table.h"
#include "tests/support/TestMedia.h"
#include "video/VideoPipeline.h"
#include "video/WebMExport.h"

using bench::allocations;
using bench::largeAllocations;
using bench::Median;
using bench::Row;

namespace {

long RssKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

double CpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long PeakKiB(int who)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_maxrss;
}

double peerCpu = 0;  // CPU seconds of the last peer run

bool peerFailed = false;  // a peer's run failed: its time is not the peer's work

double Run(const std::vector<std::string>& argv)
{
    const double cpu = CpuSeconds(RUSAGE_CHILDREN);
    struct Done {
        double cpu;
        ~Done() { peerCpu = CpuSeconds(RUSAGE_CHILDREN) - cpu; }
    } done{cpu};
    QElapsedTimer t;
    t.start();
    const int rc = testmedia::RunProgram(argv);
    if (rc != 0) {
        std::fprintf(stderr, "%s failed with %d\n", argv[0].c_str(), rc);
        peerFailed = true;
    }
    return t.nsecsElapsed() / 1e9;
}

struct Sample {
    double seconds = 0;
    double cpu = 0;  // CPU seconds of all threads
    int frames = 0;
    long rssStart = 0, rssPeak = 0, rssEnd = 0;  // KiB, from the 30th frame on
    double allocationsPerFrame = -1, largePerFrame = -1;
    long callerAllocations = 0;  // inside ReadFrame and WriteFrame, steady state
};

// Steady state: from frame `warm` to the last `tail` frames.
struct Steady {
    int warm, last;
    long a0 = 0, l0 = 0, a1 = 0, l1 = 0;
    void At(int frame)
    {
#ifdef KAVORET_COUNT_ALLOCATIONS
        if (frame == warm) {
            a0 = allocations;
            l0 = largeAllocations;
        } else if (frame == last) {
            a1 = allocations;
            l1 = largeAllocations;
        }
#else
        (void)frame;
#endif
    }
    void Into(Sample& s) const
    {
        if (a1 > 0) {
            s.allocationsPerFrame = double(a1 - a0) / (last - warm);
            s.largePerFrame = double(l1 - l0) / (last - warm);
        }
    }
};

// Allocations made by the calling thread inside one pipeline call.
template <typename Call>
int Counted(Sample& s, bool steady, Call call)
{
#ifdef KAVORET_COUNT_ALLOCATIONS
    const long before = bench::ThreadAllocations();
    const int rc = call();
    if (steady)
        s.callerAllocations += bench::ThreadAllocations() - before;
    return rc;
#else
    (void)s;
    (void)steady;
    return call();
#endif
}

void Track(Sample& s, int frame)
{
    if (frame % 30 != 0)
        return;
    const long rss = RssKiB();
    if (frame == 30)
        s.rssStart = rss;
    s.rssPeak = std::max(s.rssPeak, rss);
    s.rssEnd = rss;
}

// Reads the clip through a pipeline; with an IVF path also writes every
// frame unchanged into an export.
Sample Pass(const std::string& clip, const std::string& ivf, int frames)
{
    Sample s;
    Steady steady{30, frames - 10};
    const double cpu = CpuSeconds(RUSAGE_SELF);
    QElapsedTimer t;
    t.start();
    VideoPipeline p;
    const bool exporting = !ivf.empty();
    if ((exporting ? p.StartExport(clip.c_str(), ivf.c_str()) : p.OpenSource(clip.c_str())) != 0)
        return s;
    cv::Mat frame;
    while (Counted(s, s.frames > 30, [&] { return p.ReadFrame(frame); }) == 0) {
        if (exporting && Counted(s, s.frames > 30, [&] { return p.WriteFrame(frame); }) != 0)
            break;
        ++s.frames;
        steady.At(s.frames);
        Track(s, s.frames);
    }
    p.Finish();
    s.seconds = t.nsecsElapsed() / 1e9;
    s.cpu = CpuSeconds(RUSAGE_SELF) - cpu;
    steady.Into(s);
    return s;
}

Sample Fastest(const std::vector<Sample>& samples)
{
    Sample best = samples.front();
    for (const Sample& s : samples)
        if (s.seconds < best.seconds)
            best = s;
    return best;
}

std::vector<double> Column(const std::vector<Sample>& samples, double Sample::*field)
{
    std::vector<double> v;
    for (const Sample& s : samples)
        v.push_back(s.*field);
    return v;
}

double Best(std::vector<double> v) { return *std::min_element(v.begin(), v.end()); }

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(60, std::atoi(argv[1])) : 300;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    testmedia::ClipSpec clipSpec;
    clipSpec.width = 1920;
    clipSpec.height = 1080;
    clipSpec.frames = frames;
    clipSpec.tag = "bench";
    std::fprintf(stderr, "making a %dx%d clip of %d frames...\n", clipSpec.width, clipSpec.height, frames);
    const std::string clip = testmedia::MakeClip(clipSpec);
    if (clip.empty())
        return 1;
    const std::string dir = testmedia::ScratchDir("bench_video");
    const std::string peerIvf = dir + "/peer.ivf";

    // Rounds of ours and the peer's interleaved, so both see the same load;
    // the best and the median round are shown.
    std::vector<Sample> reads, exports;
    std::vector<double> peerReads, peerExports, peerReadCpu, peerExportCpu;
    for (int round = 0; round < rounds; ++round) {
        reads.push_back(Pass(clip, std::string(), frames));
        peerReads.push_back(Run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", clip, "-f", "null", "-"}));
        peerReadCpu.push_back(peerCpu);
    }
    for (int round = 0; round < rounds; ++round) {
        exports.push_back(Pass(clip, dir + "/ours.ivf", frames));
        // Our encoder's settings: libvpx's defaults (key frames at most 128
        // apart) with the real-time deadline at our fixed speed, 4 threads,
        // no lag and the bit rate of the 1080p row.
        peerExports.push_back(Run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", clip, "-an", "-c:v",
                                   "libvpx", "-deadline", "realtime", "-cpu-used",
                                   std::to_string(WebMExport::kExportSpeed), "-threads", "4", "-b:v", "3000k",
                                   "-lag-in-frames", "0", "-g", "128", "-f", "ivf", peerIvf}));
        peerExportCpu.push_back(peerCpu);
    }
    // A pass that read or wrote fewer frames than the clip has timed less than it claims.
    for (const std::vector<Sample>* samples : {&reads, &exports})
        for (const Sample& s : *samples)
            if (s.frames != frames) {
                std::fprintf(stderr, "a pass %s %d of %d frames\n", samples == &reads ? "read" : "exported",
                             s.frames, frames);
                return 1;
            }
    const Sample read = Fastest(reads), exported = Fastest(exports);
    const long peerPeak = PeakKiB(RUSAGE_CHILDREN);  // the largest ffmpeg run
    const std::string peerMerge = dir + "/peer.mkv";
    const double merge = Run({"mkvmerge", "-q", "-o", peerMerge, "-A", "--default-duration", "0:25p", peerIvf});

    std::printf("\nVideo pipeline, %dx%d H.264 (B-frames), %d frames, %d threads available\n", clipSpec.width,
                clipSpec.height, frames, QThread::idealThreadCount());
    std::printf("%-50s %10s %10s %7s\n", "what", "ours", "peer", "ratio");
    Row("read, frames/s, best (peer: ffmpeg -f null)", read.frames / read.seconds, frames / Best(peerReads));
    Row("read, frames/s, median", frames / Median(Column(reads, &Sample::seconds)), frames / Median(peerReads));
    Row("export VP8, frames/s, best (peer: ffmpeg libvpx)", exported.frames / exported.seconds,
        frames / Best(peerExports));
    Row("export VP8, frames/s, median", frames / Median(Column(exports, &Sample::seconds)), frames / Median(peerExports));
    Row("export VP8 incl. mkvmerge, frames/s, best", exported.frames / exported.seconds,
        frames / (Best(peerExports) + merge));
    Row("read, CPU ms per frame, median", 1000 * Median(Column(reads, &Sample::cpu)) / frames, 1000 * Median(peerReadCpu) / frames);
    Row("export VP8, CPU ms per frame, median", 1000 * Median(Column(exports, &Sample::cpu)) / frames,
        1000 * Median(peerExportCpu) / frames);
    std::printf("frames read %d, exported %d; best and median of %d rounds; load average at the end %s\n", read.frames,
                exported.frames, rounds, LoadAverage().c_str());
    std::printf("\nmemory (resident KiB, frame 30 / peak / last)\n");
    std::printf("  read    %ld / %ld / %ld\n", read.rssStart, read.rssPeak, read.rssEnd);
    std::printf("  export  %ld / %ld / %ld\n", exported.rssStart, exported.rssPeak, exported.rssEnd);
    std::printf("  peer (ffmpeg) peak  %ld\n", peerPeak);
#ifdef KAVORET_COUNT_ALLOCATIONS
    std::printf("\nallocations per frame in steady state (all threads and libraries; frame-sized >= 1 MiB)\n");
    std::printf("  read    %.1f (%.2f); inside ReadFrame: %ld in %d frames\n", read.allocationsPerFrame,
                read.largePerFrame, read.callerAllocations, read.frames - 31);
    std::printf("  export  %.1f (%.2f); inside ReadFrame and WriteFrame: %ld in %d frames\n",
                exported.allocationsPerFrame, exported.largePerFrame, exported.callerAllocations,
                exported.frames - 31);
#endif
    return peerFailed ? 1 : 0;
}
