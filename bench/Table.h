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

// One row; `width` is that of the first column, `decimals` those of the figures.
inline void Row(const char* what, double ours, double peer, int width = 50, int decimals = 1)
{
    std::printf("%-*s %10.*f %10.*f %7.2f\n", width, what, decimals, ours, decimals, peer,
                peer > 0 ? ours / peer : 0.0);
}

}  // namespace bench
