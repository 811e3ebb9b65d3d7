// The identity a job records of its source (size and a hash of the first and
// last MiB) beside what opening the clip costs anyway (the job's own open and
// first picture), on a 1080p clip and on a 4 GiB clip.  The 4 GiB clip is the
// 1080p clip followed by one MP4 "free" box of 4 GiB whose last 2 MiB are
// written and whose middle is a hole: the open and the identity read only the
// head and the tail, and those are real blocks on disk.  Cold figures drop
// the file's pages from the page cache (posix_fadvise) before each round.
// Usage: bench_clip_identity [rounds]   (default 7)
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/PageCache.h"
#include "bench/Table.h"
#include "stabilizer/JobPipeline.h"
#include "stabilizer/SourceFit.h"
#include "tests/support/TestMedia.h"
#include "video/VideoPipeline.h"

namespace {

using bench::DropFromCache;
using bench::Median;

constexpr int kWidth = 58;  // of the table's first column
constexpr int64_t kBigBytes = int64_t(4) << 30;

// The clip followed by a "free" box (64-bit size) that makes the file 4 GiB;
// the last 2 MiB of the box are random bytes, the rest a hole.
bool MakeBigClip(const std::string& clip, const std::string& big)
{
    const int in = ::open(clip.c_str(), O_RDONLY);
    const int out = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = in >= 0 && out >= 0;
    char buffer[65536];
    int64_t copied = 0;
    ssize_t got = 0;
    while (ok && (got = ::read(in, buffer, sizeof buffer)) > 0) {
        ok = ::write(out, buffer, static_cast<size_t>(got)) == got;
        copied += got;
    }
    const uint64_t box = static_cast<uint64_t>(kBigBytes - copied);
    unsigned char header[16] = {0, 0, 0, 1, 'f', 'r', 'e', 'e'};
    for (int i = 0; i < 8; ++i)
        header[8 + i] = static_cast<unsigned char>(box >> (56 - 8 * i));
    ok = ok && got == 0 && ::write(out, header, sizeof header) == sizeof header;
    std::vector<char> tail(size_t(2) << 20);
    std::mt19937_64 random(29);
    for (char& c : tail)
        c = static_cast<char>(random());
    ok = ok && ::pwrite(out, tail.data(), tail.size(), kBigBytes - int64_t(tail.size())) ==
                   static_cast<ssize_t>(tail.size());
    ok = ok && ::fsync(out) == 0;
    if (in >= 0)
        ::close(in);
    if (out >= 0)
        ok = ::close(out) == 0 && ok;
    return ok;
}

double Ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// The job's opening of its source: open, first picture's size.
double OpenMs(const std::string& path, bool& ok)
{
    QElapsedTimer t;
    t.start();
    VideoPipeline pipeline;
    int32_t w = 0, h = 0;
    ok = pipeline.OpenSource(path.c_str()) == 0;
    if (ok)
        WaitForFrameSize(pipeline, w, h);
    ok = ok && w > 0 && h > 0;
    StopReading(pipeline);
    return Ms(t);
}

double IdentityMs(const std::string& path, ClipIdentity& id)
{
    QElapsedTimer t;
    t.start();
    id = ReadClipIdentity(path.c_str());
    return Ms(t);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    testmedia::ClipSpec clipSpec;
    clipSpec.width = 1920;
    clipSpec.height = 1080;
    clipSpec.frames = 60;
    clipSpec.tag = "identity";
    const std::string clip = testmedia::MakeClip(clipSpec);
    const std::string big = "/tmp/kavoret_bench_clip_identity_4g.mp4";
    std::fprintf(stderr, "making %s...\n", big.c_str());
    if (clip.empty() || !MakeBigClip(clip, big)) {
        std::fprintf(stderr, "could not make the clips\n");
        ::unlink(big.c_str());
        return 1;
    }

    struct Case {
        const char* row;
        const std::string* path;
        bool cold;
        std::vector<double> identity, open;
        ClipIdentity id;
    } cases[] = {
        {"identity, 1080p clip, warm cache (peer: open the clip)", &clip, false, {}, {}, {}},
        {"identity, 4 GiB clip, warm cache (peer: open the clip)", &big, false, {}, {}, {}},
        {"identity, 4 GiB clip, cold cache (peer: open, cold)", &big, true, {}, {}, {}},
    };
    bool opened = true;
    for (int round = 0; round < rounds; ++round) {
        for (Case& c : cases) {
            bool ok = false;
            if (c.cold)
                DropFromCache(*c.path);
            c.identity.push_back(IdentityMs(*c.path, c.id));
            if (c.cold)
                DropFromCache(*c.path);
            c.open.push_back(OpenMs(*c.path, ok));
            opened = opened && ok && c.id.Known();
        }
    }

    std::printf("\nSource identity (size + FNV-1a 64 of first and last MiB) beside opening the clip, %d rounds\n",
                rounds);
    std::printf("%-*s %10s %10s %7s\n", kWidth, "what (ms, median of rounds)", "ours", "peer", "ratio");
    for (const Case& c : cases)
        bench::Row(c.row, Median(c.identity), Median(c.open), kWidth);
    std::printf("4 GiB clip: %lld bytes, identity %016llx; every open and identity %s\n",
                static_cast<long long>(cases[1].id.bytes), static_cast<unsigned long long>(cases[1].id.hash),
                opened ? "succeeded" : "FAILED");
    ::unlink(big.c_str());
    return opened ? 0 : 1;
}
