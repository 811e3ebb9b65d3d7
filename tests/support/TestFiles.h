#pragma once
// Small helpers for tests that look at the files a folder holds.
#include <sys/stat.h>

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

// A JSON object that holds objects nested `depth` deep under "DirList": far
// deeper than a reader follows for a large depth.
inline std::string NestedJson(int depth)
{
    std::string s = R"({"ProjectFile": "/p/Last/Last.kvprj", "DirList": )";
    for (int i = 0; i < depth; ++i)
        s += R"({"a": )";
    s += "1";
    s.append(size_t(depth), '}');
    return s + "}";
}

// The process's umask while it lives.  A check of the permission bits a
// replaced file keeps runs under each of kUmasks: under 077 a new file is
// made private, so bits that were not put back show; under 002 a new file
// is open to its group for writing, so bits a new file lacks (0644 where
// 0666 is asked) show.
struct Umask {
    explicit Umask(mode_t mask) : before(::umask(mask)) {}
    ~Umask() { ::umask(before); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;
    mode_t before;
};
constexpr mode_t kUmasks[] = {077, 022, 002};

}  // namespace testfiles
