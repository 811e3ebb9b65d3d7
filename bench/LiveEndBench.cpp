// Opening a WebM of about 1 GiB written live (to a pipe: no duration, no
// cues), where the reader looks for the video's end at the file's end to
// bound its pauses.  The look alone beside the whole open, warm and cold
// (the file's pages dropped from the page cache before each round), and the
// bytes the look reads: its last clusters, never the file through.  The
// file is a 40 s 640x360 VP8 recording at 20 Mbit/s, repeated by stream
// copy into one live-written file, made once under /tmp.
// Usage: bench_live_end [rounds [file]]   (default 7; the file made if not given)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "bench/PageCache.h"
#include "bench/Table.h"
#include "tests/support/TestMedia.h"
#include "video/StreamEnd.h"
#include "video/VideoPipeline.h"

namespace {

using bench::DropFromCache;
using bench::Median;

constexpr int kWidth = 58;  // of the table's first column

bool MakeLiveWebm(const std::string& path)
{
    const std::string chunk = path + ".chunk.webm";
    const bool ok =
        testmedia::RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                               "testsrc2=s=640x360:r=25:d=40,noise=alls=60:allf=t", "-c:v", "libvpx", "-deadline",
                               "realtime", "-cpu-used", "16", "-b:v", "20M", "-minrate", "20M", "-maxrate", "20M",
                               "-f", "webm", chunk}) == 0 &&
        testmedia::RunProgram({"sh", "-c",
                               "ffmpeg -hide_banner -loglevel error -stream_loop 10 -i \"$0\" -c copy -f webm pipe:1 "
                               "| cat > \"$1\"",
                               chunk, path}) == 0;
    std::remove(chunk.c_str());
    return ok;
}

// Bytes this process has read so far.
long long BytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

double Ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

double OpenMs(const std::string& path, bool& ok)
{
    VideoPipeline p;
    QElapsedTimer t;
    t.start();
    ok = p.OpenSource(path.c_str()) == 0;
    const double ms = Ms(t);
    p.Finish();
    return ms;
}

double LookMs(const std::string& path, int64_t& stamp, long long& bytes)
{
    AVFormatContext* input = nullptr;
    stamp = AV_NOPTS_VALUE;
    if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) != 0)
        return -1;
    avformat_find_stream_info(input, nullptr);
    const long long before = BytesRead();
    QElapsedTimer t;
    t.start();
    stamp = LastVideoStamp(input, input->streams[0], path.c_str());
    const double ms = Ms(t);
    bytes = BytesRead() - before;
    avformat_close_input(&input);
    return ms;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const bool made = argc <= 2;
    const std::string path = made ? "/tmp/kavoret_bench_live_end.webm" : argv[2];
    if (made) {
        std::fprintf(stderr, "making %s...\n", path.c_str());
        if (!MakeLiveWebm(path)) {
            std::fprintf(stderr, "could not make the file\n");
            std::remove(path.c_str());
            return 1;
        }
    }
    struct stat status {};
    ::stat(path.c_str(), &status);

    std::vector<double> lookWarm, lookCold, openWarm, openCold;
    long long bytes = 0;
    int64_t stamp = AV_NOPTS_VALUE;
    bool opened = true;
    for (int round = 0; round < rounds; ++round) {
        bool ok = false;
        DropFromCache(path);
        lookCold.push_back(LookMs(path, stamp, bytes));
        DropFromCache(path);
        openCold.push_back(OpenMs(path, ok));
        opened = opened && ok;
        lookWarm.push_back(LookMs(path, stamp, bytes));
        openWarm.push_back(OpenMs(path, ok));
        opened = opened && ok;
    }
    std::printf("\nLive-written WebM of %.2f GiB: the look at its end beside the whole open, %d rounds\n",
                status.st_size / double(1 << 30), rounds);
    std::printf("%-*s %10s %10s %7s\n", kWidth, "what (ms, median of rounds)", "ours", "peer", "ratio");
    bench::Row("end look, warm cache (peer: whole open, warm)", Median(lookWarm), Median(openWarm), kWidth, 2);
    bench::Row("end look, cold cache (peer: whole open, cold)", Median(lookCold), Median(openCold), kWidth, 2);
    std::printf("the look read %lld bytes of %lld; last video stamp %lld; every open %s\n", bytes,
                static_cast<long long>(status.st_size), static_cast<long long>(stamp),
                opened ? "succeeded" : "FAILED");
    if (made)
        std::remove(path.c_str());
    return opened && stamp != AV_NOPTS_VALUE ? 0 : 1;
}
