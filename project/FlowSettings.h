#pragma once
// Smoothing settings of one motion channel, with the small records it keeps:
// excluded frame ranges (IgnoreSection) and manual path sections (PathSection
// of PathPoint).  Plain data with value semantics; the channel's camera path
// keeps a pointer to its FlowSettings and smooths with a copy of it.
#include <cstdint>
#include <list>
#include <vector>

// One frame range whose motion the smoothing drops: frames Start up to End - 1.
struct IgnoreSection {
    int32_t Start = 0;
    int32_t End = 1;
    double Offset = 0.0;  // shown, edited and stored; the smoothing does not read it
};

// One manual path point: the camera-path value wanted at a frame.
struct PathPoint {
    int32_t FrameNr = 0;
    double Value = -1.0;
};

// A run of manual path points.
struct PathSection {
    std::list<PathPoint> Points;  // the graph window keeps them in ascending frame order
    int64_t SortKey = -1;         // display-order scratch of the graph window; not stored
};

struct FlowSettings {
    bool Lock = false;         // path becomes the flat mean of the channel
    bool UseModified = false;  // stored and carried along only
    bool UseStartValue = false;
    bool UseEndValue = false;
    bool EnableIgnoreSections = false;
    bool EnableManualPath = false;
    int32_t AvgPathImages = 12;  // averaging depth in frames
    int32_t AvgPathOrder = 3;    // filter type 1 to 5
    int32_t IgnoreStartFramesMargin = 5;
    double StartValue = 0.0;
    double EndValue = 0.0;
    std::vector<IgnoreSection> IgnoreSections;
    std::vector<PathSection> ManualPath;
};
