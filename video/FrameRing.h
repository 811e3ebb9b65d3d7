#pragma once
// Four-slot single-producer, single-consumer queue of frames between two
// threads.  The ring does not own the flag that says whether the stream goes
// on: once that outside flag is cleared the producer gets no slot, and the
// consumer first receives every frame already queued, then the end.
#include <atomic>
#include <cstdint>
#include <opencv2/core.hpp>

struct FrameSlot {
    cv::Mat image;  // kept for the ring's life so its buffer is reused
};

class FrameRing {
public:
    FrameRing();
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    static constexpr int kSlots = 4;
    static constexpr unsigned long kPollMicroseconds = 1005;

    // Empties the ring; the images keep their buffers.  Only while no
    // consumer takes from the ring.
    void Reset();

    // Producer: the image to fill next, or null once the run flag is clear.
    // Waits while the ring is full.
    cv::Mat* AcquireWriteSlot();
    // Producer: publishes the frame written into the acquired slot.
    void CommitWrite();

    // Consumer: the next frame, or null when the ring is empty and the run
    // flag is clear.  The image stays valid until the next call.
    cv::Mat* AcquireReadSlot();

    std::atomic<int32_t> readIndex{3};   // slot the consumer took last
    std::atomic<int32_t> writeIndex{0};  // slot the producer fills next
    std::atomic<bool>* runFlag = nullptr;  // outside run flag, not owned
    FrameSlot frameSlots[kSlots];  // ("slots" is taken by Qt)

private:
    bool Running() const { return runFlag && runFlag->load(std::memory_order_acquire); }
};
