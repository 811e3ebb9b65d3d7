#pragma once
// The table a benchmark prints: what was measured, our figure, the peer's
// figure from the same run, and their ratio.
#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench {

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One row; `width` is that of the first column.
inline void Row(const char* what, double ours, double peer, int width = 50)
{
    std::printf("%-*s %10.1f %10.1f %7.2f\n", width, what, ours, peer, peer > 0 ? ours / peer : 0.0);
}

}  // namespace bench
