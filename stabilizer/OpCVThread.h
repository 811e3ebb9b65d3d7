#pragma once
// The worker thread: runs one job at a time and carries the log queue through
// which off-GUI-thread code reaches the Log.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "log/LogQueue.h"
#include "project/ProjectSettings.h"
#include "stabilizer/JobCode.h"

class Stabilize;

class OpCVThread : public WorkerLogQueue {
    Q_OBJECT
public:
    OpCVThread();
    ~OpCVThread() override;

    // The next job's own copy of what it reads of the project, taken on the
    // GUI thread before the job is started: the analysis and export
    // parameters, and the six paths into the stabilizer.  (The camera paths
    // copy the channel settings when they are configured.)  Whatever the
    // window does to the project while the job runs never reaches the job.
    void TakeProject(const ProjectSettings& project);

    Stabilize* stabilizer = nullptr;     // not owned
    std::atomic<int32_t> code{JobStop};  // JobCode: the job, then its result (the stop request may write it while a job ends)
    int32_t previous = JobStop;          // code before the last start
    // Set by the window's stop request (RequestStop), which a step of
    // Generate All may answer as it ends (or not see at all, as the smoothing):
    // Generate All stops between its steps on it.  Cleared by the window's
    // job start and when a job ends.
    std::atomic<bool> stopRequested{false};

signals:
    void SignalFinished(int t);

protected:
    void run() override;

private:
    // Analysis, smoothing and export, stopped between the steps on request:
    // 0 when the analysis failed or was stopped, else 9.
    int32_t GenerateAll(Stabilize* s, const AnalysisParameters& analysis, const ExportParameters& exportParams);

    // The copy TakeProject hands over; run() takes it under the lock when the
    // job begins, so the next TakeProject never writes what a job reads.
    std::mutex takenMutex;
    AnalysisParameters takenAnalysis;
    ExportParameters takenExport;
};
