#include "stabilizer/OpCVThread.h"

#include "stabilizer/WorkerHolder.h"

WorkerHolderRecord WorkerHolder;

WorkerHolderRecord::~WorkerHolderRecord()
{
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
