#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QVariant>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <opencv2/imgproc.hpp>

#include "player/PlayerConverter.h"
#include "tests/player/PlayerTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

// A converter on a project's export settings, with the pictures it emits kept
// as copies (it reuses its buffers for the next frame).
struct Converter : ::testing::Test {
    LogCapture log;
    ProjectSettings project;
    PlayerConverter converter;
    QImage source, exported;
    int sourceCount = 0, exportCount = 0;

    void SetUp() override
    {
        playertest::ClearPaths();
        converter.exportParameters = &project.ExportParameters;
        QObject::connect(&converter, &PlayerConverter::SrcImageReady, [this](QImage image) {
            source = image.copy();
            ++sourceCount;
        });
        QObject::connect(&converter, &PlayerConverter::ExpImageReady, [this](QImage image) {
            exported = image.copy();
            ++exportCount;
        });
    }
    void TearDown() override { playertest::ClearPaths(); }
    ExportParameters& Export() { return project.ExportParameters; }
    static cv::Mat Frame(int w, int h)
    {
        cv::Mat frame(h, w, CV_8UC3, cv::Scalar(40, 80, 160));  // BGR
        cv::rectangle(frame, cv::Rect(w / 3, h / 3, w / 6, h / 6), cv::Scalar(255, 255, 255), cv::FILLED);
        return frame;
    }
};

struct WindowCase {
    int w, h;
    double factor;
    int offH, offV;
    bool valid;
    int firstColumn, endColumn, firstRow, endRow;
    const char* message;  // logged at level 3 once for both frames, or ""
};

void PrintTo(const WindowCase& c, std::ostream* os)
{
    *os << c.w << "x" << c.h << " factor " << c.factor << " offsets " << c.offH << "," << c.offV;
}

