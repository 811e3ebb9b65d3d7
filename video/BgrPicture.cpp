/*
 * Makes BGR pictures as views of a buffer padded to 64-pixel column blocks plus one spare row, and
 * recognises that layout by step and buffer size.
 */
#include "video/BgrPicture.h"

namespace {

constexpr int kColumnBlock = 64;  // pixels; 192 bytes, a multiple of the 64-byte alignment

// Rounds up to a whole block: 100 gives 128, 64 stays 64.
int PaddedColumns(int cols) { return (cols + kColumnBlock - 1) / kColumnBlock * kColumnBlock; }

}  // namespace

bool IsBgrPicture(const cv::Mat& picture)
{
    if (!picture.u || picture.type() != CV_8UC3 || picture.dims != 2 || picture.data != picture.datastart)
        return false;
    const size_t step = static_cast<size_t>(PaddedColumns(picture.cols)) * 3;
    return picture.step[0] == step && picture.u->size >= step * (static_cast<size_t>(picture.rows) + 1);
}

void CreateBgrPicture(cv::Mat& picture, int rows, int cols)
{
    // Kept only when the size matches and no other Mat shares the buffer.
    if (picture.rows == rows && picture.cols == cols && IsBgrPicture(picture) && picture.u->refcount == 1)
        return;
    cv::Mat whole(rows + 1, PaddedColumns(cols), CV_8UC3);
    picture = whole(cv::Rect(0, 0, cols, rows));
}
