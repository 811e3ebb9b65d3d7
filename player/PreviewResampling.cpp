#include "player/PreviewResampling.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "log/MutexLock.h"

namespace {

// Row stripes handed to the thread pool: enough for every core to take some,
// few enough that each is a run of whole rows.
constexpr int kMaxStripes = 32;

int StripeCount(int rows) { return std::max(1, std::min(rows, kMaxStripes)); }

// First row of stripe i of n over `rows` rows.
int StripeRow(int i, int n, int rows) { return static_cast<int>(static_cast<long>(rows) * i / n); }

// Runs body over stripes 0 .. stripes - 1 on OpenCV's thread pool.  The pool
// hands the work to its threads and back inside TBB, where ThreadSanitizer
// cannot see it; the hand-over is marked both ways (on the handed object
// itself, whose address a thread knows before it reads anything) so that it can.
class Handed : public cv::ParallelLoopBody {
public:
    Handed(const cv::ParallelLoopBody& body, char* join) : body(body), join(join) {}
    void operator()(const cv::Range& range) const override
    {
        KAVORET_TSAN_ACQUIRE(const_cast<Handed*>(this));
        body(range);
        KAVORET_TSAN_RELEASE(join);
    }

private:
    const cv::ParallelLoopBody& body;
    char* join;
};

void RunStripes(const cv::ParallelLoopBody& body, int stripes)
{
    char join = 0;
    Handed handed(body, &join);
    KAVORET_TSAN_RELEASE(&handed);
    cv::parallel_for_(cv::Range(0, stripes), handed, stripes);
    KAVORET_TSAN_ACQUIRE(&join);
}

inline uchar ToByte(float v)
{
    const int i = static_cast<int>(v + 0.5f);
    return static_cast<uchar>(std::min(std::max(i, 0), 255));
}

}  // namespace

void AreaScaler::Axis::Plan(int from, int to)
{
    begin.assign(1, 0);
    source.clear();
    weight.clear();
    const double scale = static_cast<double>(from) / to;
    for (int d = 0; d < to; ++d) {
        // The target pixel covers [a, b) of the source axis.
        const double a = d * scale;
        const double b = std::min((d + 1) * scale, static_cast<double>(from));
        const int last = std::min(static_cast<int>(std::ceil(b)), from);
        const size_t first = weight.size();
        float total = 0.f;
        for (int i = static_cast<int>(std::floor(a)); i < last; ++i) {
            const double overlap = std::min(b, i + 1.0) - std::max(a, static_cast<double>(i));
            if (overlap <= 1e-3)
                continue;  // a sliver left by rounding
            source.push_back(i);
            weight.push_back(static_cast<float>(overlap / (b - a)));
            total += weight.back();
        }
        for (size_t t = first; t < weight.size(); ++t)
            weight[t] /= total;
        begin.push_back(static_cast<int>(weight.size()));
    }
}

class AreaScaler::Stripes : public cv::ParallelLoopBody {
public:
    Stripes(AreaScaler& s, const cv::Mat& src, cv::Mat& dst) : s(s), src(src), dst(dst) {}

    void operator()(const cv::Range& range) const override
    {
        for (int i = range.start; i < range.end; ++i) {
            const int y0 = StripeRow(i, s.stripes, s.to.height), y1 = StripeRow(i + 1, s.stripes, s.to.height);
            if (s.box > 0)
                Box(y0, y1);
            else
                Weighted(y0, y1, s.sums.data() + static_cast<size_t>(i) * s.to.width * 3);
        }
    }

private:
    // The target is an exact 1/k of the source: means of k x k blocks.
    void Box(int y0, int y1) const
    {
        const int k = s.box, area = k * k, half = area / 2;
        for (int y = y0; y < y1; ++y) {
            uchar* out = dst.ptr<uchar>(y);
            if (k == 2) {
                const uchar* r0 = src.ptr<uchar>(2 * y);
                const uchar* r1 = src.ptr<uchar>(2 * y + 1);
                for (int x = 0; x < s.to.width; ++x, r0 += 6, r1 += 6, out += 3) {
                    out[0] = static_cast<uchar>((r0[2] + r0[5] + r1[2] + r1[5] + 2) >> 2);
                    out[1] = static_cast<uchar>((r0[1] + r0[4] + r1[1] + r1[4] + 2) >> 2);
                    out[2] = static_cast<uchar>((r0[0] + r0[3] + r1[0] + r1[3] + 2) >> 2);
                }
                continue;
            }
            for (int x = 0; x < s.to.width; ++x, out += 3) {
                int b = 0, g = 0, r = 0;
                for (int dy = 0; dy < k; ++dy) {
                    const uchar* p = src.ptr<uchar>(y * k + dy) + 3 * x * k;
                    for (int dx = 0; dx < k; ++dx, p += 3) {
                        b += p[0];
                        g += p[1];
                        r += p[2];
                    }
                }
                out[0] = static_cast<uchar>((r + half) / area);
                out[1] = static_cast<uchar>((g + half) / area);
                out[2] = static_cast<uchar>((b + half) / area);
            }
        }
    }

