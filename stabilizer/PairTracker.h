#pragma once
// Estimates the motion of several frame pairs at once on a few threads while
// the analysis goes on decoding.  For pair k (frames k-1 and k) a thread
// finds the features of frame k-1, follows them into frame k and fits the
// rigid transform; the results come back in frame order.  Each pair depends
// on its two frames alone, so the results are those of one thread.
//
// Frame i lives in slot i % slotCount, which the caller fills before
// Submit(i) and does not refill before pair i + 1 has been taken.
//
// Memory: the frames in flight are the slots; each thread's feature search
// works in bands; and the optical flow, whose image pyramids take several
// times a frame, runs on a few pairs at once (FlowsFor), in pyramid buffers
// that are kept for the tracker's life.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <opencv2/core.hpp>
#include <thread>
#include <vector>

#include "stabilizer/MotionEstimation.h"

class PairTracker {
public:
    // threads 0: every pair is worked out inside Submit on the caller's
    // thread.  flows: how many pairs may be in the optical flow at once.
    // widen: the pixels' width over their height; the transforms are fitted
    // in the shape the picture is shown in (FitDisplayMotion).
    PairTracker(int threads, int maxPoints, int slotCount, int flows = 1, double widen = 1.0);
    ~PairTracker();  // drops queued pairs, waits for running ones
    PairTracker(const PairTracker&) = delete;
    PairTracker& operator=(const PairTracker&) = delete;

    // The grey image of frame index, to be filled by the caller.
    cv::Mat& Frame(int64_t index) { return entries[SlotOf(index)].grey; }
    // Queues pair index (frames index-1 and index), index >= 1.
    void Submit(int64_t index);
    // Waits for pair index: the points of frame index-1 that were followed
    // into frame index go into points, the fitted transform into estimate
    // (empty when none could be fitted).
    void Take(int64_t index, std::vector<cv::Point2f>& points, cv::Mat& estimate);

    // Threads worth using beside the decoder and the caller.
    static int DefaultThreads();
    // Pairs worth letting into the optical flow at once for frames of the
    // given size: a third of the threads (the flow is about a fifth of a
    // pair's work), fewer where their pyramids would pass a memory budget.
    static int FlowsFor(int threads, cv::Size frame);

private:
    struct Slot {
        cv::Mat grey;                     // frame i
        std::vector<cv::Point2f> points;  // pair i: the followed points of frame i-1
        cv::Mat estimate;                 // pair i: the fitted transform
        int64_t done = -1;                // the pair whose results are here
    };
    size_t SlotOf(int64_t index) const { return static_cast<size_t>(index % static_cast<int64_t>(entries.size())); }
    void Work();
    void Estimate(int64_t index, std::vector<cv::Point2f>& followed, std::vector<unsigned char>& status);
    // A set of flow buffers to use alone, waiting while all are in use.
    FlowBuffers* AcquireFlow();
    void ReleaseFlow(FlowBuffers* buffers);

    const int maxPoints;
    const double widen;
    std::vector<Slot> entries;
    std::vector<std::thread> workers;
    std::mutex mutex;  // guards queue, stopping and every slot's done
    std::condition_variable queued;
    std::condition_variable finished;
    std::deque<int64_t> queue;
    bool stopping = false;
    std::vector<cv::Point2f> callerFollowed;  // scratch of the one-thread mode
    std::vector<unsigned char> callerStatus;
    std::vector<FlowBuffers> flowSets;
    std::vector<FlowBuffers*> freeFlows;  // guarded by mutex
    std::condition_variable flowFreed;
};
