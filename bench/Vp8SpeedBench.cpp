// The VP8 export's speed setting (libvpx's cpu-used) at 640x480, 2560x1440
// and 3840x2160: for each fixed speed the encode time per frame and the
// quality (PSNR of the decoded export against the pictures given to the
// encoder) beside libvpx's own choice from the measured frame times (cpu-used
// 0), with the export's other settings (real-time deadline, 4 threads, no
// lag, the bit rate of the VP8 row).  Each fixed speed is encoded twice and
// the two files compared, which shows whether the threads keep the output
// the same.  Run it on a quiet machine: the automatic choice depends on load.
// Usage: bench_vp8_speed [frames at 640x480 [speeds, e.g. -16,-8,-4,0]]
//        (default 100 frames, fewer at the larger sizes; every speed -16..-1)
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include "bench/Table.h"
#include "tests/support/TestMedia.h"
#include "video/WebMExport.h"

namespace {

constexpr int kWidth = 58;  // of the table's first column

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pictures given to the encoder: a shaking scene in I420.
std::vector<cv::Mat> Pictures(int width, int height, int frames)
{
    testmedia::ClipSpec clipSpec;
    clipSpec.width = width;
    clipSpec.height = height;
    clipSpec.frames = frames;
    clipSpec.shake = true;
    clipSpec.objectSpeed = std::max(2, width / 160);
    std::vector<cv::Mat> pictures(static_cast<size_t>(frames));
    SwsContext* context = nullptr;
    for (int i = 0; i < frames; ++i)
        ConvertToI420(testmedia::DrawFrame(clipSpec, i), width, height, &context, pictures[static_cast<size_t>(i)]);
    sws_freeContext(context);
    return pictures;
}

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Encoded {
    double msPerFrame = 0;   // wall time
    double cpuPerFrame = 0;  // CPU ms of all threads, which load changes less
    std::string bytes;       // the IVF file
};

// Encodes the pictures through the export's encoder thread, at 25 frames/s.
Encoded Encode(const std::vector<cv::Mat>& pictures, int speed, const std::string& path)
{
    Encoded e;
    FrameRing ring;
    std::atomic<bool> running{true};
    ring.runFlag = &running;
    ring.Reset();
    FrameInfo info;
    info.width = pictures[0].cols;
    info.height = pictures[0].rows * 2 / 3;
    info.fps = 25;
    info.rateNum = 25;
    info.rateDen = 1;
    WebMExport encoder;
    encoder.speed = speed;
    if (encoder.InitEncoder(path.c_str(), &info, &ExportCodecs[1], &ring) != 0)
        return e;
    QElapsedTimer t;
    t.start();
    const double cpu = CpuSeconds();
    encoder.start();
    for (const cv::Mat& picture : pictures) {
        cv::Mat* slot = ring.AcquireWriteSlot();
        if (!slot)
            break;
        picture.copyTo(*slot);
        ring.CommitWrite();
    }
    running = false;
    encoder.WaitForEnd();
    e.msPerFrame = t.nsecsElapsed() / 1e6 / pictures.size();
    e.cpuPerFrame = (CpuSeconds() - cpu) * 1000 / pictures.size();
    if (!encoder.CloseEncoder() || encoder.failure)
        return e;
    e.bytes = FileBytes(path);
    return e;
}

// PSNR in dB over the Y, U and V samples of every frame of the IVF file
// against the pictures; 0 when the file cannot be decoded whole.
double Psnr(const std::string& ivf, const std::vector<cv::Mat>& pictures)
{
    vpx_codec_ctx_t decoder;
    if (vpx_codec_dec_init(&decoder, vpx_codec_vp8_dx(), nullptr, 0) != VPX_CODEC_OK)
        return 0;
    const int w = pictures[0].cols, h = pictures[0].rows * 2 / 3;
    double squares = 0;
    double samples = 0;
    size_t frame = 0;
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(ivf[at])) | uint32_t(uint8_t(ivf[at + 1])) << 8 |
               uint32_t(uint8_t(ivf[at + 2])) << 16 | uint32_t(uint8_t(ivf[at + 3])) << 24;
    };
    for (size_t at = 32; at + 12 <= ivf.size() && frame < pictures.size();) {
        const uint32_t size = u32(at);
        if (vpx_codec_decode(&decoder, reinterpret_cast<const uint8_t*>(ivf.data() + at + 12), size, nullptr, 0) !=
            VPX_CODEC_OK)
            break;
        at += 12 + size;
        vpx_codec_iter_t iter = nullptr;
        while (const vpx_image_t* image = vpx_codec_get_frame(&decoder, &iter)) {
            if (frame >= pictures.size() || int(image->d_w) != w || int(image->d_h) != h)
                break;
            const uint8_t* given = pictures[frame].data;
            for (int plane = 0; plane < 3; ++plane) {
                const int pw = plane ? w / 2 : w, ph = plane ? h / 2 : h;
                for (int y = 0; y < ph; ++y) {
                    const uint8_t* a = image->planes[plane] + y * image->stride[plane];
                    const uint8_t* b = given + y * pw;
                    for (int x = 0; x < pw; ++x) {
                        const double d = double(a[x]) - double(b[x]);
                        squares += d * d;
                    }
                }
                given += pw * ph;
                samples += double(pw) * ph;
            }
            ++frame;
        }
    }
    vpx_codec_destroy(&decoder);
    if (frame != pictures.size() || samples == 0)
        return 0;
    const double mse = squares / samples;
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
}

