#pragma once
// The stabilizer on which every worker job operates: the job's parameters and
// file paths, the source's size and rate, the stop word, which data are
// present, the tracked points of every frame.  PosRotStabilizer implements it
// for motion made of a shift and a rotation.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "project/ProjectSettings.h"
#include "stabilizer/SourceFit.h"

class NewFile;
struct HeldPair;

// What a matching file records of the data file written with it: that
// file's size and its XXH64 hash.  A crash between the renames of a data
// file and its matching file leaves one of them new beside the other old;
// the tie makes such a pair out of date (see CommitPairs).  A stabilizing
// matching file records the same of the tracking file its motion was
// computed from.
struct DataFileTie {
    int64_t bytes = -1;  // -1: not recorded (a matching file written before ties)
    uint64_t hash = 0;

    bool Known() const { return bytes >= 0; }
    bool operator==(const DataFileTie& o) const { return bytes == o.bytes && hash == o.hash; }
    bool operator!=(const DataFileTie& o) const { return !(*this == o); }
};

enum class DataPair { Tracking, Stabilizing };

// A pair's new data file and matching file, each written beside its target
// and closed (or never opened: then no part of the group).
struct PairFiles {
    DataPair pair;
    NewFile* data;
    NewFile* cfg;
};

// Commits the pairs' files as one group (CommitAll), then `last` (a project
// file that ties them together; may be null); the failing file as
// CommitAll gives it.  Each pair's data file goes before its matching file:
// a crash between leaves the old matching file beside the new data, which
// it refuses where it ties its data.  Where the new matching file records a
// tie that the one it replaces lacks (its data's, or the tracking data's
// of a stabilizing file; written before such records), that matching file
// goes before every data file of the group, and a crash leaves it beside
// the old data, which it refuses, also where the tracking data it records
// are in place and the old motion was made from others.
bool CommitPairs(const std::vector<PairFiles>& pairs, NewFile* last = nullptr, NewFile** failedFile = nullptr);

// Why the reader would refuse the data file of `pair` at `path` before it
// reads a byte of it, judged by its size: it is not the size that its
// matching file `cfgPath` ties ("out of date"), or, where that records no
// tie, not the size its own counts announce ("damaged: " and what); "" when
// the size is right or the file cannot be opened.
std::string DataFileSizeFault(DataPair pair, const std::string& path, const std::string& cfgPath);

class Stabilize {
public:
    Stabilize() = default;
    virtual ~Stabilize();
    Stabilize(const Stabilize&) = delete;
    Stabilize& operator=(const Stabilize&) = delete;

    // Sizes the per-frame motion to n entries and restarts writing at entry 0.
    virtual void ResizeMotion(size_t n) = 0;
    // Stabilizing file and its matching file: 0, 1 (cannot write), -1.
    virtual int WriteStabilizationFile() = 0;
    // 0, 1 (cannot open), 2 (out of date), -1 (malformed).
    virtual int ReadStabilizationFile() = 0;
    // Tracks prevPoints from prevGrey into nextGrey (into nextPoints), drops
    // the lost ones from both and appends the motion of the pair.
    virtual void EstimateFrameMotion(const cv::Mat& prevGrey, const cv::Mat& nextGrey,
                                     std::vector<cv::Point2f>& prevPoints, std::vector<cv::Point2f>& nextPoints) = 0;
    // Smooths the camera paths from the motion: 0, or 2 without motion.
    virtual int GenerateSmoothingPath() = 0;
    // Moves and turns one frame by its correction.
    virtual void WarpFrame(const cv::Mat& src, cv::Mat& dst, int frame) = 0;
    virtual void WarpFrameScaled(const cv::Mat& src, cv::Mat& dst, int frame, double scale) = 0;
    // The matrix WarpFrameScaled moves a frame of frameSize pixels by, into m;
    // false (m untouched) for a frame without a correction.
    virtual bool ScaledWarpMatrix(int frame, double scale, cv::Size frameSize, cv::Matx23d& m) const = 0;
    virtual int StabilizerKind() = 0;

    // Analysis job: tracks every frame of the source and writes the tracking
    // and stabilizing files.  0, 10 (stopped), or the failing step's code.
    int AnalyseVideo(const AnalysisParameters& params);
    // Recomputes the motion from the tracked points in memory (or takes it
    // from a current stabilizing file).  0, 2, 10, or the failing step's code.
    int StabilizeVideo(const AnalysisParameters& params);

    // Export job: every source frame warped by its correction, cropped, turned
    // and rescaled as set, into the export file.  0, 2 (no data), 10
    // (stopped), -1 (crop window outside the frame, or source and motion data
    // of different lengths), or the failing pipeline step's code.
    int ExportVideo(const ExportParameters& params);