    // Any other ratio: each source row is reduced along the columns and
    // added to the target row's sums with its share.
    void Weighted(int y0, int y1, float* sums) const
    {
        const Axis& cols = s.columns;
        const int width = s.to.width;
        for (int y = y0; y < y1; ++y) {
            for (int t = s.rows.begin[y]; t < s.rows.begin[y + 1]; ++t) {
                const uchar* row = src.ptr<uchar>(s.rows.source[t]);
                const float wy = s.rows.weight[t];
                const bool first = t == s.rows.begin[y];
                float* sum = sums;
                for (int x = 0; x < width; ++x, sum += 3) {
                    float b = 0.f, g = 0.f, r = 0.f;
                    for (int u = cols.begin[x]; u < cols.begin[x + 1]; ++u) {
                        const uchar* p = row + 3 * cols.source[u];
                        const float w = cols.weight[u];
                        b += w * p[0];
                        g += w * p[1];
                        r += w * p[2];
                    }
                    if (first) {
                        sum[0] = wy * b;
                        sum[1] = wy * g;
                        sum[2] = wy * r;
                    } else {
                        sum[0] += wy * b;
                        sum[1] += wy * g;
                        sum[2] += wy * r;
                    }
                }
            }
            uchar* out = dst.ptr<uchar>(y);
            const float* sum = sums;
            for (int x = 0; x < width; ++x, sum += 3, out += 3) {
                out[0] = ToByte(sum[2]);
                out[1] = ToByte(sum[1]);
                out[2] = ToByte(sum[0]);
            }
        }
    }

    AreaScaler& s;
    const cv::Mat& src;
    cv::Mat& dst;
};

void AreaScaler::Plan(cv::Size fromSize, cv::Size toSize)
{
    from = fromSize;
    to = toSize;
    stripes = StripeCount(to.height);
    const int k = to.width > 0 ? from.width / to.width : 0;
    box = k >= 1 && from.width == k * to.width && from.height == k * to.height ? k : 0;
    if (box > 0) {
        columns = Axis();
        rows = Axis();
        sums.clear();
        return;
    }
    columns.Plan(from.width, to.width);
    rows.Plan(from.height, to.height);
    sums.assign(static_cast<size_t>(stripes) * to.width * 3, 0.f);
}

void AreaScaler::ScaleBgrToRgb(const cv::Mat& src, cv::Mat& dst)
{
    CV_Assert(src.type() == CV_8UC3 && dst.type() == CV_8UC3);
    if (src.size() != from || dst.size() != to)
        Plan(src.size(), dst.size());
    if (to.area() == 0 || from.area() == 0)
        return;
    RunStripes(Stripes(*this, src, dst), stripes);
}

class BilinearWarp::Stripes : public cv::ParallelLoopBody {
public:
    Stripes(const BilinearWarp& w, const cv::Mat& src, cv::Mat& dst, const double* inv, int stripes)
        : w(w), src(src), dst(dst), inv(inv), stripes(stripes)
    {
    }

