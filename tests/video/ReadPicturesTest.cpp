// The pictures the reader delivers: every size converts without writing
// outside its buffer, a stream that changes its size mid-way keeps its first
// size, a display matrix turns the picture upright, and the shape of its
// pixels is reported.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "tests/video/VideoTestSupport.h"

namespace {

using testmedia::ClipSpec;
using testmedia::Container;

// OpenCV's allocator with guard bytes after every buffer; a write past the
// end of a picture shows as a changed guard when the buffer is freed.
class GuardAllocator : public cv::MatAllocator {
public:
    static constexpr size_t kGuard = 256;

    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step, cv::AccessFlag,
                           cv::UMatUsageFlags) const override
    {
        size_t total = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) {
            if (step) {
                if (data0 && step[i] != cv::Mat::AUTO_STEP)
                    total = step[i];
                else
                    step[i] = total;
            }
            total *= static_cast<size_t>(sizes[i]);
        }
        uchar* data = static_cast<uchar*>(data0);
        if (!data) {
            data = static_cast<uchar*>(std::aligned_alloc(64, (total + kGuard + 63) / 64 * 64));
            for (size_t i = 0; i < kGuard; ++i)
                data[total + i] = Pattern(i);
        }
        auto* u = new cv::UMatData(this);
        u->data = u->origdata = data;
        u->size = total;
        if (data0)
            u->flags |= cv::UMatData::USER_ALLOCATED;
        return u;
    }

    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }

    void deallocate(cv::UMatData* u) const override
    {
        if (!u)
            return;
        if (!(u->flags & cv::UMatData::USER_ALLOCATED)) {
            for (size_t i = 0; i < kGuard; ++i)
                if (u->origdata[u->size + i] != Pattern(i)) {
                    damaged.fetch_add(1);
                    break;
                }
            std::free(u->origdata);
        }
        delete u;
    }

    static uchar Pattern(size_t i) { return static_cast<uchar>(i * 37 + 11); }

    mutable std::atomic<int> damaged{0};
};

// The guard allocator is OpenCV's default while a test reads; buffers made
// then may outlive the test (thread-local scratch pictures), so it is never
// destroyed.
GuardAllocator& Guards()
{
    static GuardAllocator* guards = new GuardAllocator;
    return *guards;
}

struct GuardedAllocation {
    GuardedAllocation() { cv::Mat::setDefaultAllocator(&Guards()); }
    ~GuardedAllocation() { cv::Mat::setDefaultAllocator(previous); }
    cv::MatAllocator* previous = cv::Mat::getDefaultAllocator();
};

double MeanDifference(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    const cv::Scalar m = cv::mean(diff);
    return (m[0] + m[1] + m[2]) / 3;
}

ClipSpec Sized(Container c, int width, int height, int frames = 6)
{
    ClipSpec s;
    s.container = c;
    s.width = width;
    s.height = height;
    s.frames = frames;
    return s;
}

