#pragma once
// A per-frame motion that shakes: the input the graph tests smooth.
#include <cmath>
#include <vector>

inline std::vector<double> ShakyMotion(size_t n)
{
    std::vector<double> motion(n);
    for (size_t k = 0; k < n; ++k)
        motion[k] = 5.0 * std::sin(0.9 * static_cast<double>(k)) + 0.5;
    return motion;
}