    // Tracking file with its out-of-date check: 0, 1, 2 or -1.
    int ReadTrackingFile(const AnalysisParameters& params);
    // 0 matches, 1 cannot open, 2 out of date, -1 out of memory.  Takes the
    // stored width, height, fps and identity once the source matches: by its
    // identity where the file records one and the job's Source has one, else
    // by its path (a file whose identity or tie is damaged matches no
    // source); then the data must fit Source (SourceFit.h).  `tie` (may be
    // null) takes what the file records of its data file (not known for
    // files written before ties); the caller that reads the data file
    // compares it.  `madeFrom` (may be null) takes the tie of the tracking
    // file a stabilizing matching file records (not known for files written
    // before it was recorded).
    int CheckMatchingFile(const char* path, const void* payload, size_t length, DataFileTie* tie = nullptr,
                          DataFileTie* madeFrom = nullptr);
    // The payload of the stabilizing matching file: the stabilizer kind plus
    // 256, which marks shifts measured at the frame centre.  Files written
    // before hold the kind alone and the shifts of the top-left corner: they
    // read as out of date, and their motion is computed again.  Plus 512
    // for a source whose pixels are not square, whose motion is in display
    // units: its files written before, in stored pixels, read as out of
    // date too; those of square pixels are the same as before.
    int32_t StabilizingFileTag();
    // The motion computed again from the tracked points in memory (the
    // stabilize job's last steps), into the stabilizing file: 0, 2 (the file
    // cannot be written), 10 (stopped) or the source's failure.
    int RecomputeMotion();
    // The rate the camera paths are labelled with: the source's exact rate
    // (asked of the source once when only the data files were read) while
    // its whole part is Fps, else Fps.
    double PathRate();

    AnalysisParameters Analysis;
    ExportParameters Export;
    PathBuffers Paths;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Fps = 0;
    // The shape of the source's pixels, width over height (its sample aspect
    // ratio; 1 for square pixels): the motion in memory is measured and
    // taken out in the shape the picture is shown in, its horizontal shifts
    // in display units (a stored pixel is PixelAspect() of them wide).  Set
    // by the jobs that open the source; read by the preview's warp.
    double PixelAspect() const { return pixelAspect.load(std::memory_order_relaxed); }
    // num:den, or square pixels where it names no shape.
    void TakePixelAspect(int32_t num, int32_t den)
    {
        pixelAspect = num > 0 && den > 0 ? static_cast<double>(num) / den : 1.0;
    }
    // The exact frame rate of the source named by RateSource (0 unknown): the
    // plots label time with it, while the data files keep only Fps.
    double Rate = 0.0;
    std::string RateSource;
    // The identity of the clip the data in memory were made from: measured by
    // the analysis, else read from the matching files (not known for files
    // written before identities were recorded).
    ClipIdentity DataIdentity;
    // The source of the running job as the job measured it where it opened
    // it (nothing known before it did): what the data must fit.
    SourceFacts Source;
    std::atomic<int32_t> WorkState{2};  // 2 idle, 0 running, 1 stop requested (written by the GUI thread)
    // A frame job's start: idle becomes running, but a run already marked
    // (Generate All between its steps) and a stop asked for since are kept.
    void BeginFrameJob()
    {
        int32_t idle = 2;
        WorkState.compare_exchange_strong(idle, 0);
    }
    bool MotionPresent = false;
    bool PathGenerated = false;
    bool TrackingLoaded = false;  // set by an analysis or a read; cleared only by DropData
    // The tie of the tracking file the tracked points in memory were written
    // to or read from (hashed as read where its matching file records none);
    // the stabilizing matching file records it.  Not known without them.
    DataFileTie TrackingTie;
    // Per frame k: the points of frame k-1 that were tracked into frame k; frame 0's stays empty.
    std::vector<std::vector<cv::Point2f>> TrackedPoints;
    // The source the data in memory (tracked points, motion, and the camera
    // paths smoothed from them) belong to: the source of the last job.
    std::string DataSource;

    // Tracked points or motion are in memory.
    bool HoldsData() const { return TrackingLoaded || MotionPresent; }
    // The data in memory were made from or read for source.
    bool HoldsDataFor(const char* source) const { return HoldsData() && DataSource == source; }
    // Forgets the tracked points and the motion; the data files stay.
    void DropData();

protected:
    // The tracking matching file and the tracking file: 0 or 1.
    int WriteTrackingFiles();
    // The analysis's tracking pair, then its stabilizing pair: 0 or the
    // first failing writer's result.  Where the stabilizing matching file in
    // place records less than the new one will, both as one group.
    int WriteAnalysisFiles();
    // The tracking pair WriteTrackingFiles writes but leaves for the
    // stabilizing pair's writer to commit with its own (null: each commits
    // its own pair).
    HeldPair* heldTracking = nullptr;
    // Appends the motion of a pair of frames of rows x cols pixels from the
    // transform fitted to its tracked points (empty when none could be
    // fitted).  The analysis fits pairs on several threads and records them
    // here in frame order.
    virtual void RecordFrameMotion(const cv::Mat& estimate, int rows, int cols) = 0;

private:
    std::atomic<double> pixelAspect{1.0};
};
