#pragma once
// One smoothing stage of a camera path (also used for the final result).
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

struct FlowSettings;

// Held for the whole of every smoothing run and for every consistency test;
// shared by the four camera-path records.
extern std::mutex CameraPathMutex;

class PathFilterStage {
public:
    std::vector<double> Output;      // smoothed path; padded during a run
    std::vector<double> Correction;  // Output - camera path + used motion
    std::vector<double> Margin;      // room left inside the crop border
    std::vector<int32_t> Weights;    // blend weight per frame, 0 to BlendFrames
    size_t WindowSize = 20;          // width of each running sum
    size_t Order = 3;                // running sums in cascade
    size_t Padding = 0;              // L, frames of padding on each side
    bool Enabled = false;

    // Smooths input (padded by Padding on each side) into Output.
    void Filter(const std::vector<double>& input, const FlowSettings& settings);
    // The same with the output moved back by lag entries instead of Padding.
    void FilterWithLag(const std::vector<double>& input, const FlowSettings& settings, size_t lag);
    // Filter changes the input (rather than giving its flat mean) for n entries.
    bool Smooths(size_t n, const FlowSettings& settings) const;
    // Entries by which the cascade delays its input: Order * (WindowSize - 1) / 2.
    size_t Lag() const { return Order * (WindowSize - 1) / 2; }

    // Correction = (Output - path) + usedMotion; sizes Margin and Weights.
    void ComputeCorrection(const std::vector<double>& usedMotion, const std::vector<double>& path);

    // Fills Weights from Margin (a frame fits when its margin is above 0):
    // stage 2 fades in over blendFrames frames in long fitting stretches.
    void ComputeWeights(int32_t blendFrames, int32_t ignoreStartFramesMargin);

    // Under CameraPathMutex: a disabled stage, or all four vectors of n entries.
    bool IsConsistent(size_t n) const;
    // The same test for a caller that already holds CameraPathMutex.
    bool IsConsistentLocked(size_t n) const;
};
