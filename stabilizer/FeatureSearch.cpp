/*
 * Runs feature searches for numbered frames on worker threads. Submit queues an index, a worker
 * pops it, searches that slot's grey image outside the lock and records the index in the slot's
 * done under the mutex, and Take waits for exactly that index before swapping the points out. The
 * destructor sets stopping, drops the queue and joins every worker.
 */
#include "stabilizer/FeatureSearch.h"

#include <algorithm>

#include "stabilizer/MotionEstimation.h"

FeatureSearch::FeatureSearch(int threads, int maxPoints, int slotCount)
    : maxPoints(maxPoints), entries(static_cast<size_t>(std::max(2, slotCount)))
{
    for (int i = 0; i < threads; ++i)
        workers.emplace_back(&FeatureSearch::Work, this);
}

FeatureSearch::~FeatureSearch()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        queue.clear();
    }
    queued.notify_all();
    for (std::thread& worker : workers)
        worker.join();
}

int FeatureSearch::DefaultThreads()
{
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    // Eight cores give 7; an unknown count (0) gives 1.
    return std::max(1, cores - 1);
}

void FeatureSearch::Submit(int64_t index)
{
    Slot& slot = entries[SlotOf(index)];
    if (workers.empty()) {
        FindFeatures(slot.grey, maxPoints, slot.points);
        // No worker exists here, so done is set without the lock.
        slot.done = index;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back(index);
    }
    queued.notify_one();
}

void FeatureSearch::Take(int64_t index, std::vector<cv::Point2f>& points)
{
    Slot& slot = entries[SlotOf(index)];
    {
        std::unique_lock<std::mutex> lock(mutex);
        finished.wait(lock, [&] { return slot.done == index; });
    }
    // The swap leaves the caller's previous points in the slot, which clear then empties.
    points.swap(slot.points);
    slot.points.clear();
}

void FeatureSearch::Work()
{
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
        Slot& slot = entries[SlotOf(index)];
        // Searched outside the lock so workers run in parallel.
        FindFeatures(slot.grey, maxPoints, slot.points);
        {
            std::lock_guard<std::mutex> lock(mutex);
            slot.done = index;
        }
        finished.notify_all();
    }
}
