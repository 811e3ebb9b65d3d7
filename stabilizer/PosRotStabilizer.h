#pragma once
// The stabilizer for motion made of a horizontal and vertical shift and a
// rotation (stabilizer kind 1).
#include <cstddef>
#include <opencv2/core.hpp>
#include <vector>

#include "stabilizer/MotionEstimation.h"
#include "stabilizer/Stabilize.h"

// Frames that the three warp channels hold a correction for.
size_t CorrectionCount();

class PosRotStabilizer : public Stabilize {
public:
    PosRotStabilizer();
    ~PosRotStabilizer() override;

    void ResizeMotion(size_t n) override;
    int WriteStabilizationFile() override;
    int ReadStabilizationFile() override;
    void EstimateFrameMotion(const cv::Mat& prevGrey, const cv::Mat& nextGrey, std::vector<cv::Point2f>& prevPoints,
                             std::vector<cv::Point2f>& nextPoints) override;
    int GenerateSmoothingPath() override;
    void WarpFrame(const cv::Mat& src, cv::Mat& dst, int frame) override;
    void WarpFrameScaled(const cv::Mat& src, cv::Mat& dst, int frame, double scale) override;
    // Turns by a, the angle correction of the frame, about the centre of a
    // frame of the given size and then moves by the frame's shift correction
    // times scale: p -> R(a) (p - c) + c + scale (x, y).
    bool ScaledWarpMatrix(int frame, double scale, cv::Size frameSize, cv::Matx23d& m) const override;
    int StabilizerKind() override;

    cv::Mat Transform;      // 2x3 CV_64F: the current pair's rigid transform, reused as the warp matrix
    cv::Mat LastTransform;  // the last transform used: the fallback when an estimate fails
    std::vector<double> Dx;        // horizontal shift of frame k+1 against frame k, pixels
    std::vector<double> Dy;        // vertical shift, pixels
    std::vector<double> Angle;     // rotation, radians
    std::vector<double> AngleDeg;  // the same rotation in degrees
    size_t MotionCount = 0;        // entries stored since the last ResizeMotion

protected:
    void RecordFrameMotion(const cv::Mat& estimate, int rows, int cols) override;

private:
    // Stores one motion entry at MotionCount, growing the four vectors when
    // the source turned out longer than they were sized for.
    void StoreMotion(double dx, double dy, double angle);

    std::vector<unsigned char> trackStatus;  // scratch of the optical flow
    FlowBuffers flowBuffers;
    cv::Mat fitted;                          // scratch of the rigid fit
};
