#include "stabilizer/Stabilize.h"

Stabilize::~Stabilize() = default;

void Stabilize::DropData()
{
    TrackingLoaded = false;
    MotionPresent = false;
    TrackedPoints.clear();
    ResizeMotion(0);
    DataSource.clear();
}
