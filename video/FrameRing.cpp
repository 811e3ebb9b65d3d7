#include "video/FrameRing.h"

#include <QThread>

FrameRing::FrameRing() = default;

void FrameRing::Reset()
{
    readIndex.store(3, std::memory_order_release);
    writeIndex.store(0, std::memory_order_release);
}

cv::Mat* FrameRing::AcquireWriteSlot()
{
    if (!Running())
        return nullptr;
    const int32_t w = writeIndex.load(std::memory_order_relaxed);
    // Full while the consumer still holds the slot we would fill.
    while (readIndex.load(std::memory_order_acquire) == w) {
        QThread::usleep(kPollMicroseconds);
        if (readIndex.load(std::memory_order_acquire) != w)
            break;
        if (!Running())
            return nullptr;
    }
    return &frameSlots[w].image;
}

void FrameRing::CommitWrite()
{
    const int32_t w = writeIndex.load(std::memory_order_relaxed);
    writeIndex.store((w + 1) % kSlots, std::memory_order_release);
}

cv::Mat* FrameRing::AcquireReadSlot()
{
    const int32_t r = readIndex.load(std::memory_order_relaxed);
    const int32_t next = (r + 1) % kSlots;
    while (writeIndex.load(std::memory_order_acquire) == next) {
        if (!Running()) {
            // The producer may have committed its last frame just before it
            // cleared the flag: look once more now that the flag is seen clear.
            if (writeIndex.load(std::memory_order_acquire) == next)
                return nullptr;
            break;
        }
        QThread::usleep(kPollMicroseconds);
    }
    readIndex.store(next, std::memory_order_release);
    return &frameSlots[next].image;
}