class CropWindow : public Converter, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(CropWindow, IsTheExportsWindowScaledByTheZoom)
{
    const WindowCase c = GetParam();
    playertest::SetKnownCorrections(project, 10);
    Export().CropFactor = c.factor;
    Export().ExpOffH = c.offH;
    Export().ExpOffV = c.offV;
    const cv::Mat frame = Frame(c.w, c.h);
    converter.processFrame(frame, 0);
    converter.processFrame(frame, 1);
    EXPECT_EQ(converter.geometryValid, c.valid);
    EXPECT_EQ(converter.firstColumn, c.firstColumn);
    EXPECT_EQ(converter.endColumn, c.endColumn);
    EXPECT_EQ(converter.firstRow, c.firstRow);
    EXPECT_EQ(converter.endRow, c.endRow);
    EXPECT_EQ(source.size(), QSize(c.w / 2, c.h / 2));
    const QStringList expected = *c.message ? QStringList{c.message} : QStringList{};
    EXPECT_EQ(log.Texts(3), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Zoom05, CropWindow,
    ::testing::Values(
        WindowCase{1920, 1080, 1.2, 0, 0, true, 80, 880, 45, 495, ""},
        WindowCase{1920, 1080, 1.2, 200, 0, false, 180, 980, 45, 495,
                   "Offset horizontal=100 exceeds limits with higher value 980"},
        // Left and bottom both broken: only the last test's message.
        WindowCase{1920, 1080, 1.2, -200, 200, false, -20, 780, 145, 595,
                   "Offset vertical=100 exceeds limits with higher value 595"},
        WindowCase{1920, 1080, 1.0, 0, 0, true, 0, 960, 0, 540, ""},
        WindowCase{1922, 1080, 1.0, 0, 0, true, 0, 960, 0, 540, ""}));  // 961 wide: 960 kept

TEST_F(Converter, FrameZeroAndNewDataRecomputeTheWindow)
{
    playertest::SetKnownCorrections(project, 10);
    Export().CropFactor = 1.2;
    const cv::Mat frame = Frame(1920, 1080);
    converter.processFrame(frame, 3);
    ASSERT_EQ(converter.endColumn, 880);
    Export().CropFactor = 1.0;
    converter.processFrame(frame, 4);
    EXPECT_EQ(converter.endColumn, 880);  // a valid window stays
    converter.NewStabilizationData();
    converter.processFrame(frame, 5);
    EXPECT_EQ(converter.endColumn, 960);
    Export().CropFactor = 1.2;
    converter.processFrame(frame, 0);
    EXPECT_EQ(converter.endColumn, 880);
    converter.SetZoom(0.25);
    converter.processFrame(frame, 6);
    EXPECT_EQ(converter.endColumn, 440);
    EXPECT_EQ(source.size(), QSize(480, 270));
}

TEST_F(Converter, AWindowThatDoesNotFitIsLoggedOnceUntilTheSettingsChange)
{
    playertest::SetKnownCorrections(project, 30);
    Export().CropFactor = 1.2;
    Export().ExpOffH = 200;  // 100 at zoom 0.5: beyond the 80-pixel margin
    const cv::Mat frame = Frame(1920, 1080);
    const QString wide = "Offset horizontal=100 exceeds limits with higher value 980";
    // Stepped through, played again from the start, and redrawn after the
    // plots refreshed: the same window, the same single line.
    for (int k = 0; k < 25; ++k)
        converter.processFrame(frame, k);
    converter.processFrame(frame, 0);
    converter.NewStabilizationData();
    converter.processFrame(frame, 1);
    EXPECT_FALSE(converter.geometryValid);
    EXPECT_EQ(log.Texts(3), QStringList{wide});

    // A changed offset is taken at the next frame and said once.
    log.Clear();
    Export().ExpOffH = 240;
    for (int k = 2; k < 6; ++k)
        converter.processFrame(frame, k);
    EXPECT_EQ(converter.firstColumn, 200);
    EXPECT_EQ(log.Texts(3), QStringList{"Offset horizontal=120 exceeds limits with higher value 1000"});

    // A window that fits again is taken without new data; a relapse to the
    // first offset is said again.
    log.Clear();
    Export().ExpOffH = 0;
    converter.processFrame(frame, 6);
    EXPECT_TRUE(converter.geometryValid);
    EXPECT_EQ(converter.firstColumn, 80);
    Export().ExpOffH = 200;
    converter.processFrame(frame, 0);
    converter.processFrame(frame, 7);
    EXPECT_EQ(log.Texts(3), QStringList{wide});
    // So is the same offset at another zoom.
    log.Clear();
    converter.SetZoom(0.25);
    converter.processFrame(frame, 8);
    converter.processFrame(frame, 9);
    EXPECT_EQ(log.Texts(3), QStringList{"Offset horizontal=50 exceeds limits with higher value 490"});
}

TEST_F(Converter, BeforeAnyCameraPathAWindowThatDoesNotFitIsLoggedOnce)
{
    Export().CropFactor = 1.2;
    Export().ExpOffV = -200;
    for (int k = 0; k < 5; ++k)
        converter.processFrame(Frame(1920, 1080), k);
    EXPECT_EQ(sourceCount, 5);
    EXPECT_EQ(log.Texts(3), QStringList{"Offset vertical=-100 exceeds limits with lower value -55"});
}

TEST_F(Converter, WithoutCameraPathsOnlyTheSourceIsShown)
{
    converter.processFrame(Frame(320, 180), 1);
    EXPECT_EQ(sourceCount, 1);
    EXPECT_EQ(exportCount, 0);
    EXPECT_EQ(source.pixel(2, 2), qRgb(160, 80, 40));  // turned into RGB
    EXPECT_TRUE(log.Texts().isEmpty());
    converter.processFrame(cv::Mat(), 2);  // an empty frame shows nothing
    EXPECT_EQ(sourceCount, 1);
}

TEST_F(Converter, CroppedOrOutlinedStabilizedPicture)
{
    playertest::SetKnownCorrections(project, 10);
    Export().CropFactor = 1.25;
    const cv::Mat frame = Frame(320, 180);  // zoom 0.5: 160 x 90, window 128 x 72 at 16, 9
    converter.processFrame(frame, 2);       // correction 0 for frame 2
    ASSERT_TRUE(converter.geometryValid);
    ASSERT_EQ(exported.size(), QSize(128, 72));
    EXPECT_EQ(exported, source.copy(16, 9, 128, 72));

    converter.SetCrop(false);
    converter.processFrame(frame, 2);
    ASSERT_EQ(exported.size(), QSize(160, 90));
    const QRgb outline = qRgb(120, 255, 120);
    EXPECT_EQ(exported.pixel(16, 40), outline);
    EXPECT_EQ(exported.pixel(144, 40), outline);  // the end column is drawn just outside the window
    EXPECT_EQ(exported.pixel(60, 9), outline);
    EXPECT_EQ(exported.pixel(60, 81), outline);
    EXPECT_EQ(exported.pixel(20, 40), source.pixel(20, 40));

    // An invalid window: the whole picture, no outline.
    Export().ExpOffH = 100;
    converter.NewStabilizationData();
    converter.processFrame(frame, 2);
    EXPECT_FALSE(converter.geometryValid);
    EXPECT_EQ(exported, source);
}

TEST_F(Converter, ThePictureIsMovedByItsOwnFramesCorrectionScaledByTheZoom)
{
    playertest::SetKnownCorrections(project, 10);
    converter.SetCrop(false);
    Export().CropFactor = 1.0;
    const cv::Mat frame = testmedia::DrawFrame(testmedia::ClipSpec(), 0);
    for (int k : {1, 3, 4}) {
        converter.processFrame(frame, k);
        EXPECT_EQ(playertest::MeasuredShift(source, exported), playertest::ShiftOf(k) / 2) << k;
    }
}

TEST_F(Converter, TheStabilizedPictureIsTheStabilizersWarpOfTheSourcePicture)
{
    playertest::SetKnownCorrections(project, 10);
    CameraPathY.Final.Correction[3] = -9.0;
    CameraPathAngle.Final.Correction[3] = 0.04;  // turned about the centre and shifted both ways
    Export().CropFactor = 1.25;
    const cv::Mat frame = testmedia::DrawFrame(testmedia::ClipSpec(), 3);
    converter.processFrame(frame, 3);
    ASSERT_TRUE(converter.geometryValid);

    cv::Mat warped;
    WorkerHolder.stabilizer->WarpFrameScaled(playertest::AsMat(source), warped, 3, 0.5);
    const cv::Mat window = warped(cv::Rect(converter.firstColumn, converter.firstRow, converter.cropWidth,
                                           converter.cropHeight));
    cv::Mat difference;
    cv::absdiff(playertest::AsMat(exported), window, difference);
    double max = 0;
    cv::minMaxLoc(difference.reshape(1), nullptr, &max);
    EXPECT_LT(cv::mean(difference.reshape(1))[0], 1.0);
    EXPECT_LE(max, 3);
}

struct MissingCase {
    const char* name;
    int width;
    double zoom, factor;
    int index;
    bool sourceShown;
    const char* message;
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class NoStabilizedPicture : public Converter, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(NoStabilizedPicture, ShowsTheSourceAndSaysWhyOnce)
{
    const MissingCase c = GetParam();
    playertest::SetKnownCorrections(project, 10);
    Export().CropFactor = c.factor;
    converter.SetZoom(c.zoom);
    const cv::Mat frame = Frame(c.width, 18);
    for (int i = 0; i < 3; ++i)
        converter.processFrame(frame, c.index + i);
    const QStringList errors = log.Texts(3);
    ASSERT_EQ(errors, QStringList{c.message});
    EXPECT_LE(std::strlen(c.message), 79u);
    if (c.sourceShown) {
        EXPECT_EQ(sourceCount, 3);
        EXPECT_EQ(exported, source);
    } else {
        EXPECT_EQ(sourceCount + exportCount, 0);
    }
    // Back to a frame with everything it needs: stabilized again, and a
    // later relapse is reported again.
    Export().CropFactor = 1.0;
    converter.SetZoom(1.0);
    converter.processFrame(Frame(32, 18), 1);
    EXPECT_EQ(playertest::MeasuredShift(source, exported, 6), playertest::ShiftOf(1));
    log.Clear();
    Export().CropFactor = c.factor;
    converter.SetZoom(c.zoom);
    converter.processFrame(frame, c.index);
    EXPECT_EQ(log.Texts(3), QStringList{c.message});
}

INSTANTIATE_TEST_SUITE_P(
    Converter, NoStabilizedPicture,
    ::testing::Values(
        MissingCase{"frame past the analysed ones", 32, 1.0, 1.0, 10, true,
                    "Preview: frame 10 has no correction (analyse again), not stabilized"},
        MissingCase{"crop factor 0", 32, 1.0, 0.0, 1, true, "Preview: crop factor 0 is not above 0, not stabilized"},
        MissingCase{"negative crop factor", 32, 1.0, -1.5, 1, true,
                    "Preview: crop factor -1.5 is not above 0, not stabilized"},
        MissingCase{"zoomed to nothing", 12, 0.05, 1.0, 1, false,
                    "Preview: zoom 0.05 leaves no picture of the 12x18 source"}));

// A paused preview redrawn over and over while a job smooths the camera
// paths again on another thread, to lengths that move their buffers.  Run
// under ThreadSanitizer, which reports any read of the paths outside the lock.
TEST_F(Converter, RedrawsWhileAJobSmoothsThePathsAgain)
{
    playertest::SetKnownCorrections(project, 40);
    Export().CropFactor = 1.25;
    PosRotStabilizer job;
    job.Width = 320;
    job.Height = 180;
    job.Fps = 25;
    job.MotionPresent = true;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int round = 0; round < 100; ++round) {
            const size_t n = round % 2 ? 400 : 40;
            job.Dx.assign(n, 1.5);
            job.Dy.assign(n, -0.5);
            job.Angle.assign(n, 0.001);
            job.AngleDeg.assign(n, 0.001 * 180.0 / CV_PI);
            job.GenerateSmoothingPath();
        }
        done = true;
    });
    const cv::Mat frame = Frame(320, 180);
    int redraws = 0;
    do {
        converter.processFrame(frame, 1 + redraws % 30);  // every one of them has a correction
        ++redraws;
    } while (!done);
    worker.join();
    EXPECT_EQ(sourceCount, redraws);
    EXPECT_EQ(exportCount, redraws);
    EXPECT_EQ(exported.size(), QSize(128, 72));
    EXPECT_TRUE(log.Texts(3).isEmpty());
}

