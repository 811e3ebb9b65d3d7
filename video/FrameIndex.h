#pragma once
// Frame numbers of a source and the key frames a jump can start at.
//
// The reader delivers output slot k as the picture on screen at time
// origin + k / rate.  Where time stamps do not tell which frame a picture
// is (a variable-rate stream read one picture per frame, a format whose
// time stamps may restart such as MPEG-TS, a stream whose time stamps were
// seen to jump), frames are numbered by counting them from the start, and
// a jump starts counting at a key frame whose number a count from the start
// gave it.  Counting runs over pictures in display order and comes out the
// same whether the pictures are decoded (the reader's runs) or only their
// packets are read (a scan ahead of a jump, far cheaper than decoding).
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <vector>

#include "files/FileTargets.h"
#include "video/DecodeOrder.h"

extern "C" {
#include <libavformat/avformat.h>
}

// Frames by which a count may differ from a length the source states
// without the source being wrong: a second's worth, or 2 % of a long one.
int64_t LengthMargin(AVRational rate, int64_t frames);

class FrameIndex {
public:
    // What numbering depends on, fixed when the source is opened.
    struct Timing {
        AVRational rate{25, 1};  // delivered frame rate
        AVRational timeBase{1, 25};
        int64_t origin = 0;       // time stamp of output slot 0
        bool everyFrame = false;  // variable rate: one output slot per decoded frame
        bool restarts = false;    // the format may restart its time stamps
        // The slots the stream's stated length covers, and a margin: up to
        // there a forward jump in the time stamps is a pause (the picture
        // before stays on screen), beyond it damage.  0: no length stated.
        int64_t pauseLimit = 0;
        // The slot of a time stamp, before any shift.
        int64_t SlotOf(int64_t pts) const;
    };

    // A key frame with the number and slot shift a count from the start
    // gives it.
    struct KeyFrame {
        int64_t pts;
        int64_t pos;    // byte position of its packet, -1 if unknown
        int64_t slot;
        int64_t shift;  // slots added to its time stamp's own slot
    };

    // A picture as a count numbers it.
    struct Picture {
        enum Seen { Numbered, Passed, Missed } seen = Numbered;
        int64_t pts = AV_NOPTS_VALUE;  // its own time stamp
        int64_t slot = 0;
        int64_t shift = 0;  // the count's shift at this picture
        bool first = false;  // the first the count numbered
        bool timed = false;  // its slot is its time stamp's (shifted), not counted on
        bool jumped = false;  // the time stamps jumped here
    };

    // One pass that numbers pictures in display order, from the start of
    // the file or from a key frame of the index.
    class Count {
    public:
        explicit Count(const Timing& timing) : timing(&timing) {}
        void FromStart();
        // Pictures before the key frame are passed over; one past it, a
        // picture without a time stamp, or too many before it (where
        // time stamps may restart) mean the key frame was missed.
        void FromKeyFrame(const KeyFrame& key);
        Picture Next(int64_t pts, int64_t duration);
        bool Started() const { return started; }
        int64_t LastSlot() const { return lastSlot; }
        int64_t LastEnd() const { return lastEnd; }

    private:
        bool Discontinuity(int64_t slot) const;

        const Timing* timing;
        bool started = false;
        int64_t lastSlot = 0;
        int64_t lastEnd = 0;  // first slot after the last picture's duration
        int64_t lastPts = AV_NOPTS_VALUE;
        int64_t shift = 0;    // slots added to the time stamps' own after jumps in them
        bool awaiting = false;  // the key frame it starts at has not shown yet
        KeyFrame key{};
        int leading = 0;        // pictures seen before it
    };

    // The file the index describes, so that a file put under the same name
    // is never jumped in with another file's index (a FIFO is never the same).
    using FileIdentity = ::FileIdentity;

    FrameIndex();

    // At every open: what was learnt is kept when the file is the one it was
    // learnt of, else forgotten.
    void Use(const FileIdentity& file, const Timing& timing);
    const Timing& timing() const { return currentTiming; }

    // Frames are numbered by counting rather than by their time stamps.
    bool Counted() const { return currentTiming.everyFrame || currentTiming.restarts || jumped; }
    // Key frames are kept: where numbers come from counting by the
    // stream's nature.
    bool KeepsKeyFrames() const { return currentTiming.everyFrame || currentTiming.restarts; }
    // A count from the start has numbered the frame, or reached the end
    // before it.
    bool Knows(int64_t frame) const { return frame <= counted || ended; }
    // The last key frame known at or before the frame; null for none.
    const KeyFrame* Before(int64_t frame) const;
    const KeyFrame* Last() const { return keyFrames.empty() ? nullptr : &keyFrames.back(); }
    // A picture numbered by a count from the start (or from a key frame of
    // the index), with its key-frame flag and its packet's position.
    void Note(const Picture& picture, bool keyFrame, int64_t pos);
    // A count from the start reached the end of the file.
    void NoteEnd() { ended = true; }
    // A pass crossed a jump in the time stamps.
    void NoteJump() { jumped = true; }

    // Moves the input to the key frame: by its packet's position where time
    // stamps may restart (they do not tell the place there), else by its
    // time stamp.
    void SeekTo(AVFormatContext* input, int stream, const KeyFrame& key) const;
    // Moves the input back to its first frame.
    void SeekToStart(AVFormatContext* input, int stream) const;

    // Counts pictures by their packets alone, in display order, into the
    // index, until the count passes `target` or the input ends.
    class Scan {
    public:
        // `reordered`: the stream's parameters where its pictures are stamped
        // in decoding order (DecodeOrder), else null.
        Scan(FrameIndex& index, int stream, int64_t target, const AVCodecParameters* reordered = nullptr);
        // Starts at the last key frame of the index, or at the start.
        void Start(AVFormatContext* input, bool atStart);
        // A packet read; false once the count has reached the target or
        // missed its key frame.
        bool Add(const AVPacket& packet);
        // The input ended: the pictures still held are counted.
        void End();
        bool Missed() const { return missed; }

    private:
        struct Held {
            int64_t pts;
            int64_t duration;
            int64_t pos;
            bool key;
        };
        bool Flush(size_t keep);
        // Moves the key frame held back past the pictures counted as shown
        // before it.
        void PlaceKeyFrame();

        // Packets come in decoding order; display order is found by holding
        // this many, more than any decoder reorders, and by letting all go
        // where the decoding time stamps go back (another recording).
        static constexpr size_t kReorder = 16;
        FrameIndex& index;
        Count count;
        int stream;
        int64_t target;
        std::array<Held, kReorder + 1> held{};
        size_t holding = 0;
        int64_t lastDts = AV_NOPTS_VALUE;
        bool done = false;
        bool missed = false;
        // Where pictures are stamped in decoding order, the n-th picture shown
        // takes the n-th packet's stamp: a key frame with pictures shown
        // before it that follow it (an open group of pictures) is shown, and
        // stamped, that many places later than its packet stands.
        const bool reordered;
        LeadingPictures leading;
        int64_t keyStamp = AV_NOPTS_VALUE;  // the key frame whose leading pictures are counted
        size_t afterKey = 0;                // packets read after it
    };

private:
    FileIdentity file;
    Timing currentTiming;
    std::vector<KeyFrame> keyFrames;  // by slot
    int64_t counted = -1;             // last frame a count from the start numbered
    bool ended = false;               // a count from the start reached the end
    bool jumped = false;              // a count crossed a jump in the time stamps
};
