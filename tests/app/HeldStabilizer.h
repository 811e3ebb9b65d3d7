#pragma once
// A stabilizer that holds its job at one chosen point until the test lets it
// go, so that an Abort or the window's close lands in a known step of a job;
// from there on it works as the window's own stabilizer.
#include <atomic>
#include <ostream>

#include "stabilizer/OpCVThread.h"
#include "stabilizer/PosRotStabilizer.h"
#include "stabilizer/WorkerHolder.h"
#include "tests/support/Waits.h"

namespace windowtest {

enum class Hold {
    Analysing,        // in the analysis' frame loop (at its fifth frame pair)
    AnalysisWritten,  // the analysis has written its files and not yet returned
    Smoothed,         // the smoothing has computed the camera paths and not yet returned
    Exporting,        // in the export's frame loop (at its sixth frame)
    Reading,          // between the tracking and the stabilizing file of a reading job
};

inline void PrintTo(Hold h, std::ostream* os)
{
    static const char* const names[] = {"analysing", "analysis_written", "smoothed", "exporting", "reading"};
    *os << names[static_cast<int>(h)];
}

class HeldStabilizer : public PosRotStabilizer {
public:
    explicit HeldStabilizer(Hold at) : at(at) {}

    // Puts a stabilizer held at `at` into the worker holder, in place of the
    // one the window made (which the holder deletes).
    static HeldStabilizer* PutInPlace(Hold at)
    {
        auto* held = new HeldStabilizer(at);
        delete WorkerHolder.stabilizer;
        WorkerHolder.stabilizer = held;
        WorkerHolder.thread->stabilizer = held;
        return held;
    }

    // Whether the job has come to the point and waits there.
    bool Reached() const { return reached; }
    // Lets the job go on (also one that has not come to the point yet).
    void Release() { released = true; }

    int WriteStabilizationFile() override
    {
        const int written = PosRotStabilizer::WriteStabilizationFile();
        HoldHere(Hold::AnalysisWritten);
        return written;
    }
    int ReadStabilizationFile() override
    {
        HoldHere(Hold::Reading);
        return PosRotStabilizer::ReadStabilizationFile();
    }
    int GenerateSmoothingPath() override
    {
        const int smoothed = PosRotStabilizer::GenerateSmoothingPath();
        HoldHere(Hold::Smoothed);
        return smoothed;
    }
    void WarpFrame(const cv::Mat& src, cv::Mat& dst, int frame) override
    {
        if (frame == 5)
            HoldHere(Hold::Exporting);
        PosRotStabilizer::WarpFrame(src, dst, frame);
    }

protected:
    void RecordFrameMotion(const cv::Mat& estimate, int rows, int cols) override
    {
        if (++recorded == 5)
            HoldHere(Hold::Analysing);
        PosRotStabilizer::RecordFrameMotion(estimate, rows, cols);
    }

private:
    // Holds once, at the chosen point, until released; a test that never
    // releases it fails by its own wait, and the job goes on after a whole
    // job's time.
    void HoldHere(Hold here)
    {
        if (here != at || reached)
            return;
        reached = true;
        waits::Until([this] { return released.load(); }, waits::kJobMs);
    }

    const Hold at;
    int recorded = 0;
    std::atomic<bool> reached{false};
    std::atomic<bool> released{false};
};

}  // namespace windowtest
