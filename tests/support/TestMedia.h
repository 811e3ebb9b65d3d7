#pragma once
// Test videos made on demand with the ffmpeg command-line tool from frames
// drawn here.  Every frame carries its own number in large blocks (readable
// after lossy coding) over a textured background with corners to track.
// Clips are cached in the build tree and shared between test processes.
#include <functional>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace testmedia {

enum class Container { Mp4H264, WebmVp9, MkvH264, AviMjpeg };

struct ClipSpec {
    Container container = Container::Mp4H264;
    int width = 320;
    int height = 180;
    int frames = 30;
    int fpsNum = 25;
    int fpsDen = 1;
    bool audioFirst = false;       // an audio stream placed before the video stream
    bool twoVideoStreams = false;  // a second, half-size video stream after the first
    bool variableRate = false;     // uneven spacing: every 5th frame is followed by a gap of one interval
    bool shake = false;            // camera moved by ShakePose() per frame
    bool zoomJitter = false;       // a shaking camera that also zooms in and out by up to 0.6 % (a breathing hand)
    int objectSpeed = 0;           // > 0: a textured block moves right by this many pixels per frame over the scene
    bool flatBlack = false;        // all-black frames: nothing to track, no number
    std::string tag;               // extra name part, to keep otherwise equal clips apart

    std::string FileName() const;  // cache name, with the container's extension
};

// Path of the clip, made on first use; empty (and a message on stderr) on failure.
std::string MakeClip(const ClipSpec& clipSpec);

// Path of the file `name` in MediaDir(), made on first use by any test
// process: under a lock the others wait on, `write` fills the path it is
// given, which names a file without a name in the folder, and the file takes
// its name only once write returned true.  An interrupted or failed making
// leaves nothing behind.  A program writing to the path must be told the
// format (ffmpeg: -f), as the path has no extension.  Empty on failure.
std::string MakeMediaFile(const std::string& name, const std::function<bool(const std::string& into)>& write);

// Folder of the cached clips (created on demand); also a good place for test outputs.
std::string MediaDir();

// From now on, making media, a folder or running a program ends the process
// with a message: a test program that only lists its tests does no work
// (set by the test entry point for CTest's check of the listing).
void RefuseWork();

// A fresh, empty folder under MediaDir() for one test's outputs.
std::string ScratchDir(const std::string& name);

// The BGR frame that MakeClip feeds to the encoder for frame `index`.
cv::Mat DrawFrame(const ClipSpec& clipSpec, int index);

// The frame number drawn into a decoded BGR frame, or -1 when it cannot be read.
int ReadFrameNumber(const cv::Mat& bgr);

// Camera pose of frame `index` of a shaking clip: a point p of the still
// scene appears at scale R(angle) (p - c) + c + (x, y), c the frame centre
// (width / 2, height / 2).  The scale is 1 without zoom jitter.
struct CameraPose {
    double x, y, angle, scale;
};
CameraPose ShakePose(const ClipSpec& clipSpec, int index);

// The similarity transform (2x3, CV_64F) that carries frame index-1 onto
// frame index of a shaking clip, in the form [s cos, -s sin, dx; s sin, s cos, dy].
cv::Mat ExpectedMotion(const ClipSpec& clipSpec, int index);

// Where a transform such as ExpectedMotion carries the point p.
cv::Point2d Carry(const cv::Mat& transform, cv::Point2d p);

// Presentation times, in seconds, of the frames of a clip.
std::vector<double> FrameTimes(const ClipSpec& clipSpec);

// The jitter of a video shown at width x height (scaled to it as a player
// shows pixels that are not square): how far its frame-to-frame motion
// strays from the same motion averaged over the 15 frames about it, on
// average, as the shift of the frame centre in pixels and the turn in
// degrees.  The motion is fitted to corners of the inner part by OpenCV's
// own tracking and similarity fit (not the product's).  Both -1 when the
// video cannot be read.
struct Jitter {
    double shift = -1.0;
    double degrees = -1.0;
};
Jitter MeasureJitter(const std::string& path, int width, int height);

// Runs a program without a shell; returns its exit code (-1 when it could not
// run) and its standard output in *out when given.
int RunProgram(const std::vector<std::string>& argv, std::string* out = nullptr);

// A copy of `source` named `name` in MediaDir(), made on first use, as a
// card error or a bad download leaves it: in each of the given packets of its
// first video stream (counted from 0 in file order, found with ffprobe),
// `count` bytes from `offset` zeroed (to the packet's end when count is
// negative).  Empty on failure, or when a packet is missing or too short.
std::string DamagedCopy(const std::string& source, const std::string& name, const std::vector<int>& packets,
                        int offset, int count);

// ffprobe of the first video stream: a value such as "nb_read_frames",
// "r_frame_rate", "avg_frame_rate"; format duration with "duration".
std::string Probe(const std::string& path, const std::string& entry);

}  // namespace testmedia

namespace testmedia {

// Film on a DVD as 2:3 pull-down flags ("soft telecine"): the clip's
// pictures coded as MPEG-2 at 24000/1001 pictures a second (with B-frames),
// in a stream that states 30000/1001 interlaced frames and flags every other
// picture to repeat its first field, so that four pictures fill five frame
// times.  Muxed by ffmpeg in the given format ("vob", "mpegts"), cached as
// `name`; the clip's own rate and container are not used.  Empty on failure.
std::string SoftTelecine(const ClipSpec& clipSpec, const std::string& name, const std::string& format);

// The frame numbers drawn in the pictures ffmpeg decodes from the clip's
// video stream (not a cover picture; the `stream`-th from 0 where there are
// several), each picture once, in the order ffmpeg gives them out, and
// their size in *size when given; empty on failure.
std::vector<int> DecodedNumbers(const std::string& path, int stream = 0, cv::Size* size = nullptr);

}  // namespace testmedia
