#pragma once
// Frame source of the preview player: reads the project's source through a
// pipeline of its own, hands out one frame per tick of a playback timer,
// jumps to a frame on request and reports where it stands.  A thread object
// whose thread is never started: everything runs on the GUI thread, beside
// the pipeline's reader thread.
#include <QThread>
#include <QTimer>
#include <opencv2/core.hpp>

#include "stabilizer/SourceFit.h"
#include "video/FrameIndex.h"
#include "video/VideoPipeline.h"

class PlayerCapture : public QThread {
    Q_OBJECT
public:
    explicit PlayerCapture(QObject* parent = nullptr);
    ~PlayerCapture() override;

    // Exact frame rate of the open source's video stream (the rate the reader
    // delivers at); 0 while no source is open.
    double FrameRate() const;
    bool Playing() const { return timer.isActive(); }

    cv::Mat frame;              // the frame read last
    VideoPipeline pipeline;
    QTimer timer;               // playback clock; timeout() runs Timeout()
    int current = 0;            // the frame now current (after a Goto while playing: the one the next tick reads)
    int count = 0;              // frames of the source's video stream
    double interval = 1000.0 / 30.0;  // milliseconds per frame at the playback rate
    double time = 0.0;          // play time of the current frame, ms
    double lastPositionTime = 0.0;
    // Size and truncated rate of the open source, as an analysis stores them
    // (nothing known while none is open), and its identity.
    SourceFacts source;
    // The open source's facts, its identity read again only when another
    // file has been put under its name since it was read (never per frame).
    const SourceFacts& Facts();

signals:
    void Ended();
    void frameReady(cv::Mat frame, int index);
    void Position(int FrameNr);

public slots:
    // Opens the source and holds its frame 0 (nothing held when it fails;
    // the first frame is not emitted); returns the frame count, or 0
    // when the source could not be opened.  A source that is no regular file
    // (a pipe may wait for a writer for ever) is not opened: it is logged.
    int Open(const char* filename);
    void Redraw();
    void Pause();
    void Continue();
    void Stop();
    void Goto(int FrameNr);
    void SetIntervall(int FPS);
    void Timeout();

private:
    bool Read(int index);
    void Report();

    std::string sourcePath;                  // the open source
    FrameIndex::FileIdentity identityOf;     // the file source.identity was read from
    int frameIndex = 0;         // number of the frame held in `frame`
    int nextIndex = 0;          // number of the frame the next read hands out
    bool readThisRun = false;   // the reader delivered a frame since it was last (re)started
};
