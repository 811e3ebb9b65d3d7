#pragma once
// Collects the messages that code posts through LogFromThread during a test:
// a worker object is made on the test's (GUI) thread, wired to its own drain
// slot and published in WorkerHolder, as start-up does.  One at a time.
#include <QCoreApplication>
#include <QElapsedTimer>
#include "stabilizer/MutexLock.h"
#include <QStringList>
#include <memory>

#include "app/Log.h"
#include "stabilizer/OpCVThread.h"
#include "stabilizer/WorkerHolder.h"

class LogCapture {
public:
    LogCapture() : worker(std::make_unique<OpCVThread>(nullptr))
    {
        TheLog.ClearEntries();
        QObject::connect(worker.get(), &OpCVThread::SignalLogEntry, worker.get(), &OpCVThread::AddLogEntry);
        WorkerHolder.thread = worker.get();
    }
    ~LogCapture()
    {
        QCoreApplication::processEvents();
        WorkerHolder.thread = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The texts of the entries so far at the given level (-1: every level),
    // after draining what other threads queued.
    QStringList Texts(int level = -1)
    {
        Drain();
        QStringList texts;
        for (const LogEntry* e : TheLog.Entries())
            if (level < 0 || e->level == level)
                texts << e->text;
        return texts;
    }
    void Clear()
    {
        Drain();
        TheLog.ClearEntries();
    }

private:
    void Drain()
    {
        QElapsedTimer timer;
        timer.start();
        do
            QCoreApplication::processEvents();
        while (Queued() && timer.elapsed() < 5000);
    }
    bool Queued()
    {
        MutexLock lock(worker->mutex);
        return !worker->records.isEmpty();
    }

    std::unique_ptr<OpCVThread> worker;
};
