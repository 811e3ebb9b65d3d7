#pragma once
// How a source's frames are timed: its rate, its length and whether its
// pictures are stamped in decoding order, chosen in one place from what
// FFmpeg states of the video stream and what the time stamps of its first
// packets show.
#include <cstdint>
#include <functional>

#include "video/FrameIndex.h"

extern "C" {
#include <libavformat/avformat.h>
}

// What the time stamps of the first video packets show, as the reader reads
// them.
struct StampSurvey {
    double typical = 0.0;        // median step between them in display order, in seconds; 0 when not known
    double mean = 0.0;           // their mean step (a line fitted to them), in seconds; 0 when not known
    bool even = false;           // every step within half the mean of it: no gap, no two pictures in one step
    bool varies = false;         // steps that differ by more than a tick
    bool decodingTimes = false;  // every packet's presentation time is its decoding time
    bool unstamped = false;      // some packets carry no presentation time
    // Why the look failed (FFmpeg's code: no descriptor left, a read error,
    // a cancel), 0 when it was made.  A failed look tells nothing: the rest
    // is as where nothing was looked at.
    int error = 0;
};

// What FFmpeg states of the video stream once the reader has opened it.
struct StatedTiming {
    AVRational guessed{0, 1};   // av_guess_frame_rate's
    AVRational average{0, 1};   // avg_frame_rate
    AVRational real{0, 1};      // r_frame_rate: the lowest rate its stamps fit, or its clock's
    AVRational timeBase{1, 25};
    int64_t frames = 0;                     // nb_frames, 0 when not stated
    int64_t hidden = 0;                     // packets an edit list hides: counted in nb_frames, never shown
    int64_t duration = AV_NOPTS_VALUE;      // the stream's, in its time base
    int64_t fileDuration = AV_NOPTS_VALUE;  // the file's, in AV_TIME_BASE units
    int64_t startTime = AV_NOPTS_VALUE;
    // Where nothing states a length: the video's latest stamp at the file's
    // end (LastVideoStamp), in its time base; AV_NOPTS_VALUE when not found.
    int64_t lastStamp = AV_NOPTS_VALUE;
    bool onlyStream = false;  // nothing else (audio) is in the file
    bool restarts = false;    // the format may restart its time stamps (MPEG-TS)
    bool avi = false;         // an AVI: its index keeps no presentation times
    int reorder = 0;          // pictures the codec may give out later than their packets come
    // An AVI's index: its entries, and the ticks every one lies after the one
    // before (0 when they do not all lie equally far apart).
    int indexEntries = 0;
    int64_t indexStep = 0;

    static StatedTiming Of(const AVFormatContext* input, const AVStream* stream);
};

// The timing chosen for a source.
struct ClipTiming {
    FrameIndex::Timing timing;
    int64_t declaredFrames = 0;  // the pictures the container counts, 0 when it counts none
    int64_t statedFrames = 0;    // the length the source states, in frames; 0 when it states none
    int64_t durationFrames = 0;  // its duration in frames, 0 when not known
    bool inDecodeOrder = false;  // pictures are stamped by their place in the decoder's output
};

// The survey of up to `packets` first video packets; asked only where the
// stated values do not settle the choice.
using StampLook = std::function<StampSurvey(int packets)>;

ClipTiming ChooseTiming(const StatedTiming& stated, const StampLook& look);

// Reads up to `limit` packets of the file's stream `stream` through an input
// of its own, opened as the reader opens its own (with stream information,
// without which a Matroska packet's decoding time is not known), so the
// reader's input is not moved.  Damage the demuxer cannot read past ends
// the look as the end of the file does; a source that fails does not.
StampSurvey SurveyStamps(const char* path, int stream, AVRational timeBase, int reorder, AVIOInterruptCB interrupt,
                         int limit);
