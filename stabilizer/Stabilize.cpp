#include "stabilizer/Stabilize.h"

#include <sys/stat.h>

#include "video/FrameRing.h"
#include "video/VideoIn.h"

Stabilize::~Stabilize() = default;

double Stabilize::PathRate()
{
    if (RateSource != Paths.SourcePath) {
        RateSource = Paths.SourcePath;
        Rate = 0.0;
        FrameRing ring;
        FrameInfo info;
        VideoIn source;  // opened for its stream's rate only, never started
        source.logFailure = false;  // the job's own reading reports a source it cannot read
        struct stat st;  // a FIFO would block here; its rate comes from the analysis
        if (stat(Paths.SourcePath, &st) == 0 && S_ISREG(st.st_mode) &&
            source.Open(Paths.SourcePath, &ring, &info) == 0 && info.rateNum > 0 && info.rateDen > 0)
            Rate = static_cast<double>(info.rateNum) / info.rateDen;
        source.Close();
    }
    return Rate > 0.0 && static_cast<int32_t>(Rate) == Fps ? Rate : static_cast<double>(Fps);
}

void Stabilize::DropData()
{
    TrackingLoaded = false;
    MotionPresent = false;
    TrackedPoints.clear();
    TrackingTie = DataFileTie();
    ResizeMotion(0);
    DataSource.clear();
    DataIdentity = ClipIdentity();
    TakePixelAspect(1, 1);
}
