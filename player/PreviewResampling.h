#pragma once
// The preview's pixel work with buffers kept between frames: area scaling of
// a BGR frame into an RGB picture, and a bilinear affine warp of a picture.
// Both run in row stripes on OpenCV's thread pool and allocate nothing once
// planned, where OpenCV's own resize and warp allocate on every call.
#include <opencv2/core.hpp>
#include <vector>

// Scales 8-bit BGR frames of one size into 8-bit RGB pictures of another,
// each target pixel the area-weighted mean of the source pixels it covers
// (as OpenCV's INTER_AREA: within one grey level of it).
class AreaScaler {
public:
    // Prepares the scaling of from-size frames to to-size pictures (allocates).
    void Plan(cv::Size from, cv::Size to);
    // src: a from-size CV_8UC3 BGR frame; dst: a to-size CV_8UC3 picture
    // (a view into an image is fine), written in RGB order.  Nothing is
    // allocated while the sizes are the planned ones; other sizes plan anew.
    void ScaleBgrToRgb(const cv::Mat& src, cv::Mat& dst);

    // One axis: the source pixels target pixel d covers, and their weights.
    struct Axis {
        std::vector<int> begin;      // taps of target d: begin[d] .. begin[d + 1] - 1
        std::vector<int> source;     // source pixel of each tap
        std::vector<float> weight;   // its share of the target pixel, summing to 1
        void Plan(int from, int to);
    };

private:
    class Stripes;
    cv::Size from, to;
    int box = 0;                     // k when the target is an exact 1/k of the source, else 0
    Axis columns, rows;
    std::vector<float> sums;         // one row of running sums per stripe
    int stripes = 0;
};

// Moves an 8-bit three-channel picture by an affine transform with bilinear
// interpolation, black outside the source: the result of cv::warpAffine with
// INTER_LINEAR and a constant black border, computed the same fixed-point way.
class BilinearWarp {
public:
    // dst(p) = src(m^-1 p): m maps source points to target points.  dst has
    // its own size and must not share pixels with src.  Nothing is allocated
    // once a target of this width was warped.
    void Warp(const cv::Mat& src, cv::Mat& dst, const cv::Matx23d& m);

private:
    class Stripes;
    std::vector<int> stepX, stepY;   // the inverse map's offsets per target column, 1/1024 pixel
};
