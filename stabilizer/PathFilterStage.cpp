#include "stabilizer/PathFilterStage.h"

#include <algorithm>

#include "project/ProjectSettings.h"

namespace {

// A change of the fits flag at a frame: where the crop test starts or stops passing.
struct Transition {
    uint64_t frame;
    bool fits;
};

}  // namespace

void PathFilterStage::Filter(const std::vector<double>& input, const FlowSettings& settings)
{
    FilterWithLag(input, settings, Padding);
}

bool PathFilterStage::Smooths(size_t n, const FlowSettings& settings) const
{
    return !settings.Lock && WindowSize > 5 && WindowSize < n;
}

void PathFilterStage::FilterWithLag(const std::vector<double>& input, const FlowSettings& settings, size_t lag)
{
    if (!Enabled)
        return;
    const size_t n = input.size();
    Output.resize(n);

    // Too short to filter, or locked: the flat mean, padding included.
    if (!Smooths(n, settings)) {
        if (n > 0) {
            double sum = 0.0;
            for (double x : input)
                sum += x;
            std::fill(Output.begin(), Output.end(), sum / static_cast<double>(n));
        }
        return;
    }

    // Cascaded running sums sharing one ring position; the output lags the
    // input by L = Padding entries, which the padding absorbs.
    const size_t w = WindowSize;
    const size_t levels = Order;
    const size_t L = lag;
    std::vector<double> rings(levels * w, 0.0);
    std::vector<double> sums(levels, 0.0);
    uint64_t divisor = 1;
    for (size_t i = 0; i < levels; ++i)
        divisor *= w;
    const double D = static_cast<double>(divisor);

    size_t p = 0;
    for (size_t j = 0; j < n; ++j) {
        double v = input[j];
        for (size_t level = 0; level < levels; ++level) {
            double& slot = rings[level * w + p];
            double& sum = sums[level];
            sum = v + (sum - slot);
            slot = v;
            v = sum;
        }
        if (++p == w)
            p = 0;
        if (j >= L)
            Output[j - L] = v / D;
    }

    // Tail: flat at the last filtered value, or a ramp to EndValue.
    const double c = Output[n - L - 1];
    const double m = 1.0 / static_cast<double>(L);
    if (settings.UseEndValue && L > 0) {
        for (size_t l = 1; l <= L; ++l)
            Output[n - L - 1 + l] = static_cast<double>(L - l) * (c * m) + (settings.EndValue * m) * static_cast<double>(l);
    } else {
        std::fill(Output.begin() + static_cast<std::ptrdiff_t>(n - L), Output.end(), c);
    }

    // Head: flat at the first frame's value, or a ramp from StartValue.
    const double d = Output[L];
    if (settings.UseStartValue && L > 0) {
        for (size_t l = 0; l < L; ++l)
            Output[l] = static_cast<double>(l) * (d * m) + (settings.StartValue * m) * static_cast<double>(L - l);
    } else {
        std::fill(Output.begin(), Output.begin() + static_cast<std::ptrdiff_t>(L), d);
    }
}

void PathFilterStage::ComputeCorrection(const std::vector<double>& usedMotion, const std::vector<double>& path)
{
    const size_t n = Output.size();
    Correction.resize(n, 0.0);
    Margin.resize(n, 0.0);
    Weights.resize(n, 0);
    for (size_t i = 0; i < n; ++i)
        Correction[i] = (Output[i] - path[i]) + usedMotion[i];
}

void PathFilterStage::ComputeWeights(int32_t blendFrames, int32_t ignoreStartFramesMargin)
{
    const int64_t n = static_cast<int64_t>(Margin.size());
    Weights.assign(Margin.size(), 0);
    if (n == 0)
        return;
    const int64_t Q = blendFrames;
    const int32_t threeQ = static_cast<int32_t>(3 * Q);

    // Every change of the fits flag, starting with frame 0.
    std::vector<Transition> T;
    T.push_back({0, Margin[0] > 0.0});
    for (int64_t k = 1; k < n; ++k) {
        const bool fits = Margin[k] > 0.0;
        if (fits != (Margin[k - 1] > 0.0))
            T.push_back({static_cast<uint64_t>(k), fits});
    }
    std::vector<Transition> K{T[0]};

    // Changes within the start margin count as fitting; the last never does.
    if (T.size() > 1) {
        for (size_t j = 0; j + 1 < T.size(); ++j) {
            if (static_cast<int64_t>(T[j].frame) <= ignoreStartFramesMargin)
                T[j].fits = true;
        }
    }

    // Choose fitting stretches longer than 3Q that also follow at least 3Q
    // frames after the previous non-fitting start; the last change is never chosen.
    if (T.size() > 2) {
        uint64_t prevStart = 0;
        bool open = true;
        for (size_t j = 1; j + 1 < T.size(); ++j) {
            if (T[j].fits) {
                const int32_t V = static_cast<int32_t>(T[j].frame - prevStart);
                const int32_t len = static_cast<int32_t>(T[j + 1].frame - T[j].frame);
                if (std::min(V, len) > threeQ && !K.back().fits) {
                    K.push_back(T[j]);
                    open = true;
                } else {
                    open = false;
                }
            } else if (open) {
                K.push_back(T[j]);
                prevStart = T[j - 1].frame;
                open = false;
            }
        }
    }

    if (K.size() == 1) {
        std::fill(Weights.begin(), Weights.end(), K[0].fits ? static_cast<int32_t>(Q) : 0);
        return;
    }

    for (size_t i = 0; i < K.size(); ++i) {
        if (!K[i].fits)
            continue;  // already 0
        const int64_t S = static_cast<int64_t>(K[i].frame);
        const int64_t E = i + 1 < K.size() ? static_cast<int64_t>(K[i + 1].frame) : n;
        const int64_t g = std::max<int64_t>(E - Q, 0);
        int64_t start;  // first frame of the fall
        int64_t top;    // its first weight
        if (i == 0) {
            // The first fitting section starts at full weight and falls to 1.
            for (int64_t k = 0; k < g; ++k)
                Weights[k] = static_cast<int32_t>(Q);
            start = g;
            top = std::min(E - g, Q);
        } else {
            // Later ones rise 1, 2, ... Q, hold, and fall to 0 over the last Q frames.
            for (int64_t k = S; k < g; ++k)
                Weights[k] = static_cast<int32_t>(std::min(k - S + 1, Q));
            start = std::max(g, S);
            top = (E - g < Q || g <= S) ? E - g : Weights[g - 1] - 1;
        }
        for (int64_t k = start; k < E; ++k)
            Weights[k] = static_cast<int32_t>(std::max<int64_t>(top - (k - g), 0));
    }
}

bool PathFilterStage::IsConsistent(size_t n) const
{
    std::lock_guard<std::mutex> lock(CameraPathMutex);
    return IsConsistentLocked(n);
}

bool PathFilterStage::IsConsistentLocked(size_t n) const
{
    if (!Enabled)
        return true;
    return Output.size() == n && Correction.size() == n && Margin.size() == n && Weights.size() == n;
}
