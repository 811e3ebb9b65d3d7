#pragma once
// Log messages from threads other than the GUI thread: a fixed-size record
// is queued in the worker object and drained into the Log on the GUI thread.
#include <QList>
#include <QMutex>
#include <QThread>
#include <cstdint>

struct LogRecord {
    int32_t level;   // LogLevel, passed through unchecked
    char text[80];   // NUL-terminated, at most 79 bytes of text
};

// The queue part of the worker thread object (OpCVThread derives from it):
// posts are appended under its mutex and taken one per SignalLogEntry by
// AddLogEntry, which the owner connects on the GUI thread.
class WorkerLogQueue : public QThread {
    Q_OBJECT
public:
    QMutex mutex;                     // guards records; the worker's only lock
    QList<LogRecord> records;         // posted, not yet drained

signals:
    void SignalLogEntry();

public slots:
    void AddLogEntry();
};

// Publishes the queue that posts go to (nullptr: none, posts are dropped).
// Set once the worker exists; cleared before the worker is deleted.
void SetLogQueue(WorkerLogQueue* queue);

// Posts one message from any thread; dropped while no worker exists.
void LogFromThread(int level, const char* text);

// Copies text into dest (capacity bytes including the NUL) without splitting a
// UTF-8 sequence: the cut falls before the last whole character that fits.
void CopyTextCut(char* dest, int capacity, const char* text);
