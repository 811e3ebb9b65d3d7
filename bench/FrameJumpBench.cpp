// Jumps in a long MPEG-TS of two recordings joined with cat, both with time
// stamps from zero (camcorder files): a jump to the last frame on a source
// just opened counts its way there by reading packets, without decoding,
// so it should cost about one pass over the packets (ffmpeg copying the
// stream to nowhere), far less than decoding the file (ffmpeg -f null).
// A second jump, with the key frames known, decodes one group of pictures;
// like every jump it opens the file again.
// Usage: bench_frame_jump [frames per recording [rounds]]   (default 1500, 5)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ChildProcess.h"
#include "bench/Table.h"
#include "tests/support/TestMedia.h"
#include "video/VideoPipeline.h"

namespace {

using bench::Median;

constexpr int kWidth = 58;  // of the table's first column

// One recording of `frames` frames as MPEG-TS, its time stamps from zero.
std::string Recording(int frames, const char* tag)
{
    testmedia::ClipSpec clipSpec;
    clipSpec.width = 640;
    clipSpec.height = 360;
    clipSpec.frames = frames;
    clipSpec.tag = tag;
    const std::string mp4 = testmedia::MakeClip(clipSpec);
    const std::string ts = testmedia::MediaDir() + "/" + clipSpec.FileName() + ".ts";
    if (mp4.empty() || testmedia::RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", mp4, "-c",
                                              "copy", "-bsf:v", "h264_mp4toannexb", "-f", "mpegts", ts}) != 0)
        return std::string();
    return ts;
}

struct Jump {
    double seconds = 0;
    int shown = -1;        // number drawn in the picture shown
    int decoded = -1;      // frames the jump decoded
};

// A jump to `frame` and the picture it shows, on the pipeline given.
Jump JumpTo(VideoPipeline& p, int frame)
{
    Jump j;
    QElapsedTimer t;
    t.start();
    cv::Mat picture;
    if (p.reader.GotoFrame(frame) == 0 && p.ReadFrame(picture) == 0)
        j.shown = testmedia::ReadFrameNumber(picture);
    j.seconds = t.nsecsElapsed() / 1e9;
    j.decoded = p.reader.jumpDecodes;
    return j;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(100, std::atoi(argv[1])) : 1500;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::fprintf(stderr, "making two 640x360 recordings of %d frames...\n", frames);
    const std::string first = Recording(frames, "jump_a"), second = Recording(frames, "jump_b");
    if (first.empty() || second.empty())
        return 1;
    const std::string joined = testmedia::ScratchDir("bench_frame_jump") + "/joined.ts";
    {
        std::ofstream out(joined, std::ios::binary);
        out << std::ifstream(first, std::ios::binary).rdbuf() << std::ifstream(second, std::ios::binary).rdbuf();
    }
    const int last = 2 * frames - 1;

    std::vector<double> opens, fresh, known, packets, decode;
    Jump freshJump, knownJump;
    for (int round = 0; round < rounds; ++round) {
        {
            VideoPipeline p;
            QElapsedTimer t;
            t.start();
            if (p.OpenSource(joined.c_str()) != 0)
                return 1;
            opens.push_back(t.nsecsElapsed() / 1e9);
        }
        {
            VideoPipeline p;
            QElapsedTimer t;
            t.start();
            if (p.OpenSource(joined.c_str()) != 0)
                return 1;
            freshJump = JumpTo(p, last);
            fresh.push_back(t.nsecsElapsed() / 1e9);
            knownJump = JumpTo(p, last);
            known.push_back(knownJump.seconds);
        }
        packets.push_back(bench::Measure({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", joined, "-map", "0:v",
                                          "-c", "copy", "-f", "null", "-"})
                              .seconds);
        decode.push_back(
            bench::Measure({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", joined, "-f", "null", "-"}).seconds);
    }

    std::printf("\nJump to the last frame of a joined MPEG-TS, 640x360 H.264, 2 x %d frames, %d threads available\n",
                frames, QThread::idealThreadCount());
    std::printf("%-58s %10s %10s %7s\n", "what (ms, median of rounds)", "ours", "peer", "ratio");
    const double ms = 1000;
    const auto row = [](const char* what, double ours, double peer) { bench::Row(what, ours, peer, kWidth); };
    row("open + jump, fresh source (peer: ffmpeg -c copy, packets)", ms * Median(fresh), ms * Median(packets));
    row("open + jump, fresh source (peer: ffmpeg -f null, decoding)", ms * Median(fresh), ms * Median(decode));
    row("jump again, key frames known (peer: ffmpeg -f null)", ms * Median(known), ms * Median(decode));
    row("open alone, which every jump does again (peer: -c copy)", ms * Median(opens), ms * Median(packets));
    std::printf("picture shown %d and %d (expected %d); frames decoded by the jumps %d and %d of %d; %d rounds\n",
                freshJump.shown, knownJump.shown, frames - 1, freshJump.decoded, knownJump.decoded, 2 * frames,
                rounds);
    return 0;
}
