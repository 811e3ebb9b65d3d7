#pragma once
// Everything known about one motion channel: the per-frame motion, the camera
// path built from it, the smoothed path, the per-frame correction the warps
// apply and the crop margins the plots show.
#include <cstdint>
#include <vector>

#include "project/ProjectSettings.h"
#include "stabilizer/PathFilterStage.h"

class CameraPath {
public:
    explicit CameraPath(bool isTranslation);
    ~CameraPath();

    std::vector<double> Motion;          // copied in by each run
    FlowSettings* Flow = nullptr;        // not owned: the record the channel was configured from
    ExportParameters* Export = nullptr;  // not owned: the project's, as Flow
    // What a run reads, copied by Configure on the thread that edits the
    // project: a job smooths on another thread, and the project's records may
    // change or be rebuilt (a save, an edit) meanwhile.
    FlowSettings Smoothing;                    // *Flow, its lists included
    std::vector<IgnoreSection> GlobalIgnore;  // the project's global sections
    bool EnGlobalIgnoreList = false;
    double CropFactor = 1.0;
    std::vector<double> CamPath;       // running sum of UsedMotion
    std::vector<double> UsedMotion;    // Motion with the ignored frames at 0
    std::vector<double> ModifiedPath;  // camera path after the manual points
    PathFilterStage Stages[3];         // main filter, adaptive second filter, unused
    PathFilterStage Final;             // smoothed path, correction, applied margin
    double Limit = 0.0;                // channel extent of the last run
    double Fps = -1.0;                 // frame rate of the last run
    int32_t BlendFrames = 0;           // Q: fade length and full blend weight
    int32_t ExtraMargin = 0;           // added to the applied margin
    bool IsTranslation;

    // Takes the filter set-up and a copy of what a run reads from a channel's
    // settings and the project, under CameraPathMutex.  A filter type outside
    // 1 to 5 and a depth below 1 are taken as the nearest valid value.
    void Configure(ProjectSettings* project, FlowSettings* settings, int extraMargin);

    // Smooths motion under CameraPathMutex.  Configure must have run before.
    void Smooth(const std::vector<double>& motion, double limit, double fps);

    // At least 5 frames of consistent results in every stage.
    bool IsValid() const;
    // The same test for a reader that holds CameraPathMutex while it reads
    // the record, so a run on another thread cannot change it meanwhile.
    bool IsValidLocked() const;

    // Empties the input side (Motion, UsedMotion, CamPath, ModifiedPath).
    void Clear();
};

// Room left between the crop border and a frame corrected by c, rounded up;
// the frame fits when it is above 0.
double PathMargin(double limit, double cropFactor, double c, double extra);

// Sets the frames of each section to 0.0 in a buffer whose frame 0 is at
// index base; the parts of a section outside the buffer are left out.
void ZeroRanges(std::vector<double>& buffer, size_t base, const std::vector<IgnoreSection>& sections);

extern CameraPath CameraPathX;
extern CameraPath CameraPathY;
extern CameraPath CameraPathAngle;
extern CameraPath CameraPathAngleDeg;
