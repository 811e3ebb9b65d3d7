#include "log/LogQueue.h"

#include <QString>
#include <atomic>
#include <cstring>

#include "log/Log.h"
#include "log/MutexLock.h"

namespace {
std::atomic<WorkerLogQueue*> Queue{nullptr};
}

void SetLogQueue(WorkerLogQueue* queue)
{
    Queue = queue;
}

void CopyTextCut(char* dest, int capacity, const char* text)
{
    size_t length = std::strlen(text);
    const size_t room = static_cast<size_t>(capacity - 1);
    if (length > room) {
        // When the byte after the cut continues a character, that character
        // was split: back up to its lead byte and leave it out.
        length = room;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(dest, text, length);
    dest[length] = '\0';
}

void LogFromThread(int level, const char* text)
{
    WorkerLogQueue* worker = Queue;
    if (!worker)
        return;
    {
        MutexLock lock(worker->mutex);
        LogRecord record;
        record.level = level;
        CopyTextCut(record.text, sizeof record.text, text ? text : "");
        worker->records.append(record);
    }
    emit worker->SignalLogEntry();
}

void WorkerLogQueue::AddLogEntry()
{
    MutexLock lock(mutex);
    if (records.isEmpty())  // one signal per record never gets here
        return;
    const LogRecord record = records.takeFirst();
    TheLog.Add(record.level, QString::fromUtf8(record.text));
}
