// Camera-path smoothing speed: the four channels with filter type 5 and a
// depth of 12 frames, at 100,000 and 1,000,000 frames.  Prints milliseconds
// per channel and the heap allocations of one run, which must not grow with
// the frame count.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "project/ProjectSettings.h"
#include "stabilizer/CameraPath.h"

namespace {
std::atomic<long> allocations{0};
}

// Every C++ heap allocation in the process bumps the counter. A request of 0 bytes asks malloc for
// 1, so a distinct non-null pointer comes back, and a failed malloc throws as operator new must.
void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Both deletes use free because the new above takes its memory from malloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct Channel {
    const char* name;
    CameraPath* path;
    double limit;
    // limit is passed to Smooth with each run; scale sets the shake's size.
    double scale;  // shake amplitude in the channel's unit
};

// Hand-held shake: a slow sway plus deterministic noise.
std::vector<double> Shake(size_t n, double scale, unsigned seed)
{
    std::vector<double> motion(n);
    uint32_t state = seed;
    for (size_t k = 0; k < n; ++k) {
        // A 32-bit linear congruential step that wraps modulo 2^32. Each channel gets its own
        // seed, so its series differs but repeats from run to run.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits are scaled into [0, 1), and the 0.5 is taken off, so the noise lies in
        // [-0.5, 0.5). The sway's period is 2π/0.013, about 483 frames.
        const double noise = static_cast<double>(state >> 8) / static_cast<double>(1u << 24) - 0.5;
        motion[k] = scale * (0.6 * std::sin(0.013 * static_cast<double>(k)) + noise);
    }
    return motion;
}

struct Figures {
    double msPerChannel;
    double allocationsPerRun;
};

// Returns the median time per channel over the timed runs and the mean allocations per channel
// run.
Figures Measure(std::vector<Channel>& channels, size_t frames, int runs)
{
    std::vector<std::vector<double>> motions;
    unsigned seed = 1;
    for (const Channel& c : channels)
        motions.push_back(Shake(frames, c.scale, seed++));
    // One run first, so that the records' own vectors have their size.
    for (size_t i = 0; i < channels.size(); ++i)
        channels[i].path->Smooth(motions[i], channels[i].limit, 30.0);

    std::vector<double> perRun;
    long allocated = 0;
    for (int run = 0; run < runs; ++run) {
        const long before = allocations.load();
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < channels.size(); ++i)
            channels[i].path->Smooth(motions[i], channels[i].limit, 30.0);
        const auto stop = std::chrono::steady_clock::now();
        // The count is read before perRun grows, so perRun's own allocation is left out of the
        // figure.
        allocated += allocations.load() - before;
        perRun.push_back(std::chrono::duration<double, std::milli>(stop - start).count() /
                         static_cast<double>(channels.size()));
    }
    // With 9 runs the median is perRun[4]. Allocations are averaged over runs times channels, for
    // example 5 × 4 = 20 at 1M frames.
    std::sort(perRun.begin(), perRun.end());
    const double runsPerChannel = static_cast<double>(runs) * static_cast<double>(channels.size());
    return {perRun[perRun.size() / 2], static_cast<double>(allocated) / runsPerChannel};
}

}  // namespace

int main()
{
    ProjectSettings project;
    project.ExportParameters.CropFactor = 1.1;
    for (FlowSettings* flow : {&project.FlowH, &project.FlowV, &project.FlowAngle, &project.FlowAngleRad}) {
        // All four channels get the same depth and filter type, so their times can stand side by
        // side.
        flow->AvgPathImages = 12;
        flow->AvgPathOrder = 5;
    }
    CameraPathX.Configure(&project, &project.FlowH, 0);
    CameraPathY.Configure(&project, &project.FlowV, 0);
    CameraPathAngle.Configure(&project, &project.FlowAngleRad, 0);
    CameraPathAngleDeg.Configure(&project, &project.FlowAngle, 0);
    std::vector<Channel> channels{{"x", &CameraPathX, 1920.0, 4.0},
                                  {"y", &CameraPathY, 1080.0, 3.0},
                                  {"angle", &CameraPathAngle, 0.5, 0.002},
                                  {"angle deg", &CameraPathAngleDeg, 90.0, 0.115}};

    // A run that smoothed nothing would time nothing.
    const auto smoothed = [&](size_t frames) {
        for (const Channel& c : channels)
            if (c.path->Motion.size() != frames || c.path->Final.Output.size() != frames || !c.path->IsValid()) {
                std::fprintf(stderr, "channel %s holds no smoothed path of %zu frames\n", c.name, frames);
                return false;
            }
        return true;
    };
    const Figures small = Measure(channels, 100000, 9);
    if (!smoothed(100000))
        return 1;
    const Figures large = Measure(channels, 1000000, 5);
    if (!smoothed(1000000))
        return 1;

    std::printf("Camera-path smoothing, 4 channels, filter type 5, depth 12 (median of runs)\n");
    std::printf("%-44s %12s %14s %8s\n", "what", "figure", "peer", "ratio");
    std::printf("%-44s %12.2f %14s %8s\n", "ms per channel, 100k frames", small.msPerChannel, "-", "-");
    // If the time grows linearly with the frame count, the ratio is near 1.
    std::printf("%-44s %12.2f %14.2f %8.2f\n", "ms per channel, 1M frames (peer: 10 x 100k)", large.msPerChannel,
                10.0 * small.msPerChannel, large.msPerChannel / (10.0 * small.msPerChannel));
    // The 1M figure is 1e6 × ms / 1e6 frames. At 100k frames, 12.5 ms gives 1e6 × 12.5 / 1e5 = 125
    // ns.
    std::printf("%-44s %12.1f %14.1f %8.2f\n", "ns per frame and channel (peer: 100k)", 1e6 * large.msPerChannel / 1e6,
                1e6 * small.msPerChannel / 1e5, (large.msPerChannel / 1e6) / (small.msPerChannel / 1e5));
    // A ratio near 1 shows that the allocations do not grow with the frame count.
    std::printf("%-44s %12.1f %14.1f %8.2f\n", "allocations per channel run, 1M (peer: 100k)", large.allocationsPerRun,
                small.allocationsPerRun, large.allocationsPerRun / small.allocationsPerRun);
    return 0;
}
