#pragma once
// Searches grey frames for features on a few threads while the analysis goes
// on decoding and tracking.  Frames are numbered; frame i lives in slot
// i % slotCount, which the caller fills before Submit(i) and does not refill
// before it has taken frame i's features and is done with its image.  The
// features of a frame depend on that frame alone, so the results are those
// of a search on the caller's thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <opencv2/core.hpp>
#include <thread>
#include <vector>

class FeatureSearch {
public:
    // threads 0: every search runs inside Submit on the caller's thread.
    FeatureSearch(int threads, int maxPoints, int slotCount);
    ~FeatureSearch();  // drops queued searches, waits for running ones
    FeatureSearch(const FeatureSearch&) = delete;
    FeatureSearch& operator=(const FeatureSearch&) = delete;

    // The grey image of frame index, to be filled by the caller.
    cv::Mat& Frame(int64_t index) { return entries[SlotOf(index)].grey; }
    // Queues the search of frame index.
    void Submit(int64_t index);
    // Waits for frame index's features and moves them into points.
    void Take(int64_t index, std::vector<cv::Point2f>& points);

    int Slots() const { return static_cast<int>(entries.size()); }

    // Threads worth using beside the decoder and the tracking thread.
    static int DefaultThreads();

private:
    struct Slot {
        cv::Mat grey;
        std::vector<cv::Point2f> points;
        int64_t done = -1;  // the frame whose features are in points
    };
    size_t SlotOf(int64_t index) const { return static_cast<size_t>(index % static_cast<int64_t>(entries.size())); }
    void Work();

    const int maxPoints;
    std::vector<Slot> entries;
    std::vector<std::thread> workers;
    std::mutex mutex;  // guards queue, stopping and every slot's done
    std::condition_variable queued;
    std::condition_variable finished;
    std::deque<int64_t> queue;
    bool stopping = false;
};