struct SizeCase {
    const char* name;
    ClipSpec clipSpec;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class ReadPictureSize : public ::testing::TestWithParam<SizeCase> {};

// Every frame arrives whole, at the clip's size, its right edge included,
// and nothing is written past the end of a picture.
TEST_P(ReadPictureSize, ConvertsInsideThePicture)
{
    const ClipSpec& clipSpec = GetParam().clipSpec;
    const std::string path = testmedia::MakeClip(clipSpec);
    ASSERT_FALSE(path.empty());
    const int damagedBefore = Guards().damaged.load();
    {
        GuardedAllocation guarded;
        VideoPipeline p;
        ASSERT_EQ(p.OpenSource(path.c_str()), 0);
        cv::Mat frame;
        int count = 0;
        while (p.ReadFrame(frame) == 0) {
            ASSERT_EQ(frame.type(), CV_8UC3);
            ASSERT_EQ(frame.cols, clipSpec.width);
            ASSERT_EQ(frame.rows, clipSpec.height);
            // Tiny pictures lose more to the coding.
            const double tolerance = clipSpec.width >= 200 ? 10.0 : 20.0;
            const cv::Mat drawn = testmedia::DrawFrame(clipSpec, count);
            EXPECT_LT(MeanDifference(frame, drawn), tolerance) << "frame " << count;
            // The last columns are converted too.
            const cv::Rect edge(std::max(0, clipSpec.width - 8), 0, std::min(8, clipSpec.width), clipSpec.height);
            EXPECT_LT(MeanDifference(frame(edge), drawn(edge)), 16.0 + tolerance) << "frame " << count;
            if (clipSpec.width >= 200) {
                EXPECT_EQ(testmedia::ReadFrameNumber(frame), count);
            }
            ++count;
        }
        EXPECT_EQ(count, clipSpec.frames);
        EXPECT_EQ(p.reader.frameWidth, clipSpec.width);
        EXPECT_EQ(p.reader.frameHeight, clipSpec.height);
    }
    EXPECT_EQ(Guards().damaged.load(), damagedBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ReadPictureSize,
    ::testing::Values(SizeCase{"w2x2", Sized(Container::Mp4H264, 2, 2)},
                      SizeCase{"w4x4", Sized(Container::Mp4H264, 4, 4)},
                      SizeCase{"w24x24", Sized(Container::Mp4H264, 24, 24)},
                      SizeCase{"w200x240", Sized(Container::Mp4H264, 200, 240)},
                      SizeCase{"w426x240", Sized(Container::Mp4H264, 426, 240)},
                      SizeCase{"w1078x606", Sized(Container::MkvH264, 1078, 606)},
                      SizeCase{"w1080x1350", Sized(Container::Mp4H264, 1080, 1350, 3)},
                      SizeCase{"w1080x1920", Sized(Container::Mp4H264, 1080, 1920, 3)},
                      SizeCase{"odd_w321x181", Sized(Container::WebmVp9, 321, 181)},
                      SizeCase{"odd_w427x241", Sized(Container::AviMjpeg, 427, 241)}),
    [](const auto& info) { return std::string(info.param.name); });

// A picture that ends where an unreadable page begins: a read past its end
// stops the test.
class PageEndPicture {
public:
    PageEndPicture(int rows, int cols)
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t bytes = static_cast<size_t>(rows) * cols * 3;
        mapped = (bytes + page - 1) / page * page + page;
        base = static_cast<uchar*>(mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base == MAP_FAILED) {
            base = nullptr;
            return;
        }
        mprotect(base + mapped - page, page, PROT_NONE);
        picture = cv::Mat(rows, cols, CV_8UC3, base + mapped - page - bytes);
    }
    ~PageEndPicture()
    {
        if (base)
            munmap(base, mapped);
    }
    cv::Mat picture;

private:
    uchar* base = nullptr;
    size_t mapped = 0;
};

// The export's conversion, from frames of the export's size and from frames
// of other sizes (scaled), reads and writes inside the buffers.
TEST(ExportPictureSize, ConvertsInsideTheBuffers)
{
    const int damagedBefore = Guards().damaged.load();
    {
        GuardedAllocation guarded;
        SwsContext* context = nullptr;
        cv::Mat i420;
        const int sizes[][2] = {{426, 240}, {200, 240}, {1078, 606}, {2, 2}, {24, 24}, {320, 180}};
        for (const auto& size : sizes) {
            const ClipSpec clipSpec = Sized(Container::Mp4H264, size[0], size[1]);
            PageEndPicture bgr(size[1], size[0]);
            ASSERT_FALSE(bgr.picture.empty());
            testmedia::DrawFrame(clipSpec, 1).copyTo(bgr.picture);
            for (const auto& to : sizes) {
                ASSERT_TRUE(ConvertToI420(bgr.picture, to[0], to[1], &context, i420));
                ASSERT_EQ(i420.cols, to[0]);
                ASSERT_EQ(i420.rows, to[1] * 3 / 2);
                if (to[0] == 320) {
                    // The picture is scaled, not cut: its grey level is kept.
                    const cv::Scalar source = cv::mean(bgr.picture);
                    const double grey = (source[0] + source[1] + source[2]) / 3;
                    EXPECT_NEAR(cv::mean(i420(cv::Rect(0, 0, 320, 180)))[0], grey, 12.0);
                }
            }
        }
        sws_freeContext(context);
    }
    EXPECT_EQ(Guards().damaged.load(), damagedBefore);
}

// MPEG-TS parts of the given clips joined byte for byte, as joined
// recordings come: the stream changes its size where the second part starts.
std::string JoinedClip(const std::vector<ClipSpec>& parts, const std::string& name)
{
    const std::string dir = testmedia::ScratchDir(name);
    std::vector<std::string> files;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string source = testmedia::MakeClip(parts[i]);
        const std::string ts = dir + "/part" + std::to_string(i) + ".ts";
        if (source.empty() || testmedia::RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i",
                                                     source, "-c", "copy", "-bsf:v", "h264_mp4toannexb", "-f",
                                                     "mpegts", ts}) != 0)
            return std::string();
        files.push_back(ts);
    }
    return videotest::Concatenated(files, dir + "/joined.ts");
}

