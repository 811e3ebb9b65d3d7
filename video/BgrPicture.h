#pragma once
// BGR pictures that libswscale may write into and read from directly.
#include <opencv2/core.hpp>

// Makes `picture` a rows x cols 8-bit BGR image whose rows start 64-byte
// aligned, are padded to a multiple of 64 pixels and are followed by one
// spare row: libswscale's vector code reads and writes whole blocks of
// pixels, past the end of a row and of the last row.  The picture is then a
// view of a larger buffer (not continuous).  A picture that already has this
// layout and does not share its buffer is kept as it is.
void CreateBgrPicture(cv::Mat& picture, int rows, int cols);

// True when `picture` has the layout CreateBgrPicture gives.
bool IsBgrPicture(const cv::Mat& picture);
