#pragma once
// Whether analysis data fit a source: the one test made wherever the data are
// used with a source (reading the data files, the camera path, the export, the
// preview's stabilized picture).  The data fit when they were made from a clip
// of the source's frame size and rate and, where both are known, from a clip
// with the source's identity.
#include <cstdint>
#include <functional>

class Stabilize;

// What ties data to the clip they were made from, whatever its name: the
// file's size in bytes and the 64-bit FNV-1a hash of its first MiB followed
// by its last MiB (the whole file once when it holds 2 MiB or less).  A copy
// or a moved clip keeps it; another clip, even of the same length, does not.
struct ClipIdentity {
    static constexpr int64_t kEdgeBytes = int64_t(1) << 20;
    int64_t bytes = -1;  // -1: not known
    uint64_t hash = 0;

    bool Known() const { return bytes >= 0; }
    bool operator==(const ClipIdentity& o) const { return bytes == o.bytes && hash == o.hash; }
    bool operator!=(const ClipIdentity& o) const { return !(*this == o); }
};

// The identity of the regular file at path (reads at most 2 MiB); not known
// for a file that cannot be read, a folder or a pipe (never waited on).
ClipIdentity ReadClipIdentity(const char* path);

// The 64-bit FNV-1a hash of size bytes, continued from hash.
uint64_t Fnv1a64(const void* data, size_t size, uint64_t hash = 0xcbf29ce484222325ull);

// What is known of the source the data are used with; each part may be unknown.
struct SourceFacts {
    int32_t width = 0, height = 0;  // 0: not known
    int32_t fps = -1;               // truncated rate; -1: not known
    ClipIdentity identity;
    int32_t aspectNum = 0, aspectDen = 0;  // its pixels' shape; 0: not known
};

// The facts of the source at path as a job opens it: its first picture's
// size, its rate, its pixels' shape and its identity.  Nothing is known of a source that cannot
// be opened or is no regular file; cancel (may be empty) ends a wait on it.
SourceFacts MeasureSource(const char* path, const std::function<bool()>& cancel = {});

enum class Fit {
    Fits,
    OtherFormat,  // another frame size or rate
    OtherClip,    // made from another clip
};

// How the data held by `data` (their Width, Height, Fps and DataIdentity)
// fit `source`; unknown parts are not compared.
Fit DataFit(const Stabilize& data, const SourceFacts& source);

// Posts "Out of date!" at level 3 for data that do not fit, and for data of
// another clip the line that says so; nothing for Fit::Fits.
void LogMisfit(Fit fit);

// DataFit, with LogMisfit's lines when the data do not fit; true when they fit.
bool CheckDataFit(const Stabilize& data, const SourceFacts& source);
