#pragma once
// Collects the messages that code posts through LogFromThread during a test:
// a worker object is made on the test's (GUI) thread, wired to its own drain
// slot and published as the log queue, as start-up does.  One at a time.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <memory>

#include "log/Log.h"
#include "log/LogQueue.h"
#include "log/MutexLock.h"
#include "tests/support/Waits.h"

class LogCapture {
public:
    LogCapture() : worker(std::make_unique<WorkerLogQueue>())
    {
        TheLog.ClearEntries();
        QObject::connect(worker.get(), &WorkerLogQueue::SignalLogEntry, worker.get(), &WorkerLogQueue::AddLogEntry);
        SetLogQueue(worker.get());
    }
    ~LogCapture()
    {
        QCoreApplication::processEvents();
        SetLogQueue(nullptr);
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
        while (Queued() && timer.elapsed() < waits::kPromptMs);
    }
    bool Queued()
    {
        MutexLock lock(worker->mutex);
        return !worker->records.isEmpty();
    }

    std::unique_ptr<WorkerLogQueue> worker;
};
