#include "stabilizer/OpCVThread.h"

#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "project/ProjectSettings.h"
#include "stabilizer/JobFiles.h"
#include "stabilizer/PosRotStabilizer.h"
#include "stabilizer/SourceFit.h"
#include "stabilizer/WorkerHolder.h"

WorkerHolderRecord WorkerHolder;

WorkerHolderRecord::~WorkerHolderRecord() { Release(); }

void WorkerHolderRecord::Release()
{
    // A job still running needs its stabilizer until it has stopped, and the
    // thread must have ended before either object goes.
    if (thread) {
        if (stabilizer && thread->isRunning())
            StopJob(stabilizer);
        thread->wait();
        thread->stabilizer = nullptr;
        SetLogQueue(nullptr);
    }
    // Cleared before the deletes: code run by a destructor (a late log post,
    // a worker created again) must find no worker, not a freed one.
    Stabilize* oldStabilizer = stabilizer;
    stabilizer = nullptr;
    delete oldStabilizer;
    OpCVThread* oldThread = thread;
    thread = nullptr;
    delete oldThread;
}

bool CreateWorker()
{
    WorkerHolder.kind = 1;
    bool created = false;
    if (!WorkerHolder.thread) {
        auto* worker = new OpCVThread;
        QObject::connect(worker, &OpCVThread::SignalLogEntry, worker, &OpCVThread::AddLogEntry);
        WorkerHolder.thread = worker;
        SetLogQueue(worker);
        created = true;
    }
    Stabilize* stabilizer = new PosRotStabilizer;
    WorkerHolder.stabilizer = stabilizer;
    WorkerHolder.thread->stabilizer = stabilizer;
    return created;
}

bool StopJob(Stabilize* stabilizer, int waitMs)
{
    // Only a running job (0) is asked to stop: writing 1 over the 2 of a job
    // that has just ended would leave nobody to answer it.
    int32_t running = 0;
    stabilizer->WorkState.compare_exchange_strong(running, 1);
    for (int waited = 0; stabilizer->WorkState != 2; waited += 10) {
        if (waitMs >= 0 && waited >= waitMs)
            return false;  // the request stays; the job answers it when it can
        QThread::usleep(10000);
    }
    return true;
}

bool RequestStop(int waitMs)
{
    Stabilize* stabilizer = WorkerHolder.stabilizer;
    if (!stabilizer)
        return true;
    if (WorkerHolder.thread)
        WorkerHolder.thread->stopRequested = true;
    return StopJob(stabilizer, waitMs);
}

bool EndWorker(int waitMs)
{
    OpCVThread* worker = WorkerHolder.thread;
    if (!worker)
        return true;
    QElapsedTimer waited;
    waited.start();
    // Asked again until the thread returns: a job that has not yet marked
    // itself running is not reached by a request (StopJob asks only a
    // running one).  An idle worker is not asked: the request would stay for
    // its next job.
    for (;;) {
        if (worker->isRunning())
            RequestStop(0);
        if (worker->wait(10))
            return true;
        if (waitMs >= 0 && waited.elapsed() >= waitMs)
            return false;
    }
}

