#pragma once
// The worker thread: runs one job at a time and carries the log queue through
// which off-GUI-thread code reaches the Log.
#include <atomic>
#include <cstdint>

#include "log/LogQueue.h"
#include "stabilizer/JobCode.h"

class ProjectSettings;
class Stabilize;

class OpCVThread : public WorkerLogQueue {
    Q_OBJECT
public:
    explicit OpCVThread(ProjectSettings* project);
    ~OpCVThread() override;

    ProjectSettings* project;            // not owned
    Stabilize* stabilizer = nullptr;     // not owned
    std::atomic<int32_t> code{JobStop};  // JobCode: the job, then its result (the stop request may write it while a job ends)
    int32_t previous = JobStop;          // code before the last start
    // Set by the window's Abort with the stop request, which a step of
    // Generate All may answer as it ends (or not see at all, as the smoothing):
    // Generate All stops between its steps on it.  Cleared by the window's
    // job start and when a job ends.
    std::atomic<bool> stopRequested{false};

signals:
    void SignalFinished(int t);

protected:
    void run() override;

private:
    // Analysis, smoothing and export, stopped between the steps on request.
    int32_t GenerateAll(Stabilize* s);
};
