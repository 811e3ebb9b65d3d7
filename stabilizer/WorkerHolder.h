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

// The window's stop (its Abort, and its close): Generate All stops between
// its steps, and the running step is asked to stop as StopJob asks it,
// waiting as StopJob waits.  True once no job runs; true at once without a
// stabilizer.
bool RequestStop(int waitMs);

// Stops the running job as RequestStop does, also one that is only about to
// begin, and waits at most waitMs (none when negative) for the worker thread
// to return; true once it has, or when there is no worker.
bool EndWorker(int waitMs);

// The program's end, after the event loop and before anything a job uses
// is destroyed: EndWorker(waitMs).  A job that has not returned by then (a
// source stuck in the kernel, which no stop reaches) can neither be waited
// for nor destroyed under its thread, so the process ends here with
// exitCode and the thread with it; nothing of that job is written after
// this.  Returns only when the worker has returned.
void EndWorkerOrExit(int exitCode, int waitMs);