void EndWorkerOrExit(int exitCode, int waitMs)
{
    if (EndWorker(waitMs))
        return;
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

OpCVThread::OpCVThread() = default;

OpCVThread::~OpCVThread()
{
    if (code >= JobAnalyse && code <= JobReadData && stabilizer)
        StopJob(stabilizer);
    wait();
}

namespace {

// Runs one job step; anything thrown ends the step as a failure (-1) with a
// message, so that no exception leaves the worker thread.
template <typename Step>
int Guarded(Stabilize* stabilizer, Step step)
{
    try {
        return step();
    } catch (const std::exception& e) {
        const std::string text = std::string("Job failed: ") + e.what();
        LogFromThread(3, text.c_str());
    } catch (...) {
        LogFromThread(3, "Job failed: unknown error");
    }
    stabilizer->WorkState = 2;
    return -1;
}

}  // namespace

void OpCVThread::TakeProject(const ProjectSettings& project)
{
    {
        std::lock_guard<std::mutex> lock(takenMutex);
        takenAnalysis = project.AnalysisParameters;
        takenExport = project.ExportParameters;
    }
    if (stabilizer)
        stabilizer->Paths = project.PathBuffers;
}

int32_t OpCVThread::GenerateAll(Stabilize* s, const AnalysisParameters& analysis, const ExportParameters& exportParams)
{
    // Each step is entered as running before the stop flag is read, so an
    // Abort either finds the flag read after it or a running step to stop.
    const auto stopped = [this, s] {
        s->WorkState = 0;
        if (!stopRequested)
            return false;
        s->WorkState = 2;
        LogFromThread(1, "Generate All aborted!");
        return true;
    };
    if (stopped())
        return JobFailed;
    if (Guarded(s, [&] { return s->AnalyseVideo(analysis); }) != 0)
        return JobFailed;  // failed or stopped, and said so
    // From here the analysis is done and its files are written: a stop or a
    // failure of what follows leaves it in use.
    if (stopped())
        return JobDone;
    if (WorkerHolder.stabilizer)
        Guarded(s, [&] { return WorkerHolder.stabilizer->GenerateSmoothingPath(); });
    if (stopped())
        return JobDone;
    // "Export aborted!" tells of a stop during the export.
    Guarded(s, [&] { return s->ExportVideo(exportParams); });
    return JobDone;
}

void OpCVThread::run()
{
    Stabilize* s = stabilizer;
    if (!s) {
        LogFromThread(3, "Job not run: no stabilizer!");
        code = JobFailed;
        emit SignalFinished(code);
        return;
    }
    // Nothing is written over the job's own files or its source.
    if (const std::string refusal = JobRefusal(code, s->Paths); !refusal.empty()) {
        LogFromThread(3, refusal.c_str());
        code = code == JobExport ? JobDone : JobFailed;  // an export reports 9 whatever its outcome
        stopRequested = false;
        emit SignalFinished(code);
        return;
    }
    // Data made from another source are never used for this one.
    if (s->DataSource != s->Paths.SourcePath) {
        s->DropData();
        s->DataSource = s->Paths.SourcePath;
    }
    // What the data must fit is measured by each job where it opens the
    // source; the reading jobs open it for that alone, before any file is read.
    s->Source = SourceFacts();
    if (code == JobStabilize || code == JobReadTracking || code == JobReadData)
        Guarded(s, [s] {
            s->Source = MeasureSource(s->Paths.SourcePath);
            // Data read from files are of this source: its pixels' shape.
            s->TakePixelAspect(s->Source.aspectNum, s->Source.aspectDen);
            return 0;
        });
    AnalysisParameters analysis;
    ExportParameters exportParams;
    {
        std::lock_guard<std::mutex> lock(takenMutex);
        analysis = takenAnalysis;
        exportParams = takenExport;
    }
    switch (code) {
    case JobStop:
        StopJob(s);
        code = JobFailed;
        break;
    case JobAnalyse:
        code = Guarded(s, [&] { return s->AnalyseVideo(analysis); }) == 0 ? JobDone : JobFailed;
        break;
    case JobStabilize:
        code = Guarded(s, [&] { return s->StabilizeVideo(analysis); }) == 0 ? JobDone : JobPartlyDone;
        break;
    case JobExport:
        Guarded(s, [&] { return s->ExportVideo(exportParams); });
        code = JobDone;
        break;
    case JobGenerateAll:
        code = GenerateAll(s, analysis, exportParams);
        break;
    case JobReadTracking:
        code = Guarded(s, [&] { return s->ReadTrackingFile(analysis); }) == 0 ? JobPartlyDone : JobFailed;
        break;
    case JobReadData:
        if (Guarded(s, [&] { return s->ReadTrackingFile(analysis); }) != 0)
            code = JobFailed;
        else if (const int read = Guarded(s, [&] { return s->ReadStabilizationFile(); }); read == 0)
            code = JobDone;
        else  // an out-of-date stabilizing file is computed again from the tracked points
            code = read == 2 && Guarded(s, [&] { return s->RecomputeMotion(); }) == 0 ? JobDone : JobPartlyDone;
        break;
    default:  // 1 and the result codes run nothing
        break;
    }
    stopRequested = false;
    emit SignalFinished(code);
}
