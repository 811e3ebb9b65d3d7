#pragma once
// Scoped lock of a QMutex that ThreadSanitizer can follow.  Qt's contended
// lock path lives in the uninstrumented Qt library, so without these
// annotations the sanitizer misses the hand-over and reports false races.
#include <QMutex>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define KAVORET_TSAN_ACQUIRE(addr) __tsan_acquire(addr)
#define KAVORET_TSAN_RELEASE(addr) __tsan_release(addr)
#else
#define KAVORET_TSAN_ACQUIRE(addr) ((void)(addr))
#define KAVORET_TSAN_RELEASE(addr) ((void)(addr))
#endif

class MutexLock {
public:
    explicit MutexLock(QMutex& mutex) : mutex(mutex)
    {
        mutex.lock();
        KAVORET_TSAN_ACQUIRE(&mutex);
    }
    ~MutexLock()
    {
        KAVORET_TSAN_RELEASE(&mutex);
        mutex.unlock();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    QMutex& mutex;
};
