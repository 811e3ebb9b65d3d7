#include "stabilizer/OpCVThread.h"

#include "stabilizer/Stabilize.h"
#include "stabilizer/WorkerHolder.h"

WorkerHolderRecord WorkerHolder;

// At exit: the stabilizer first, then the worker.
WorkerHolderRecord::~WorkerHolderRecord()
{
    delete stabilizer;
    delete thread;
}

OpCVThread::OpCVThread(ProjectSettings* project) : project(project) {}

OpCVThread::~OpCVThread()
{
    wait();
}

void OpCVThread::run()
{
    if (!stabilizer)
        code = 0;
    emit SignalFinished(code);
}
