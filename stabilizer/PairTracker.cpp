/*
 * Works out the motion of frame pairs on a pool of worker threads, or inside Submit when there are
 * none. Submit queues a pair index. A worker pops it, finds features in the slot of frame index-1,
 * follows them into frame index's slot with a borrowed set of flow buffers, and fits the
 * transform. It then sets that slot's done under the mutex. Take blocks until done equals the
 * index, then hands out the points and estimate.
 */
#include "stabilizer/PairTracker.h"

#include <algorithm>

#include "stabilizer/MotionEstimation.h"

PairTracker::PairTracker(int threads, int maxPoints, int slotCount, int flows, double widen)
    : maxPoints(maxPoints), widen(widen), entries(static_cast<size_t>(std::max(2, slotCount))),
      flowSets(static_cast<size_t>(std::max(1, flows)))
{
    for (FlowBuffers& set : flowSets)
        freeFlows.push_back(&set);
    for (int i = 0; i < threads; ++i)
        workers.emplace_back(&PairTracker::Work, this);
}

PairTracker::~PairTracker()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        // Unstarted pairs are dropped here. A worker finishes its current pair, then sees stopping
        // and returns.
        queue.clear();
    }
    queued.notify_all();
    for (std::thread& worker : workers)
        worker.join();
}

int PairTracker::DefaultThreads()
{
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::max(1, cores - 1);
}

int PairTracker::FlowsFor(int threads, cv::Size frame)
{
    // Both pyramids of a pair, the first with its derivatives: about seven
    // bytes a pixel.
    constexpr double kBudget = 96.0 * 1024 * 1024;
    const double pyramids = 7.0 * std::max(1, frame.width) * std::max(1, frame.height);
    const int affordable = static_cast<int>(kBudget / pyramids);
    // For example, 1920x1080 needs 14515200 bytes per pair, so 6 fit in 96 MiB; with 12 threads
    // this gives min(4, 6) = 4.
    return std::max(1, std::min(threads / 3, affordable));
}

void PairTracker::Estimate(int64_t index, std::vector<cv::Point2f>& followed, std::vector<unsigned char>& status)
{
    Slot& slot = entries[SlotOf(index)];
    const cv::Mat& prev = entries[SlotOf(index - 1)].grey;
    FindFeatures(prev, maxPoints, slot.points);
    struct Borrowed {
        PairTracker* owner;
        FlowBuffers* buffers;
        ~Borrowed() { owner->ReleaseFlow(buffers); }
    } flow{this, AcquireFlow()};
    TrackPoints(prev, slot.grey, slot.points, followed, status, *flow.buffers);
    if (!FitDisplayMotion(slot.points, followed, prev.rows, prev.cols, widen, slot.estimate))
        slot.estimate.release();
}

FlowBuffers* PairTracker::AcquireFlow()
{
    std::unique_lock<std::mutex> lock(mutex);
    flowFreed.wait(lock, [this] { return !freeFlows.empty(); });
    FlowBuffers* buffers = freeFlows.back();
    freeFlows.pop_back();
    return buffers;
}

void PairTracker::ReleaseFlow(FlowBuffers* buffers)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        freeFlows.push_back(buffers);
    }
    flowFreed.notify_one();
}

void PairTracker::Submit(int64_t index)
{
    if (workers.empty()) {
        Estimate(index, callerFollowed, callerStatus);
        entries[SlotOf(index)].done = index;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back(index);
    }
    queued.notify_one();
}

void PairTracker::Take(int64_t index, std::vector<cv::Point2f>& points, cv::Mat& estimate)
{
    Slot& slot = entries[SlotOf(index)];
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Testing for equality with index keeps an older pair that used the same slot from
        // satisfying the wait.
        finished.wait(lock, [&] { return slot.done == index; });
    }
    points.swap(slot.points);
    // The swap hands the caller's old vector to the slot; clearing it keeps its capacity for the
    // next pair.
    slot.points.clear();
    slot.estimate.copyTo(estimate);
}

void PairTracker::Work()
{
    std::vector<cv::Point2f> followed;
    std::vector<unsigned char> status;
    for (;;) {
        int64_t index;
        {
            std::unique_lock<std::mutex> lock(mutex);
            queued.wait(lock, [this] { return stopping || !queue.empty(); });
            if (stopping)
                return;
            index = queue.front();
            queue.pop_front();
        }
        try {
            Estimate(index, followed, status);
        } catch (...) {  // out of memory: the pair counts as one without a fit
            Slot& slot = entries[SlotOf(index)];
            slot.points.clear();
            slot.estimate.release();
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            // done is set only after the results are written, so Take never reads a half-filled
            // slot.
            entries[SlotOf(index)].done = index;
        }
        finished.notify_all();
    }
}
