#include "stabilizer/PosRotStabilizer.h"

// Placeholders until the export code (smoothing call and warps) replaces this file.

int PosRotStabilizer::GenerateSmoothingPath()
{
    return 2;
}

void PosRotStabilizer::WarpFrame(const cv::Mat&, cv::Mat&, int) {}

void PosRotStabilizer::WarpFrameScaled(const cv::Mat&, cv::Mat&, int, double) {}
