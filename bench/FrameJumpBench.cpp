// Jumps in a long MPEG-TS of two recordings joined with cat, both with time
// stamps from zero (camcorder files): a jump to the last frame on a source
// just opened counts its way there by reading packets, without decoding,
// so it should cost about one pass over the packets (ffmpeg copying the
// stream to nowhere), far less than decoding the file (ffmpeg -f null).
// A second jump, with the key frames known, decodes one group of pictures;
// like every jump it opens the file again.
// Then jumps in a long AVI of H.264 with open groups of pictures (a key
// frame every 32 frames, each with three B-pictures shown before it that
// follow it in decoding order): to a key frame, to a picture shown before
// one (which starts at the key frame before), and into a group; each beside
// a jump into a closed group of the same encoding (peer) and ffmpeg's own
// seek and decode of the same frames.
// Last, jumps in an MP4 of H.264 with open groups of pictures (a key frame
// every 250 frames, as x264 places them) copied into AVI as it is (ffmpeg
// -c copy: no presentation times, time stamps that step by two per frame),
// beside the same jumps in the MP4 it came from: to a key frame, to the
// picture shown just before it, into the middle of a group and near the end;
// each opened anew, and each on the file already open (a click in the
// preview).
// Usage: bench_frame_jump [frames per recording [rounds]]   (default 1500, 5)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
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

// The clip of `frames` 640x360 intra-coded frames the long clips are made
// from; *made: the start of the names of the clips made from it.
std::string LongSource(int frames, std::string* made)
{
    testmedia::ClipSpec clipSpec;
    clipSpec.container = testmedia::Container::AviMjpeg;
    clipSpec.width = 640;
    clipSpec.height = 360;
    clipSpec.frames = frames;
    *made = testmedia::MediaDir() + "/" + clipSpec.FileName();
    return testmedia::MakeClip(clipSpec);
}

// The AVI clip of `frames` 640x360 frames, H.264 with three B-frames in a
// fixed pattern and a key frame every 32 frames, open groups or closed.
std::string LongAvi(int frames, bool openGop)
{
    std::string made;
    const std::string source = LongSource(frames, &made);
    const std::string avi = made + (openGop ? ".open.avi" : ".closed.avi");
    if (source.empty() ||
        testmedia::RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", source, "-c:v", "libx264",
                               "-preset", "veryfast", "-crf", "18", "-bf", "3", "-g", "32", "-sc_threshold", "0",
                               "-x264-params",
                               std::string(openGop ? "open-gop=1" : "open-gop=0") + ":b-pyramid=normal:b-adapt=0",
                               "-f", "avi", avi}) != 0)
        return std::string();
    return avi;
}

// Open, jump to `frame` and show it, `rounds` times: the median time, and
// the picture shown and the frames decoded.
Jump TimedJump(const std::string& path, int frame, int rounds)
{
    std::vector<double> times;
    Jump j;
    for (int round = 0; round < rounds; ++round) {
        VideoPipeline p;
        QElapsedTimer t;
        t.start();
        if (p.OpenSource(path.c_str()) != 0)
            return Jump{};
        j = JumpTo(p, frame);
        times.push_back(t.nsecsElapsed() / 1e9);
    }
    j.seconds = Median(times);
    return j;
}

// Open once, then jump to `frame` and show it `rounds` times: the median
// time of a jump alone (a click in the preview), and the last jump.
Jump JumpsOnAnOpenSource(const std::string& path, int frame, int rounds)
{
    VideoPipeline p;
    if (p.OpenSource(path.c_str()) != 0)
        return Jump{};
    std::vector<double> times;
    Jump j;
    for (int round = 0; round < rounds; ++round) {
        j = JumpTo(p, frame);
        times.push_back(j.seconds);
    }
    j.seconds = Median(times);
    return j;
}

// ffmpeg seeking to the frame's time and decoding one picture from there.
double FfmpegJump(const std::string& path, int frame, int rounds)
{
    char at[32];
    std::snprintf(at, sizeof at, "%.3f", frame / 25.0);
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round)
        times.push_back(bench::Measure({"ffmpeg", "-hide_banner", "-loglevel", "error", "-ss", at, "-i", path,
                                        "-frames:v", "1", "-f", "null", "-"})
                            .seconds);
    return Median(times);
}

