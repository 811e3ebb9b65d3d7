/*
 * Builds and inspects synthetic test video. Frames are drawn from a seeded still scene with the
 * frame's index written in black and white cells, optionally shaken, zoomed or crossed by a moving
 * block. They are piped raw into ffmpeg to make clips, and numbers, motion jitter and probed
 * fields are read back from the files. MakeMediaFile produces every file here: it serialises test
 * processes on a lock file and gives a file its name only once it is complete, so a finished clip
 * is reused by later calls and runs. After RefuseWork, the next media-folder use or program run
 * aborts the process.
 */
#include "tests/support/TestMedia.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#include <random>
#include <sstream>
#include <utility>

namespace fs = std::filesystem;

namespace testmedia {
namespace {

// The number occupies 8 by 2 cells. Each cell is a tenth of the frame wide and a ninth high, and
// the grid starts one cell in from the top-left corner.
constexpr int kCols = 8;   // number cells per row
constexpr int kRows = 2;
// This leaves 14 bits, so a frame index is written modulo 16384: 16389 reads back as 5.
constexpr int kDataBits = kCols * kRows - 2;  // first cell always white, last always black
// A shaking clip is cut from a scene 40 pixels larger on each side, so the pose's shift and turn
// mostly stay inside drawn scene.
constexpr int kShakeMargin = 40;              // scene border around a shaking clip's frame

// Set once by RefuseWork and read by each check; atomic because tests may run on several threads.
std::atomic<bool> refusingWork{false};

// This aborts instead of failing a test, so a media build or program run while the tests are only
// listed stops at once, with the reason on stderr.
void CheckWorkAllowed(const char* what)
{
    if (!refusingWork)
        return;
    std::fprintf(stderr, "test support: %s while the tests are only listed\n", what);
    std::abort();
}

const char* Extension(Container c)
{
    switch (c) {
    case Container::Mp4H264: return ".mp4";
    case Container::WebmVp9: return ".webm";
    case Container::MkvH264: return ".mkv";
    case Container::AviMjpeg: return ".avi";
    }
    // Reached only for a value outside the enumeration.
    return ".bin";
}

// The muxer name handed to ffmpeg with -f; it must match the extension that FileName gives.
const char* Format(Container c)
{
    switch (c) {
    case Container::Mp4H264: return "mp4";
    case Container::WebmVp9: return "webm";
    case Container::MkvH264: return "matroska";
    case Container::AviMjpeg: return "avi";
    }
    return "";
}

// Integer division keeps cells whole pixels. For 640x360, cw is 64 and ch is 40, so cell 9 (row 1,
// column 1) is Rect(128, 80, 64, 40). Drawing and reading both derive cells from the picture's own
// size, so they agree at any size.
cv::Rect Cell(int width, int height, int index)
{
    const int cw = width / (kCols + 2);
    const int ch = height / 9;
    const int row = index / kCols;
    const int col = index % kCols;
    return cv::Rect(cw + col * cw, ch + row * ch, cw, ch);
}

// The still scene: noise-free grey with many rectangles and discs, fixed seed.
cv::Mat Background(int width, int height)
{
    cv::Mat scene(height, width, CV_8UC3, cv::Scalar(110, 110, 110));
    // The seed depends only on the size, so the same size gives the same scene in each frame and
    // each run.
    std::mt19937 rng(12345u + static_cast<unsigned>(width * 7 + height));
    std::uniform_int_distribution<int> grey(20, 235);
    // At least 40 shapes, otherwise one per 900 pixels: 640x360 gets 256.
    const int count = std::max(40, width * height / 900);
    for (int i = 0; i < count; ++i) {
        const int w = 6 + static_cast<int>(rng() % static_cast<unsigned>(std::max(8, width / 12)));
        const int h = 6 + static_cast<int>(rng() % static_cast<unsigned>(std::max(8, height / 12)));
        const int x = static_cast<int>(rng() % static_cast<unsigned>(width));
        const int y = static_cast<int>(rng() % static_cast<unsigned>(height));
        const cv::Scalar colour(grey(rng), grey(rng), grey(rng));
        // Every third shape is an antialiased disc; the rest are filled rectangles.
        if (i % 3 == 0)
            cv::circle(scene, {x, y}, std::max(w, h) / 2, colour, cv::FILLED, cv::LINE_AA);
        else
            cv::rectangle(scene, cv::Rect(x, y, w, h), colour, cv::FILLED);
    }
    return scene;
}

// The offsets shift the cells into the larger shaking scene so they sit where an unshaken frame
// would have them.
void DrawNumber(cv::Mat& image, int width, int height, int offsetX, int offsetY, int number)
{
    for (int cell = 0; cell < kCols * kRows; ++cell) {
        bool white;
        // The fixed white first cell and black last cell let ReadFrameNumber reject pictures that
        // hold no number.
        if (cell == 0)
            white = true;
        else if (cell == kCols * kRows - 1)
            white = false;
        else
            white = (number >> (cell - 1)) & 1;
        cv::Rect r = Cell(width, height, cell);
        r.x += offsetX;
        r.y += offsetY;
        cv::rectangle(image, r, white ? cv::Scalar(255, 255, 255) : cv::Scalar(0, 0, 0), cv::FILLED);
    }
}

// A block with a texture of its own, a third of the frame wide and half of it
// high, in the lower half of the scene; it moves right by objectSpeed pixels
// per frame.
void DrawMovingObject(cv::Mat& scene, const ClipSpec& clipSpec, int offsetX, int offsetY, int index)
{
    // A speed of zero or less means the clip has no moving block.
    if (clipSpec.objectSpeed <= 0)
        return;
    const cv::Size size(clipSpec.width / 3, clipSpec.height / 2);
    // The texture is cached per thread and rebuilt only when the block size changes. Its red
    // 3-pixel border (BGR 0,0,255) gives the block edges of its own.
    static thread_local cv::Mat texture;
    if (texture.size() != size) {
        texture = Background(size.width, size.height);
        cv::rectangle(texture, cv::Rect(0, 0, size.width, size.height), cv::Scalar(0, 0, 255), 3);
    }
    // At 640x360, speed 4 and frame 10, the block is at x = 32 + 40 = 72 and y = 180 - 18 = 162,
    // with size 213x180.
    const cv::Rect place(offsetX + clipSpec.width / 20 + clipSpec.objectSpeed * index,
                         offsetY + clipSpec.height / 2 - clipSpec.height / 20, size.width, size.height);
    // Clipping to the scene lets a block running off the right edge be drawn in part, and then not
    // at all.
    const cv::Rect inside = place & cv::Rect(0, 0, scene.cols, scene.rows);
    if (inside.area() > 0)
        texture(cv::Rect(inside.x - place.x, inside.y - place.y, inside.width, inside.height)).copyTo(scene(inside));
}

// This is a rotation and scale about the frame centre, followed by a shift. With angle 0 and scale
// 1, it reduces to a pure translation by (x, y).
cv::Mat PoseMatrix(const ClipSpec& clipSpec, const CameraPose& pose)
{
    // Frame point q = scale R (p - c) + c + t for reference point p.
    const double c = pose.scale * std::cos(pose.angle), s = pose.scale * std::sin(pose.angle);
    const double cx = clipSpec.width / 2.0, cy = clipSpec.height / 2.0;
    cv::Mat m = (cv::Mat_<double>(2, 3) << c, -s, 0, s, c, 0);
    m.at<double>(0, 2) = -(c * cx - s * cy) + cx + pose.x;
    m.at<double>(1, 2) = -(s * cx + c * cy) + cy + pose.y;
    return m;
}

// The arguments are joined with spaces and not quoted; the result only goes into messages.
std::string Quote(const std::vector<std::string>& argv)
{
    std::string s;
    for (const auto& a : argv)
        s += (s.empty() ? "" : " ") + a;
    return s;
}

// Starts argv with a pipe to its stdin; returns the pid or -1.
pid_t Spawn(const std::vector<std::string>& argv, int* stdinFd, int* stdoutFd)
{
    // Each pipe is made only when its end was asked for.
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (stdinFd && pipe(in) != 0)
        return -1;
    if (stdoutFd && pipe(out) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        if (stdinFd) {
            dup2(in[0], 0);
            close(in[0]);
            close(in[1]);
        } else {
            // A child without a stdin pipe reads /dev/null, so it never reads the test's own
            // input.
            const int devnull = open("/dev/null", O_RDONLY);
            dup2(devnull, 0);
        }
        if (stdoutFd) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
        }
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Only reached when exec fails; RunProgram turns 127 into -1.
        _exit(127);
    }
    // The parent closes the child's ends, so the child sees end of input once the parent closes
    // its writer, and the parent sees end of output once the child exits.
    if (stdinFd) {
        close(in[0]);
        *stdinFd = in[1];
    }
    if (stdoutFd) {
        close(out[1]);
        *stdoutFd = out[0];
    }
    return pid;
}

// Retries when a signal interrupts the wait. It gives -1 for a wait error or a child killed by a
// signal.
int Wait(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Loops over short writes. A write error, such as EPIPE once the encoder has gone, gives false.
bool WriteAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::vector<std::string> EncoderArgs(const ClipSpec& clipSpec, const std::string& output)
{
    std::ostringstream size, rate;
    size << clipSpec.width << "x" << clipSpec.height;
    rate << clipSpec.fpsNum << "/" << clipSpec.fpsDen;
    std::vector<std::string> a = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
    // Covers the stretched variable-rate timeline: 60 frames at 30/1 give (60 + 12 + 2) / 30 ≈
    // 2.47 s of tone, which -shortest then cuts to the video.
    const double seconds = double(clipSpec.frames + clipSpec.frames / 5 + 2) * clipSpec.fpsDen / clipSpec.fpsNum;
    // The tone is input 0 when present, which makes the piped video input 1; hence "1:v" below.
    if (clipSpec.audioFirst) {
        std::ostringstream src;
        src << "sine=frequency=440:sample_rate=48000:duration=" << seconds;
        a.insert(a.end(), {"-f", "lavfi", "-i", src.str()});
    }
    a.insert(a.end(), {"-f", "rawvideo", "-pix_fmt", "bgr24", "-s", size.str(), "-framerate", rate.str(), "-i", "-"});
    const std::string video = clipSpec.audioFirst ? "1:v" : "0:v";
    std::string filter;
    if (clipSpec.variableRate) {
        std::ostringstream f;
        // Frame N is stamped at slot N + floor(N/5), leaving an empty slot after every fifth
        // frame. FrameTimes uses the same rule.
        f << "setpts='(N+floor(N/5))*" << clipSpec.fpsDen << "/(" << clipSpec.fpsNum << "*TB)'";
        filter = f.str();
    }
    if (clipSpec.twoVideoStreams) {
        // The second stream is a half-size copy of the same, possibly retimed, video.
        std::string graph = "[" + video + "]" + (filter.empty() ? "" : filter + ",") +
                            "split[v0][s];[s]scale=iw/2:ih/2[v1]";
        a.insert(a.end(), {"-filter_complex", graph});
        if (clipSpec.audioFirst)
            a.insert(a.end(), {"-map", "0:a"});
        a.insert(a.end(), {"-map", "[v0]", "-map", "[v1]"});
    } else {
        if (clipSpec.audioFirst)
            a.insert(a.end(), {"-map", "0:a"});
        a.insert(a.end(), {"-map", video});
        if (!filter.empty())
            a.insert(a.end(), {"-vf", filter});
    }
    // Passthrough keeps the stamps set above, instead of duplicating or dropping frames to reach a
    // constant rate.
    if (clipSpec.variableRate)
        a.insert(a.end(), {"-vsync", "passthrough"});
    switch (clipSpec.container) {
    case Container::Mp4H264:
    case Container::MkvH264:
        // A 12-frame group with at most 2 B-frames; b-adapt=0 keeps B-frame placement fixed
        // instead of chosen per content.
        a.insert(a.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p", "-g", "12",
                           "-bf", "2", "-x264-params", "b-adapt=0"});
        break;
    case Container::WebmVp9:
        a.insert(a.end(), {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "0", "-crf", "28",
                           "-pix_fmt", "yuv420p", "-g", "12"});
        break;
    case Container::AviMjpeg:
        a.insert(a.end(), {"-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj420p"});
        break;
    }
    if (clipSpec.audioFirst) {
        if (clipSpec.container == Container::WebmVp9)
            a.insert(a.end(), {"-c:a", "libopus"});
        else if (clipSpec.container == Container::AviMjpeg)
            a.insert(a.end(), {"-c:a", "pcm_s16le"});
        else
            a.insert(a.end(), {"-c:a", "aac"});
        // The output ends with the shorter stream, the video.
        a.insert(a.end(), {"-shortest"});
    }
    a.insert(a.end(), {"-f", Format(clipSpec.container), output});
    return a;
}

}  // namespace