std::vector<int> Speeds(const char* list)
{
    std::vector<int> speeds;
    if (!list) {
        for (int s = -16; s <= -1; ++s)
            speeds.push_back(s);
        return speeds;
    }
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty() && std::atoi(item.c_str()) != 0)
            speeds.push_back(std::atoi(item.c_str()));
    return speeds;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(20, std::atoi(argv[1])) : 100;
    const std::vector<int> speeds = Speeds(argc > 2 ? argv[2] : nullptr);
    const std::string dir = testmedia::ScratchDir("bench_vp8_speed");
    struct Size {
        int width, height, frames;
    };
    const Size sizes[] = {{640, 480, frames}, {2560, 1440, std::max(20, frames * 2 / 5)},
                          {3840, 2160, std::max(20, frames / 4)}};
    bool failed = false;
    std::printf("VP8 export speed: fixed cpu-used beside libvpx's choice (cpu-used 0), 25 frames/s,\n"
                "the VP8 row's bit rate; load average at the start %s\n",
                LoadAverage().c_str());
    std::printf("%-*s %10s %10s %7s\n", kWidth, "what", "fixed", "auto", "ratio");
    for (const Size& size : sizes) {
        std::fprintf(stderr, "drawing %d pictures of %dx%d...\n", size.frames, size.width, size.height);
        const std::vector<cv::Mat> pictures = Pictures(size.width, size.height, size.frames);
        const std::string ivf = dir + "/out.ivf";
        const Encoded automatic = Encode(pictures, 0, ivf);
        const double autoPsnr = Psnr(automatic.bytes, pictures);
        const double autoKbits = automatic.bytes.size() * 8.0 / 1000 / (size.frames / 25.0);
        char what[128];
        std::snprintf(what, sizeof what, "%dx%d, %d frames, auto: kbit/s", size.width, size.height, size.frames);
        bench::Row(what, autoKbits, autoKbits, kWidth);
        for (int speed : speeds) {
            const Encoded first = Encode(pictures, speed, ivf);
            const Encoded second = Encode(pictures, speed, ivf);
            const double psnr = Psnr(first.bytes, pictures);
            if (first.bytes.empty() || psnr == 0) {
                std::fprintf(stderr, "cpu-used %d failed at %dx%d\n", speed, size.width, size.height);
                failed = true;
                continue;
            }
            const bool same = first.bytes == second.bytes;
            std::snprintf(what, sizeof what, "%dx%d cpu-used %3d: ms/frame%s%s", size.width, size.height, speed,
                          same ? "" : " (2 runs differ)", first.bytes == automatic.bytes ? " (= auto)" : "");
            bench::Row(what, std::min(first.msPerFrame, second.msPerFrame), automatic.msPerFrame, kWidth);
            std::snprintf(what, sizeof what, "%dx%d cpu-used %3d: CPU ms/frame", size.width, size.height, speed);
            bench::Row(what, std::min(first.cpuPerFrame, second.cpuPerFrame), automatic.cpuPerFrame, kWidth);
            std::snprintf(what, sizeof what, "%dx%d cpu-used %3d: PSNR dB, %.0f kbit/s", size.width, size.height,
                          speed, first.bytes.size() * 8.0 / 1000 / (size.frames / 25.0));
            bench::Row(what, psnr, autoPsnr, kWidth, 2);
            std::fflush(stdout);
        }
    }
    std::printf("load average at the end %s\n", LoadAverage().c_str());
    return failed ? 1 : 0;
}
