#pragma once
// Small helpers for tests that look at the files a folder holds.
#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace testfiles {

// The names in `dir`, sorted.
inline std::vector<std::string> Listing(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// `size` bytes of noise, the same for the same seed.
inline std::string RandomBytes(unsigned seed, size_t size)
{
    std::mt19937 random(seed);
    std::string s(size, '\0');
    for (char& c : s)
        c = static_cast<char>(random());
    return s;
}

}  // namespace testfiles
