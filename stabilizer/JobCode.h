#pragma once
// The integer that selects a worker job and then holds its result. The values
// are the worker's protocol with the window and the player; they never change.
#include <cstdint>

enum JobCode : int32_t {
    // Jobs (the window starts JobAnalyse, JobExport, JobGenerateAll and JobReadData).
    JobStop = 0,          // stop what runs
    JobNone = 1,
    JobAnalyse = 2,       // analyse the source into the tracking and stabilizing files
    JobStabilize = 3,     // motion from the tracking data already read
    JobExport = 4,
    JobGenerateAll = 5,   // analyse, smooth, export
    JobReadTracking = 6,  // read the tracking file
    JobReadData = 7,      // read the tracking and the stabilizing file
    // Results.
    JobFailed = 0,          // the analysis or the reading failed or was stopped
    JobPartlyDone = 8,      // tracking data but no motion, or the stabilize job failed
    JobDone = 9,
    JobPathCalculated = 10  // set by the window's camera-path calculation, never by the worker
};