// Later pictures of another size are scaled to the first size: analysis and
// export see one size throughout.
TEST(ReadSizeChange, LaterPicturesKeepTheFirstSize)
{
    const ClipSpec first = Sized(Container::MkvH264, 320, 180, 10);
    const ClipSpec second = Sized(Container::MkvH264, 426, 240, 10);
    const std::string path = JoinedClip({first, second}, "size_change");
    ASSERT_FALSE(path.empty());
    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    std::vector<int> numbers;
    cv::Mat frame;
    while (p.ReadFrame(frame) == 0) {
        ASSERT_EQ(frame.size(), cv::Size(320, 180)) << "frame " << numbers.size();
        const bool later = numbers.size() >= 10;
        cv::Mat drawn = testmedia::DrawFrame(later ? second : first, static_cast<int>(numbers.size() % 10));
        if (later)
            cv::resize(drawn, drawn, frame.size(), 0, 0, cv::INTER_AREA);
        EXPECT_LT(MeanDifference(frame, drawn), 12.0) << "frame " << numbers.size();
        numbers.push_back(testmedia::ReadFrameNumber(frame));
    }
    std::vector<int> expected = videotest::Range(0, 10);
    for (int n : videotest::Range(0, 10))
        expected.push_back(n);
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(p.reader.frameWidth, 320);
    EXPECT_EQ(p.reader.frameHeight, 180);
}

// The display matrix's angle as ffprobe reports it: counterclockwise degrees.
int DisplayRotation(const std::string& path)
{
    std::string out;
    if (testmedia::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                               "stream_side_data=rotation", "-of", "default=noprint_wrappers=1:nokey=1", path},
                              &out) != 0 ||
        out.empty())
        return 0;
    return std::atoi(out.c_str());
}

// A copy of the clip whose stream carries a display matrix for `rotate`
// (the muxer's rotation tag).
std::string RotatedClip(const ClipSpec& clipSpec, int rotate)
{
    const std::string source = testmedia::MakeClip(clipSpec);
    const std::string rotated = testmedia::ScratchDir("rotate" + std::to_string(rotate)) + "/rotated.mp4";
    if (source.empty() || testmedia::RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", source,
                                                 "-c", "copy", "-metadata:s:v:0", "rotate=" + std::to_string(rotate),
                                                 rotated}) != 0)
        return std::string();
    return rotated;
}

// The drawn frame as it is shown: turned counterclockwise by `degrees`.
cv::Mat Shown(const cv::Mat& drawn, int degrees)
{
    cv::Mat shown;
    switch (((degrees % 360) + 360) % 360) {
    case 90: cv::rotate(drawn, shown, cv::ROTATE_90_COUNTERCLOCKWISE); break;
    case 180: cv::rotate(drawn, shown, cv::ROTATE_180); break;
    case 270: cv::rotate(drawn, shown, cv::ROTATE_90_CLOCKWISE); break;
    default: shown = drawn.clone();
    }
    return shown;
}

class ReadRotation : public ::testing::TestWithParam<int> {};

// Phone clips: the picture is turned as the display matrix says, so the
// number blocks of the top left corner land where a player shows them, and
// the reported size is the upright one.
TEST_P(ReadRotation, DeliversTheUprightPicture)
{
    const ClipSpec clipSpec = Sized(Container::Mp4H264, 320, 180);
    const std::string path = RotatedClip(clipSpec, GetParam());
    ASSERT_FALSE(path.empty());
    const int degrees = DisplayRotation(path);
    ASSERT_NE(degrees % 360, 0) << "the clip carries no display matrix";
    const cv::Size upright = degrees % 180 == 0 ? cv::Size(320, 180) : cv::Size(180, 320);
    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    cv::Mat frame;
    int count = 0;
    while (p.ReadFrame(frame) == 0) {
        ASSERT_EQ(frame.size(), upright);
        const cv::Mat shown = Shown(testmedia::DrawFrame(clipSpec, count), degrees);
        EXPECT_LT(MeanDifference(frame, shown), 8.0) << "frame " << count;
        // Turned back, the frame's number reads.
        EXPECT_EQ(testmedia::ReadFrameNumber(Shown(frame, -degrees)), count);
        ++count;
    }
    EXPECT_EQ(count, clipSpec.frames);
    EXPECT_EQ(p.reader.frameWidth, upright.width);
    EXPECT_EQ(p.reader.frameHeight, upright.height);
}

