#pragma once
// The one object through which the system reads a source video (reader
// thread into the source ring) and writes an export (export ring into the
// encoder thread, an IVF file, then a Matroska file made by mkvmerge).
#include <atomic>
#include <cstdint>
#include <functional>
#include <opencv2/core.hpp>
#include <string>

#include "files/NewFile.h"
#include "video/FrameInfo.h"
#include "video/FrameRing.h"
#include "video/VideoIn.h"
#include "video/WebMExport.h"

class VideoPipeline {
public:
    VideoPipeline();
    ~VideoPipeline();
    VideoPipeline(const VideoPipeline&) = delete;
    VideoPipeline& operator=(const VideoPipeline&) = delete;

    // Opens the source and starts the reader thread at frame 0; 0 or -1.
    int OpenSource(const char* path);
    // 0: `frame` holds the next source frame; 1: end of stream.  The buffer
    // that `frame` held before is given back to the reader to be refilled
    // unless another cv::Mat still shares it: a picture stays untouched only
    // while the caller keeps a copy of the cv::Mat (clone it to keep it past
    // the next read otherwise).
    int ReadFrame(cv::Mat& frame);
    // Opens the source from its first frame and arms an export into the IVF
    // file exportPath; 0 or -1.  An export whose IVF or Matroska file would
    // be the source file is refused (-1, logged), and so is one whose
    // Matroska file cannot be written (a folder, no regular file, a loop of
    // links, a name too long, a read-only file, a folder that takes no
    // file): nothing is encoded then.
    int StartExport(const char* sourcePath, const char* exportPath);
    // 0 queued for encoding; 2 not taken, the export is over; -1 the encoder
    // could not be set up (the pipeline is finished then).
    int WriteFrame(const cv::Mat& frame);
    // Stops the reader and closes the source; after an export also drains
    // the encoder, closes the IVF file and makes the Matroska file.  Both are
    // written under names of their own and renamed into place when complete.
    // 0 done (or no export); -1 the export failed, its partial files are
    // removed and one line in the log says why.  When the encoded video is
    // complete but no whole Matroska file takes the export's place (mkvmerge
    // fails, or what it made does not hold every frame, or it cannot be
    // renamed into place), the IVF file is kept under KeptIvfName if no file
    // has it, or beside it, and a line after the first tells the cause
    // where one is known (mkvmerge's first error line, the rename's error);
    // 10 abandoned, or stopped by `cancel`.  A replaced Matroska file's
    // permission bits stay.
    int Finish();
    // Stops as Finish does, but throws the export away: nothing of it is
    // left and an earlier export under its names stays as it was.  10, 0
    // (no export), or -1 when the encoder had failed (reported as by Finish).
    int Abandon();

    FrameRing* sourceRing;  // owned; run flag: reader.running
    FrameRing* exportRing;  // owned; run flag: exportRunning
    VideoIn reader;
    WebMExport encoder;
    const char* exportPath = nullptr;  // IVF file of the current export (a copy is kept; see IvfName)
    int32_t codecIndex = 0;            // row of ExportCodecs; 1 ("vp8") once an export starts
    int32_t state = 0;                 // 0 reading, 1 export armed, 3 encoding
    bool active = false;               // a source is open and not finished
    std::atomic<bool> exportRunning{false};
    FrameInfo info;
    // A job's stop request, polled while Finish waits for mkvmerge: true
    // ends mkvmerge and throws the export away (Finish gives 10).  May be
    // empty.
    std::function<bool()> cancel;

private:
    int OpenAndStart(const char* path);
    int FinishExport();

    std::string exportPathCopy;
    std::string matroskaPath;  // the Matroska file the export ends in
    NewFile ivfFile;           // the IVF file being written, beside the export
    bool discard = false;      // the next Finish throws the export away
    SwsContext* exportConverter = nullptr;  // BGR to the encoder's YUV, on the writer's thread
};

// The Matroska file made from an export: the IVF path with its extension
// replaced by ".mkv" (appended when it has none).
std::string MatroskaName(const std::string& exportPath);

// The IVF file written for an export path: the path itself, unless it already
// is its own Matroska name ("clip.mkv"), which gets "clip.mkv.ivf".
std::string IvfName(const std::string& exportPath);

// The name the encoded video is kept under when no Matroska file takes its
// place: the IVF name ending in ".ivf" ("out.webm" gives "out.ivf"), so that
// its name tells what it holds.
std::string KeptIvfName(const std::string& exportPath);

// The frames that the video stream of the Matroska file at `path` holds,
// counted by its packets as libavformat reads them (nothing is decoded); -1
// when it cannot be read as Matroska or holds no video stream.
int64_t MatroskaVideoFrames(const std::string& path);