    void operator()(const cv::Range& range) const override
    {
        for (int i = range.start; i < range.end; ++i) {
            const int y1 = StripeRow(i + 1, stripes, dst.rows);
            for (int y = StripeRow(i, stripes, dst.rows); y < y1; ++y)
                Row(y);
        }
    }

private:
    void Row(int y) const
    {
        const int width = src.cols, height = src.rows;
        // Source position of the row's first pixel, 1/1024 pixel, plus half a
        // 1/32 step so that the shift below rounds.
        const int x0 = cvRound((inv[1] * y + inv[2]) * 1024) + 16;
        const int y0 = cvRound((inv[4] * y + inv[5]) * 1024) + 16;
        const int* stepX = w.stepX.data();
        const int* stepY = w.stepY.data();
        // The source point of column x in 1/32 pixels.
        auto px = [&](int x) { return (x0 + stepX[x]) >> 5; };
        auto py = [&](int x) { return (y0 + stepY[x]) >> 5; };
        auto inside = [&](int x) {
            return static_cast<unsigned>(px(x) >> 5) < static_cast<unsigned>(width - 1) &&
                   static_cast<unsigned>(py(x) >> 5) < static_cast<unsigned>(height - 1);
        };
        // The source point moves linearly along the row, so the columns whose
        // four taps all lie inside the source form one run.
        int first = 0, end = dst.cols;
        while (first < end && !inside(first))
            ++first;
        while (end > first && !inside(end - 1))
            --end;
        uchar* out = dst.ptr<uchar>(y);
        for (int x = 0; x < first; ++x)
            Edge(px(x), py(x), out + 3 * x);
        const size_t step = src.step[0];
        const uchar* base = src.ptr<uchar>();
        for (int x = first; x < end; ++x) {
            const int sx = px(x), sy = py(x);
            const int fx = sx & 31, fy = sy & 31;
            const uchar* p0 = base + (sy >> 5) * step + 3 * (sx >> 5);
            const uchar* p1 = p0 + step;
            // The three channels side by side in 21-bit fields of one word,
            // wide enough for the weighted sums: along the rows first, then
            // between them, the same sums as the four products with weights
            // (32 - f) and f.
            const uint64_t wx0 = static_cast<uint64_t>(32 - fx), wx1 = static_cast<uint64_t>(fx);
            const uint64_t wy0 = static_cast<uint64_t>(32 - fy), wy1 = static_cast<uint64_t>(fy);
            const uint64_t top = Spread(p0) * wx0 + Spread(p0 + 3) * wx1;
            const uint64_t bottom = Spread(p1) * wx0 + Spread(p1 + 3) * wx1;
            const uint64_t v = top * wy0 + bottom * wy1 + kHalf;
            uchar* o = out + 3 * x;
            o[0] = static_cast<uchar>(v >> 10);
            o[1] = static_cast<uchar>(v >> 31);
            o[2] = static_cast<uchar>(v >> 52);
        }
        for (int x = std::max(end, first); x < dst.cols; ++x)
            Edge(px(x), py(x), out + 3 * x);
    }

    static constexpr uint64_t kHalf = 512u | (512ull << 21) | (512ull << 42);
    static uint64_t Spread(const uchar* p)
    {
        return p[0] | (static_cast<uint64_t>(p[1]) << 21) | (static_cast<uint64_t>(p[2]) << 42);
    }

    // A target pixel whose taps are not all inside: those outside are black.
    void Edge(int px, int py, uchar* out) const
    {
        const int sx = px >> 5, sy = py >> 5;
        if (sx >= src.cols || sx < -1 || sy >= src.rows || sy < -1) {
            out[0] = out[1] = out[2] = 0;
            return;
        }
        const int fx = px & 31, fy = py & 31;
        const int w00 = (32 - fx) * (32 - fy), w01 = fx * (32 - fy);
        const int w10 = (32 - fx) * fy, w11 = fx * fy;
        const uchar* taps[4] = {Tap(sx, sy), Tap(sx + 1, sy), Tap(sx, sy + 1), Tap(sx + 1, sy + 1)};
        for (int c = 0; c < 3; ++c) {
            const int v = (taps[0] ? taps[0][c] * w00 : 0) + (taps[1] ? taps[1][c] * w01 : 0) +
                          (taps[2] ? taps[2][c] * w10 : 0) + (taps[3] ? taps[3][c] * w11 : 0);
            out[c] = static_cast<uchar>((v + 512) >> 10);
        }
    }

    const uchar* Tap(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= src.cols || y >= src.rows)
            return nullptr;
        return src.ptr<uchar>(y) + 3 * x;
    }

    const BilinearWarp& w;
    const cv::Mat& src;
    cv::Mat& dst;
    const double* inv;
    int stripes;
};

void BilinearWarp::Warp(const cv::Mat& src, cv::Mat& dst, const cv::Matx23d& m)
{
    CV_Assert(src.type() == CV_8UC3 && dst.type() == CV_8UC3 && src.data != dst.data);
    if (dst.empty())
        return;
    if (src.empty()) {
        dst.setTo(cv::Scalar::all(0));
        return;
    }
    // The inverse map, target to source.
    double det = m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0);
    det = det != 0 ? 1.0 / det : 0.0;
    double inv[6];
    inv[0] = m(1, 1) * det;
    inv[1] = -m(0, 1) * det;
    inv[3] = -m(1, 0) * det;
    inv[4] = m(0, 0) * det;
    inv[2] = -inv[0] * m(0, 2) - inv[1] * m(1, 2);
    inv[5] = -inv[3] * m(0, 2) - inv[4] * m(1, 2);

    if (stepX.size() < static_cast<size_t>(dst.cols)) {
        stepX.resize(static_cast<size_t>(dst.cols));
        stepY.resize(static_cast<size_t>(dst.cols));
    }
    for (int x = 0; x < dst.cols; ++x) {
        stepX[static_cast<size_t>(x)] = cvRound(inv[0] * x * 1024);
        stepY[static_cast<size_t>(x)] = cvRound(inv[3] * x * 1024);
    }
    const int stripes = StripeCount(dst.rows);
    RunStripes(Stripes(*this, src, dst, inv, stripes), stripes);
}