// Each option shown here adds to the name, so MakeMediaFile's reuse by name returns a clip made
// with those options. The tag separates specs that are otherwise equal.
std::string ClipSpec::FileName() const
{
    std::ostringstream n;
    n << "clip_" << width << "x" << height << "_n" << frames << "_r" << fpsNum << "-" << fpsDen;
    if (audioFirst)
        n << "_audio";
    if (twoVideoStreams)
        n << "_2v";
    if (variableRate)
        n << "_vfr";
    if (shake)
        n << "_shake";
    if (zoomJitter)
        n << "_zoom";
    if (objectSpeed > 0)
        n << "_object" << objectSpeed;
    if (flatBlack)
        n << "_black";
    if (!tag.empty())
        n << "_" << tag;
    n << Extension(container);
    return n.str();
}

void RefuseWork() { refusingWork = true; }

// The environment variable wins over the build's default, which wins over a folder under the
// system temp directory. The folder is created if missing.
std::string MediaDir()
{
    CheckWorkAllowed("media folder used");
    const char* env = std::getenv("KAVORET_TEST_MEDIA_DIR");
#ifdef KAVORET_TEST_MEDIA_DIR_DEFAULT
    std::string dir = env ? env : KAVORET_TEST_MEDIA_DIR_DEFAULT;
#else
    std::string dir = env ? env : (fs::temp_directory_path() / "kavoret-test-media").string();
#endif
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

std::string ScratchDir(const std::string& name)
{
    // The process id in the name keeps parallel test processes apart. The folder is emptied on
    // each call, so a test starts without leftovers.
    const fs::path dir = fs::path(MediaDir()) / "scratch" / (name + "_" + std::to_string(getpid()));
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    return dir.string();
}

// The pose depends only on the index. For i = 0, x = 2 sin 0.5 ≈ 0.96, y = 4, and the angle is 0;
// with zoom jitter the scale is 1 + 0.004 sin 0.3 ≈ 1.0012.
CameraPose ShakePose(const ClipSpec& clipSpec, int i)
{
    // A slow pan with hand shake on top and a small wobble of the angle.
    const double x = 0.25 * i + 5.0 * std::sin(1.3 * i) + 2.0 * std::sin(3.1 * i + 0.5);
    const double y = -0.15 * i + 4.0 * std::cos(0.9 * i) + 1.5 * std::sin(2.3 * i);
    const double angle = 0.012 * std::sin(0.7 * i) + 0.004 * std::sin(2.9 * i);
    // Zoom jitter: the frame's scale wanders by up to 0.6 % about 1.
    const double scale = clipSpec.zoomJitter ? 1.0 + 0.004 * std::sin(1.7 * i + 0.3) + 0.002 * std::sin(0.5 * i) : 1.0;
    return {x, y, angle, scale};
}

// Both 2x3 poses are lifted to 3x3 so they can be inverted and composed. The result takes a point
// in frame index-1 to its place in frame index. Index 0 uses the pose of -1, which ShakePose
// computes like any other.
cv::Mat ExpectedMotion(const ClipSpec& clipSpec, int index)
{
    // T_i o T_{i-1}^-1
    const cv::Mat a = PoseMatrix(clipSpec, ShakePose(clipSpec, index - 1));
    const cv::Mat b = PoseMatrix(clipSpec, ShakePose(clipSpec, index));
    cv::Mat a3 = cv::Mat::eye(3, 3, CV_64F), b3 = cv::Mat::eye(3, 3, CV_64F);
    a.copyTo(a3(cv::Rect(0, 0, 3, 2)));
    b.copyTo(b3(cv::Rect(0, 0, 3, 2)));
    const cv::Mat m = b3 * a3.inv();
    return m(cv::Rect(0, 0, 3, 2)).clone();
}

// Expects a 2x3 CV_64F matrix stored contiguously, as PoseMatrix and ExpectedMotion return.
cv::Point2d Carry(const cv::Mat& transform, cv::Point2d p)
{
    const double* m = transform.ptr<double>();
    return {m[0] * p.x + m[1] * p.y + m[2], m[3] * p.x + m[4] * p.y + m[5]};
}

cv::Mat DrawFrame(const ClipSpec& clipSpec, int index)
{
    // A flat black frame carries no number, so ReadFrameNumber gives -1 for it.
    if (clipSpec.flatBlack)
        return cv::Mat(clipSpec.height, clipSpec.width, CV_8UC3, cv::Scalar(0, 0, 0));
    if (!clipSpec.shake) {
        cv::Mat frame = Background(clipSpec.width, clipSpec.height);
        DrawNumber(frame, clipSpec.width, clipSpec.height, 0, 0, index);
        DrawMovingObject(frame, clipSpec, 0, 0, index);
        return frame;
    }
    // The number is part of the scene, so it moves with it and adds no still corners.
    const int m = kShakeMargin;
    cv::Mat scene = Background(clipSpec.width + 2 * m, clipSpec.height + 2 * m);
    DrawNumber(scene, clipSpec.width, clipSpec.height, m, m, index);
    DrawMovingObject(scene, clipSpec, m, m, index);
    cv::Mat pose = PoseMatrix(clipSpec, ShakePose(clipSpec, index));
    // The scene is drawn shifted by the margin, so the pose is applied to (scene point minus m).
    // Subtracting A·(m, m) from the translation does that.
    pose.at<double>(0, 2) -= m * pose.at<double>(0, 0) + m * pose.at<double>(0, 1);
    pose.at<double>(1, 2) -= m * pose.at<double>(1, 0) + m * pose.at<double>(1, 1);
    cv::Mat frame;
    // Without WARP_INVERSE_MAP, warpAffine treats the matrix as scene-to-frame. Reflection fills
    // any edge the scene does not cover with mirrored picture instead of black.
    cv::warpAffine(scene, frame, pose, cv::Size(clipSpec.width, clipSpec.height), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    return frame;
}

// Only the central quarter of each cell is averaged, so blur and chroma bleed at cell edges do not
// count. Any cell between the grey levels 95 and 160, or a wrong guard cell, gives -1.
int ReadFrameNumber(const cv::Mat& bgr)
{
    if (bgr.empty() || bgr.type() != CV_8UC3)
        return -1;
    int number = 0;
    for (int cell = 0; cell < kCols * kRows; ++cell) {
        const cv::Rect r = Cell(bgr.cols, bgr.rows, cell);
        const cv::Rect inner(r.x + r.width * 3 / 8, r.y + r.height * 3 / 8, std::max(1, r.width / 4),
                             std::max(1, r.height / 4));
        const cv::Scalar mean = cv::mean(bgr(inner & cv::Rect(0, 0, bgr.cols, bgr.rows)));
        const double level = (mean[0] + mean[1] + mean[2]) / 3.0;
        const bool white = level > 160, black = level < 95;
        if (!white && !black)
            return -1;
        if (cell == 0 && !white)
            return -1;
        if (cell == kCols * kRows - 1 && !black)
            return -1;
        // White cells 1 and 3, with the rest black, read as 5.
        if (cell > 0 && cell < kCols * kRows - 1 && white)
            number |= 1 << (cell - 1);
    }
    return number;
}

// Times are in seconds from the first frame. With a variable rate, frame 5 takes slot 6, which is
// 0.2 s at 30/1.
std::vector<double> FrameTimes(const ClipSpec& clipSpec)
{
    std::vector<double> t(static_cast<size_t>(clipSpec.frames));
    for (int n = 0; n < clipSpec.frames; ++n) {
        const int slot = clipSpec.variableRate ? n + n / 5 : n;
        t[static_cast<size_t>(n)] = double(slot) * clipSpec.fpsDen / clipSpec.fpsNum;
    }
    return t;
}

// All output is read before the wait, so a child that fills the pipe cannot block on it. The
// result is -1 when the spawn fails, exec fails (127) or a signal ends the child.
int RunProgram(const std::vector<std::string>& argv, std::string* out)
{
    CheckWorkAllowed(("program run: " + Quote(argv)).c_str());
    int fd = -1;
    const pid_t pid = Spawn(argv, nullptr, out ? &fd : nullptr);
    if (pid < 0)
        return -1;
    if (out) {
        out->clear();
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                out->append(buffer, static_cast<size_t>(n));
        close(fd);
    }
    const int rc = Wait(pid);
    return rc == 127 ? -1 : rc;
}

// Each pair of consecutive grey frames gives a similarity motion: the centre's shift and the
// angle. A 15-pair moving average is then taken away, so the slow pan drops out and only the shake
// is averaged. Any failure gives a default Jitter.
Jitter MeasureJitter(const std::string& path, int width, int height)
{
    std::string raw;
    const std::string size = "scale=" + std::to_string(width) + ":" + std::to_string(height) + ":flags=bicubic";
    if (RunProgram({"ffmpeg", "-v", "error", "-i", path, "-vf", size, "-f", "rawvideo", "-pix_fmt", "gray", "-"},
                   &raw) != 0)
        return {};
    // Corners of the inner part only: a warped picture has black borders.
    cv::Mat inner(height, width, CV_8UC1, cv::Scalar(0));
    // Corners are sought only in the middle three quarters of the frame.
    inner(cv::Rect(width / 8, height / 8, width * 3 / 4, height * 3 / 4)).setTo(255);
    const cv::Point2d centre((width - 1) / 2.0, (height - 1) / 2.0);
    const size_t frameBytes = static_cast<size_t>(width) * height;
    std::vector<cv::Point3d> motion;  // centre shift x, y and angle in degrees, per pair
    cv::Mat previous;
    std::vector<cv::Point2f> from, to;
    std::vector<unsigned char> status;
    std::vector<float> error;
    for (size_t offset = 0; offset + frameBytes <= raw.size(); offset += frameBytes) {
        const cv::Mat frame(height, width, CV_8UC1, &raw[offset]);
        if (!previous.empty()) {
            // Up to 400 corners, at least 8 pixels apart, with quality 0.01; fewer than 10 ends
            // the measure.
            cv::goodFeaturesToTrack(previous, from, 400, 0.01, 8, inner);
            if (from.size() < 10)
                return {};
            cv::calcOpticalFlowPyrLK(previous, frame, from, to, status, error);
            std::vector<cv::Point2f> a, b;
            for (size_t i = 0; i < status.size(); ++i)
                if (status[i]) {
                    a.push_back(from[i]);
                    b.push_back(to[i]);
                }
            // Needs 10 tracked points. RANSAC with a 1-pixel threshold keeps the moving block's
            // points from steering the estimate.
            const cv::Mat m = a.size() >= 10 ? cv::estimateAffinePartial2D(a, b, cv::noArray(), cv::RANSAC, 1.0)
                                             : cv::Mat();
            if (m.empty())
                return {};
            const double* t = m.ptr<double>();
            // The shift is where the transform sends the centre, minus the centre.
            motion.emplace_back(t[0] * centre.x + t[1] * centre.y + t[2] - centre.x,
                                t[3] * centre.x + t[4] * centre.y + t[5] - centre.y,
                                std::atan2(t[3], t[0]) * 180.0 / M_PI);
        }
        frame.copyTo(previous);
    }
    const int n = static_cast<int>(motion.size()), half = 7;
    // At least 15 pairs, that is 16 frames, are needed for one full window.
    if (n <= 2 * half)
        return {};
    double shift = 0.0, degrees = 0.0;
    // Only pairs with a full window on both sides count: with 30 pairs, k runs from 7 to 22, and
    // 16 are counted.
    for (int k = half; k < n - half; ++k) {
        cv::Point3d mean(0, 0, 0);
        for (int j = k - half; j <= k + half; ++j)
            mean += motion[static_cast<size_t>(j)] * (1.0 / (2 * half + 1));
        const cv::Point3d d = motion[static_cast<size_t>(k)] - mean;
        shift += std::hypot(d.x, d.y);
        degrees += std::abs(d.z);
    }
    const int counted = n - 2 * half;
    return {shift / counted, degrees / counted};
}

std::string Probe(const std::string& path, const std::string& entry)
{
    std::vector<std::string> argv = {"ffprobe", "-v", "error"};
    // Duration is read from the container. Any other entry is read from the first video stream.
    if (entry == "duration") {
        argv.insert(argv.end(), {"-show_entries", "format=duration"});
    } else {
        argv.insert(argv.end(), {"-select_streams", "v:0"});
        // Counting frames decodes the whole stream.
        if (entry == "nb_read_frames")
            argv.push_back("-count_frames");
        argv.insert(argv.end(), {"-show_entries", "stream=" + entry});
    }
    argv.insert(argv.end(), {"-of", "default=noprint_wrappers=1:nokey=1", path});
    std::string out;
    if (RunProgram(argv, &out) != 0)
        return std::string();
    // Trailing line ends are dropped, so a single value compares as text; a failure gives an empty
    // string.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// The copy zeroes bytes inside the listed video packets: from offset, count bytes, or the rest of
// the packet when count is negative. For a 53-byte packet with offset 10 and count -1, bytes
// pos+10 to pos+52 become zero. Any out-of-range packet or span fails the whole copy and gives an
// empty path.
std::string DamagedCopy(const std::string& source, const std::string& name, const std::vector<int>& packets,
                        int offset, int count)
{
    if (source.empty())
        return std::string();
    return MakeMediaFile(name, [&](const std::string& into) {
        std::string listing;
        if (RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pos,size", "-of",
                        "compact=p=0:nk=0", source},
                       &listing) != 0)
            return false;
        // Lines such as "size=53|pos=22944", in file order.
        std::vector<std::pair<long long, long long>> where;  // position, size
        std::istringstream lines(listing);
        std::string line;
        while (std::getline(lines, line)) {
            // Both fields are found by search, so their order on the line does not matter.
            const size_t size = line.find("size="), pos = line.find("pos=");
            if (size != std::string::npos && pos != std::string::npos)
                where.emplace_back(std::atoll(line.c_str() + pos + 4), std::atoll(line.c_str() + size + 5));
        }
        std::ifstream in(source, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (int packet : packets) {
            if (packet < 0 || packet >= static_cast<int>(where.size()) || offset < 0)
                return false;
            const auto [pos, size] = where[static_cast<size_t>(packet)];
            const long long bytes = count < 0 ? size - offset : count;
            if (pos < 0 || bytes <= 0 || offset + bytes > size || pos + size > static_cast<long long>(data.size()))
                return false;
            std::fill_n(data.begin() + pos + offset, bytes, '\0');
        }
        std::ofstream out(into, std::ios::binary);
        out << data;
        out.close();
        return static_cast<bool>(out);
    });
}

// Holds a lock file per name. A file that already exists is returned without calling write.
// Otherwise write fills a new file, and the path comes back only when write returns true and the
// file is then named.
std::string MakeMediaFile(const std::string& name, const std::function<bool(const std::string& into)>& write)
{
    const std::string dir = MediaDir();
    const std::string path = (fs::path(dir) / name).string();
    const std::string lockPath = path + ".lock";
    const int lock = open(lockPath.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0) {
        std::fprintf(stderr, "test media: cannot open %s\n", lockPath.c_str());
        return std::string();
    }
    // Another test process may be making the same file: it finishes first.
    while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    bool made = fs::exists(path);
    if (!made) {
        // The file has no name until it is complete, so a process killed
        // while making it leaves nothing in the folder.
        const int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd);
            // A path to the same file that another program can open too.
            made = write("/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd)) &&
                   linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
            close(fd);
        } else {
            // A file system without unnamed files: a named one, removed on
            // failure; one left by a killed process is made again here.
            const std::string part = path + ".part";
            std::error_code ec;
            // A rename gives the final name only to a complete file.
            made = write(part) && (fs::rename(part, path, ec), !ec);
            fs::remove(part, ec);
        }
    }
    // The lock file stays in the folder for the next maker of the same name.
    flock(lock, LOCK_UN);
    close(lock);
    return made ? path : std::string();
}

std::string MakeClip(const ClipSpec& clipSpec)
{
    std::string failure;
    const std::string path = MakeMediaFile(clipSpec.FileName(), [&](const std::string& into) {
        const auto argv = EncoderArgs(clipSpec, into);
        int fd = -1;
        // With SIGPIPE ignored, an encoder that dies early makes WriteAll fail rather than end the
        // test process.
        signal(SIGPIPE, SIG_IGN);
        const pid_t pid = Spawn(argv, &fd, nullptr);
        bool ok = pid > 0;
        // Frames are drawn and sent one at a time, so only one frame is in memory.
        for (int i = 0; ok && i < clipSpec.frames; ++i) {
            const cv::Mat frame = DrawFrame(clipSpec, i);
            ok = WriteAll(fd, frame.data, frame.total() * frame.elemSize());
        }
        // Closing stdin ends the encoder's input; it must come before Wait, or the wait would
        // never end.
        if (fd >= 0)
            close(fd);
        const int rc = pid > 0 ? Wait(pid) : -1;
        if (!ok || rc != 0)
            failure = "(exit " + std::to_string(rc) + "): " + Quote(argv);
        return ok && rc == 0;
    });
    if (path.empty())
        std::fprintf(stderr, "test media: making %s failed %s\n", clipSpec.FileName().c_str(), failure.c_str());
    return path;
}

}  // namespace testmedia