// Whether a thread waits for m: glibc marks a locked mutex 2 once a second
// thread has gone to sleep on it (1 while nobody waits).
bool SomeoneWaitsFor(std::mutex& m)
{
    return __atomic_load_n(&m.native_handle()->__data.__lock, __ATOMIC_ACQUIRE) == 2;
}

// The preview reads the camera paths under the lock a job's smoothing run
// holds.  While another thread holds it, a conversion may show the source but
// makes no stabilized picture; it makes it once the lock is let go.  The test
// waits for the conversion either to wait for the lock or to finish without it.
TEST_F(Converter, NoStabilizedPictureWhileAnotherThreadHoldsTheCameraPaths)
{
    playertest::SetKnownCorrections(project, 40);
    std::atomic<int> stabilized{0};
    std::atomic<bool> returned{false};
    QObject::connect(&converter, &PlayerConverter::ExpImageReady, [&] { ++stabilized; });
    converter.SetCrop(false);
    Export().CropFactor = 1.0;
    const cv::Mat frame = testmedia::DrawFrame(testmedia::ClipSpec(), 0);

    std::unique_lock<std::mutex> smoothing(CameraPathMutex);
    std::thread converting([&] {
        converter.processFrame(frame, 3);
        returned = true;
    });
    while (!SomeoneWaitsFor(CameraPathMutex) && !returned)
        std::this_thread::yield();
    EXPECT_EQ(stabilized, 0) << "converted while the camera paths were locked";
    EXPECT_FALSE(returned);
    smoothing.unlock();
    converting.join();

    EXPECT_EQ(stabilized, 1);
    EXPECT_EQ(sourceCount, 1);
    EXPECT_EQ(playertest::MeasuredShift(source, exported), playertest::ShiftOf(3) / 2);  // frame 3's own correction
}