INSTANTIATE_TEST_SUITE_P(Tags, ReadRotation, ::testing::Values(90, 180, 270),
                         [](const auto& info) { return "rotate" + std::to_string(info.param); });

}  // namespace

namespace {

// An export of a phone clip is written upright: the encoder gets the turned
// pictures, and the Matroska file has the upright size.
TEST(ExportRotation, WritesTheUprightPicture)
{
    const ClipSpec clipSpec = Sized(Container::Mp4H264, 320, 180);
    const std::string source = RotatedClip(clipSpec, 270);
    ASSERT_FALSE(source.empty());
    const std::string dir = testmedia::ScratchDir("export_rotated");
    VideoPipeline p;
    ASSERT_EQ(p.StartExport(source.c_str(), (dir + "/out.ivf").c_str()), 0);
    cv::Mat frame;
    int count = 0;
    while (p.ReadFrame(frame) == 0) {
        EXPECT_EQ(p.WriteFrame(frame), 0);
        ++count;
    }
    p.Finish();
    EXPECT_EQ(count, clipSpec.frames);
    const std::string mkv = dir + "/out.mkv";
    EXPECT_EQ(testmedia::Probe(mkv, "width"), "180");
    EXPECT_EQ(testmedia::Probe(mkv, "height"), "320");
    VideoPipeline back;
    ASSERT_EQ(back.OpenSource(mkv.c_str()), 0);
    ASSERT_EQ(back.ReadFrame(frame), 0);
    const cv::Mat shown = Shown(testmedia::DrawFrame(clipSpec, 0), DisplayRotation(source));
    EXPECT_LT(MeanDifference(frame, shown), 10.0);
}

}  // namespace

namespace {

// Pixels that are not square: the reader reports the shape a player shows
// them in, turned with the picture where a display matrix turns it,
// and square where the file states none.
struct AspectCase {
    const char* name;
    const char* sar;  // setsar's argument
    int rotate;       // the muxer's rotation tag, 0 for none
    int num, den;     // what the reader reports
};

void PrintTo(const AspectCase& c, std::ostream* os) { *os << c.name; }

class ReadAspect : public ::testing::TestWithParam<AspectCase> {};

TEST_P(ReadAspect, ReportsThePixelShapeOfTheUprightPicture)
{
    const AspectCase& c = GetParam();
    const std::string made = videotest::Remade(
        testmedia::MakeClip(Sized(Container::AviMjpeg, 160, 120)), std::string("aspect_") + c.name + ".mp4",
        {"-vf", std::string("setsar=") + c.sar, "-c:v", "libx264", "-preset", "veryfast", "-f", "mp4"});
    std::string path = made;
    if (c.rotate != 0 && !made.empty())
        path = videotest::Remade(made, std::string("aspect_") + c.name + "_turned.mp4",
                                 {"-c", "copy", "-metadata:s:v:0", "rotate=" + std::to_string(c.rotate), "-f", "mp4"});
    ASSERT_FALSE(path.empty());
    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    EXPECT_EQ(p.info.aspectNum, c.num);
    EXPECT_EQ(p.info.aspectDen, c.den);
    p.Finish();
}

INSTANTIATE_TEST_SUITE_P(Shapes, ReadAspect,
                         ::testing::Values(AspectCase{"square", "1", 0, 1, 1}, AspectCase{"unstated", "0", 0, 1, 1},
                                           AspectCase{"pal_wide", "128/90", 0, 64, 45},
                                           AspectCase{"pal_wide_turned", "64/45", 90, 45, 64},
                                           AspectCase{"ntsc_turned_half", "8/9", 180, 8, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