namespace testmedia {
namespace {

// Turns a progressive MPEG-2 elementary stream at 24000/1001 into one with
// 2:3 pull-down flags: the sequence states 30000/1001 (frame_rate_code 4)
// and is no longer progressive; every picture is a progressive frame whose
// top_field_first and repeat_first_field follow its place in display order
// (group start plus temporal reference) through the cycle TB T, B T, BT B,
// T B: three fields, two, three, two.
void FlagPullDown(std::string& data)
{
    // The phase is the display index modulo 4: shown = 6 gives phase 2, bottom field first with a
    // repeat (BT B), which is three fields.
    static const bool kTopFirst[4] = {true, false, false, true};
    static const bool kRepeat[4] = {true, false, true, false};
    // Temporal references count within a group, so a group's first display index is one past the
    // highest index shown so far.
    long long groupStart = 0, lastShown = -1, reference = 0;
    // The bound keeps byte(8) inside the data.
    for (size_t i = 0; i + 9 < data.size(); ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        auto byte = [&](size_t k) -> unsigned char& { return reinterpret_cast<unsigned char&>(data[i + k]); };
        switch (byte(3)) {
        case 0xB3: byte(7) = static_cast<unsigned char>((byte(7) & 0xF0) | 4); break;  // sequence header
        case 0xB8: groupStart = lastShown + 1; break;                                   // group of pictures
        // The temporal reference is 10 bits: all of byte 4 and the top two bits of byte 5.
        case 0x00: reference = (byte(4) << 2) | (byte(5) >> 6); break;                  // picture header
        case 0xB5:
            if ((byte(4) >> 4) == 1) {
                byte(5) &= static_cast<unsigned char>(~0x08);  // sequence extension: progressive_sequence 0
            } else if ((byte(4) >> 4) == 8) {
                // picture coding extension
                const long long shown = groupStart + reference;
                lastShown = std::max(lastShown, shown);
                const size_t phase = static_cast<size_t>(shown % 4);
                byte(7) = static_cast<unsigned char>((byte(7) & ~0x82) | (kTopFirst[phase] ? 0x80 : 0) |
                                                     (kRepeat[phase] ? 0x02 : 0));
                byte(8) |= 0x80;  // progressive_frame
            }
            break;
        default: break;
        }
        // Skips past the start code prefix; the loop's increment moves on one more.
        i += 2;
    }
}

}  // namespace

// Three cached files are made in turn: the film-rate clip, "name.m2v" with the flags written in,
// and "name" remuxed into the given format without re-encoding. Any failed step gives an empty
// path.
std::string SoftTelecine(const ClipSpec& clipSpec, const std::string& name, const std::string& format)
{
    ClipSpec film = clipSpec;
    film.container = Container::AviMjpeg;
    film.fpsNum = 24000;
    film.fpsDen = 1001;
    const std::string source = MakeClip(film);
    if (source.empty())
        return std::string();
    const std::string flagged = MakeMediaFile(name + ".m2v", [&](const std::string& into) {
        // One thread: the encoder's slices, and with them where the muxer
        // leaves pictures unstamped, follow the thread count.
        if (RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", source, "-c:v", "mpeg2video",
                        "-q:v", "3", "-bf", "2", "-g", "12", "-threads", "1", "-f", "mpeg2video", into}) != 0)
            return false;
        std::string data;
        {
            std::ifstream in(into, std::ios::binary);
            data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        FlagPullDown(data);
        std::ofstream out(into, std::ios::binary | std::ios::trunc);
        out << data;
        out.close();
        return !data.empty() && static_cast<bool>(out);
    });
    if (flagged.empty())
        return std::string();
    return MakeMediaFile(name, [&](const std::string& into) {
        // The elementary stream has no time stamps: the muxer takes them
        // from the flags.
        return RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-fflags", "+genpts", "-i", flagged,
                           "-c", "copy", "-f", format, into}) == 0;
    });
}

std::vector<int> DecodedNumbers(const std::string& path, int stream, cv::Size* size)
{
    // Selects the stream-th video stream, counted among video streams only.
    const std::string video = "V:" + std::to_string(stream);
    std::string probed;
    if (RunProgram({"ffprobe", "-v", "error", "-select_streams", video, "-show_entries", "stream=width,height", "-of",
                    "csv=p=0:s=x", path},
                   &probed) != 0)
        return {};
    int width = 0, height = 0;
    if (std::sscanf(probed.c_str(), "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0)
        return {};
    if (size)
        *size = cv::Size(width, height);
    std::string raw;
    // Passthrough hands over each decoded frame once, without duplicating or dropping frames to a
    // constant rate.
    if (RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", path, "-map", "0:" + video, "-fps_mode",
                    "passthrough", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"},
                   &raw) != 0)
        return {};
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    std::vector<int> numbers;
    // Each entry is one decoded picture's number, or -1 where none can be read; a trailing partial
    // picture is ignored.
    for (size_t at = 0; at + bytes <= raw.size(); at += bytes) {
        const cv::Mat picture(height, width, CV_8UC3, &raw[at]);
        numbers.push_back(ReadFrameNumber(picture));
    }
    return numbers;
}

}  // namespace testmedia