TEST_F(Converter, KeepLatestModeConvertsOnlyTheNewestFrame)
{
    converter.setProperty("processAll", QVariant(false));
    converter.processFrame(Frame(64, 36), 1);
    converter.processFrame(Frame(128, 72), 2);
    EXPECT_EQ(sourceCount, 0);  // converted when the event loop is free
    EXPECT_EQ(log.Texts(5), QStringList{"Converter dropped frame!"});  // (runs the event loop)
    EXPECT_EQ(sourceCount, 1);
    EXPECT_EQ(source.size(), QSize(64, 36));  // the second frame at zoom 0.5
    EXPECT_TRUE(converter.pending.empty());
    EXPECT_FALSE(converter.pendingTimer.isActive());
    converter.processFrame(Frame(64, 36), 3);  // nothing pending: nothing dropped
    EXPECT_EQ(log.Texts(5).size(), 1);
    EXPECT_EQ(sourceCount, 2);
}

TEST(WrapImageAsMat, WritesIntoTheImagesPaddedRows)
{
    QImage image;
    cv::Mat view = PlayerConverter::WrapImageAsMat(image, 5, 3);  // 15 bytes a row, padded to 16
    ASSERT_EQ(image.size(), QSize(5, 3));
    EXPECT_EQ(image.format(), QImage::Format_RGB888);
    EXPECT_EQ(view.step[0], 16u);
    view.setTo(cv::Scalar(1, 2, 3));
    EXPECT_EQ(image.pixel(4, 2), qRgb(1, 2, 3));
    const uchar* buffer = image.constBits();
    view = PlayerConverter::WrapImageAsMat(image, 5, 3);
    EXPECT_EQ(image.constBits(), buffer);  // same size: same buffer
}

}  // namespace
