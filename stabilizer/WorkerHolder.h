#pragma once
#include <cstdint>

class OpCVThread;
class Stabilize;

// Owner of the one stabilizer and the one worker thread.
struct WorkerHolderRecord {
    Stabilize* stabilizer = nullptr;  // owning
    int32_t kind = 1;
    OpCVThread* thread = nullptr;     // owning; set once when the worker is created
    ~WorkerHolderRecord();
    // Stops a running job, then deletes the stabilizer and the worker and
    // clears both pointers; the holder is then as at start-up.
    void Release();
};

extern WorkerHolderRecord WorkerHolder;

// Creates the worker (once, on the GUI thread, wired to its log queue) and a
// new stabilizer; true only when this call created the worker.
bool CreateWorker();

// Asks a running job to stop and waits (10 ms polls) until it has, or at most
// waitMs when that is not negative; true once the job has stopped.  Returns
// at once when no job runs.
bool StopJob(Stabilize* stabilizer, int waitMs = -1);