int OpenGopJumps(int frames, int rounds)
{
    const std::string open = LongAvi(frames, true), closed = LongAvi(frames, false);
    if (open.empty() || closed.empty())
        return 1;
    const int key = (frames - 1) / 32 * 32;  // the last key frame
    struct Target {
        const char* what;
        int frame;
    };
    const Target targets[] = {{"to a key frame", key},
                              {"to the picture shown just before it", key - 1},
                              {"into a group, 16 frames after its key frame", key - 16}};
    std::printf("\nJumps in an AVI of H.264 with open groups of pictures, 640x360, %d frames, key frame every 32\n",
                frames);
    std::printf("%-58s %10s %10s %7s\n", "open + jump (ms, median of rounds; peer: closed groups)", "ours", "peer",
                "ratio");
    for (const Target& t : targets) {
        const Jump o = TimedJump(open, t.frame, rounds), c = TimedJump(closed, t.frame, rounds);
        bench::Row(t.what, 1000 * o.seconds, 1000 * c.seconds, kWidth);
        std::printf("%-58s shown %d and %d (expected %d), frames decoded %d and %d\n", "", o.shown, c.shown,
                    t.frame, o.decoded, c.decoded);
        bench::Row("  (peer: ffmpeg -ss, one picture)", 1000 * o.seconds, 1000 * FfmpegJump(open, t.frame, rounds),
                   kWidth);
    }
    return 0;
}

// The MP4 of `frames` 640x360 frames, H.264 with three B-frames and open
// groups of a key frame every 250 frames, and its copy into AVI.
bool RemuxedAvi(int frames, std::string* mp4, std::string* avi)
{
    std::string made;
    const std::string source = LongSource(frames, &made);
    *mp4 = made + ".open.mp4";
    *avi = *mp4 + ".avi";
    return !source.empty() &&
           testmedia::RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", source, "-c:v", "libx264",
                                  "-preset", "veryfast", "-crf", "18", "-bf", "3", "-g", "250", "-sc_threshold", "0",
                                  "-x264-params", "open-gop=1:b-pyramid=normal:b-adapt=0", "-f", "mp4", *mp4}) == 0 &&
           testmedia::RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", *mp4, "-c", "copy", "-f",
                                  "avi", *avi}) == 0;
}

// The numbers of the key frames among the frames ffmpeg decodes from the file.
std::vector<int> KeyFrames(const std::string& path)
{
    std::string out;
    std::vector<int> keys;
    if (testmedia::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=key_frame",
                               "-of", "csv=p=0", path},
                              &out) != 0)
        return keys;
    std::istringstream lines(out);
    std::string line;
    for (int n = 0; std::getline(lines, line);) {
        if (line.empty() || (line[0] != '0' && line[0] != '1'))
            continue;  // a line of side data
        if (line[0] == '1')
            keys.push_back(n);
        ++n;
    }
    return keys;
}

int RemuxedJumps(int frames, int rounds)
{
    std::string mp4, avi;
    if (!RemuxedAvi(frames, &mp4, &avi))
        return 1;
    const std::vector<int> keys = KeyFrames(mp4);
    if (keys.size() < 3)
        return 1;
    // The key frame nearest the middle and the one after it.
    size_t k = 1;
    while (k + 2 < keys.size() && keys[k] < frames / 2)
        ++k;
    struct Target {
        const char* what;
        int frame;
    };
    const Target targets[] = {{"to a key frame", keys[k]},
                              {"to the picture shown just before it", keys[k] - 1},
                              {"into a group, half way to the next key frame", (keys[k] + keys[k + 1]) / 2},
                              {"near the end, 3 frames before it", frames - 3}};
    std::printf("\nJumps in an MP4 copied into AVI (ffmpeg -c copy), H.264 with open groups of pictures, 640x360, "
                "%d frames, key frames at %d, %d, ...\n",
                frames, keys[1], keys[2]);
    std::printf("%-58s %10s %10s %7s\n", "open + jump (ms, median of rounds; peer: the MP4)", "ours", "peer",
                "ratio");
    for (const Target& t : targets) {
        const Jump a = TimedJump(avi, t.frame, rounds), m = TimedJump(mp4, t.frame, rounds);
        bench::Row(t.what, 1000 * a.seconds, 1000 * m.seconds, kWidth);
        std::printf("%-58s frame %d: shown %d and %d, frames decoded %d and %d\n", "", t.frame, a.shown, m.shown,
                    a.decoded, m.decoded);
    }
    std::printf("%-58s %10s %10s %7s\n", "jump on the file open (ms, median of rounds; peer: the MP4)", "ours",
                "peer", "ratio");
    for (const Target& t : targets) {
        const Jump a = JumpsOnAnOpenSource(avi, t.frame, rounds), m = JumpsOnAnOpenSource(mp4, t.frame, rounds);
        bench::Row(t.what, 1000 * a.seconds, 1000 * m.seconds, kWidth);
    }
    return 0;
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
    if (OpenGopJumps(frames, rounds) != 0)
        return 1;
    return RemuxedJumps(frames, rounds);
}
