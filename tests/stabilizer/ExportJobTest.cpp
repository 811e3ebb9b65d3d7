#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <QRegularExpression>
#include <string>

#include "stabilizer/CameraPath.h"
#include "stabilizer/CameraPathSetup.h"
#include "stabilizer/ExportJob.h"
#include "stabilizer/PosRotStabilizer.h"
#include "stabilizer/WorkerHolder.h"
#include "video/VideoPipeline.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Processes.h"
#include "tests/support/TestMedia.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/StalledSource.h"

namespace {

using testmedia::ClipSpec;

struct WindowCase {
    int w, h;
    double factor;
    int offH, offV;
    bool fits;
    CropWindow win;       // when it fits
    const char* message;  // when it does not
};

void PrintTo(const WindowCase& c, std::ostream* os)
{
    *os << c.w << "x" << c.h << " factor " << c.factor << " offsets " << c.offH << "," << c.offV;
}

class CropWindows : public ::testing::TestWithParam<WindowCase> {};

TEST_P(CropWindows, CentredEvenAndChecked)
{
    const WindowCase c = GetParam();
    ExportParameters e;
    e.CropFactor = c.factor;
    e.ExpOffH = c.offH;
    e.ExpOffV = c.offV;
    CropWindow win;
    char message[80] = {};
    ASSERT_EQ(ComputeCropWindow(e, c.w, c.h, win, message), c.fits);
    if (c.fits) {
        EXPECT_EQ(win.left, c.win.left);
        EXPECT_EQ(win.right, c.win.right);
        EXPECT_EQ(win.top, c.win.top);
        EXPECT_EQ(win.bottom, c.win.bottom);
    } else {
        EXPECT_STREQ(message, c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Export, CropWindows,
    ::testing::Values(
        // 1745 x 981 made even: columns 88..1831, rows 50..1029.
        WindowCase{1920, 1080, 1.1, 0, 0, true, {88, 1832, 50, 1030}, ""},
        WindowCase{1920, 1080, 1.0, 0, 0, true, {0, 1920, 0, 1080}, ""},
        WindowCase{1920, 1080, 1.1, 88, -50, true, {176, 1920, 0, 980}, ""},
        WindowCase{1920, 1080, 1.1, -100, 0, false, {}, "Offset horizontal=-100 exceeds limits with lower value -12"},
        WindowCase{1920, 1080, 1.1, 100, 0, false, {}, "Offset horizontal=100 exceeds limits with higher value 1932"},
        WindowCase{1920, 1080, 1.1, 0, -60, false, {}, "Offset vertical=-60 exceeds limits with lower value -10"},
        WindowCase{1920, 1080, 1.1, 0, 60, false, {}, "Offset vertical=60 exceeds limits with higher value 1090"},
        // Left and bottom both fail: the last test wins.
        WindowCase{1920, 1080, 1.1, -100, 60, false, {}, "Offset vertical=60 exceeds limits with higher value 1090"}));

TEST(ExportAngle, TurnsOnlyStrictlyBetweenTheBounds)
{
    for (double off : {0.0, 0.0005, 0.001, -0.001, 360.0, -360.0, 400.0})
        EXPECT_FALSE(TurnSwitch(off)) << off;
    for (double on : {0.0011, 10.0, -10.0, 359.9, -359.9})
        EXPECT_TRUE(TurnSwitch(on)) << on;
}

// Corrections written straight into the final stage of the three warp channels.
void SetCorrections(size_t frames, double x, double y, double a)
{
    CameraPathX.Final.Correction.assign(frames, x);
    CameraPathY.Final.Correction.assign(frames, y);
    CameraPathAngle.Final.Correction.assign(frames, a);
}

cv::Point2d BrightCentre(const cv::Mat& bgr)
{
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    const cv::Moments m = cv::moments(grey);
    return {m.m10 / m.m00, m.m01 / m.m00};
}

struct WarpCase {
    double x, y, a, scale;
    cv::Point2d dot;  // where the dot is drawn in the 320 x 180 frame
    int aspectNum = 1, aspectDen = 1;  // the pixels' shape: width over height
};

void PrintTo(const WarpCase& c, std::ostream* os)
{
    *os << "x " << c.x << " y " << c.y << " a " << c.a << " scale " << c.scale << " dot " << c.dot << " pixels "
        << c.aspectNum << ":" << c.aspectDen;
}

class Warps : public ::testing::TestWithParam<WarpCase> {};

// The correction turns the frame about its centre and then moves it by the
// shift times the scale; a scaled frame (the preview's) turns about its own
// centre.  Pixels that are not square are turned and moved as shown: their
// shift is in display units.
TEST_P(Warps, TurnAboutTheFrameCentreAndMove)
{
    const WarpCase c = GetParam();
    SetCorrections(3, c.x, c.y, c.a);
    cv::Mat frame(180, 320, CV_8UC3, cv::Scalar::all(0));
    constexpr int kShift = 4;  // the dot's centre in 1/16 pixels
    cv::circle(frame, cv::Point(cvRound(c.dot.x * 16), cvRound(c.dot.y * 16)), 4 * 16, cv::Scalar::all(255),
               cv::FILLED, cv::LINE_AA, kShift);
    const cv::Point2d before = BrightCentre(frame);
    ASSERT_NEAR(before.x, c.dot.x, 0.05);
    ASSERT_NEAR(before.y, c.dot.y, 0.05);
    PosRotStabilizer s;
    s.TakePixelAspect(c.aspectNum, c.aspectDen);
    cv::Mat out;
    s.WarpFrameScaled(frame, out, 2, c.scale);
    const cv::Point2d after = BrightCentre(out);
    const double widen = double(c.aspectNum) / c.aspectDen;  // where the picture is shown
    const cv::Point2d centre(159.5 * widen, 89.5), d = cv::Point2d(before.x * widen, before.y) - centre;
    const double tx = c.x * c.scale, ty = c.y * c.scale;
    EXPECT_NEAR(after.x * widen, centre.x + std::cos(c.a) * d.x - std::sin(c.a) * d.y + tx, 0.05 * widen);
    EXPECT_NEAR(after.y, centre.y + std::sin(c.a) * d.x + std::cos(c.a) * d.y + ty, 0.05);
    EXPECT_EQ(out.size(), frame.size());
}

const cv::Point2d kCentreDot(159.5, 89.5), kCornerDot(40, 40);

INSTANTIATE_TEST_SUITE_P(Export, Warps,
                         ::testing::Values(WarpCase{0, 0, 0.1, 1.0, kCentreDot},  // stays put
                                           WarpCase{0, 0, -0.1, 0.5, kCentreDot},
                                           WarpCase{0, 0, 0.1, 1.0, kCornerDot},
                                           WarpCase{10, -4, 0.0, 1.0, kCornerDot},
                                           WarpCase{10, -4, 0.01, 0.5, kCentreDot},
                                           WarpCase{-3, 7, -0.05, 1.0, kCornerDot},
                                           WarpCase{0, 0, 0.1, 2.0, kCornerDot},
                                           WarpCase{0, 0, 0.1, 1.0, kCornerDot, 4, 3},
                                           WarpCase{-3, 7, -0.05, 0.5, kCornerDot, 32, 27},
                                           WarpCase{10, -4, 0.0, 1.0, kCornerDot, 8, 9}));

TEST(Warp, AFrameWithoutCorrectionPassesUnmoved)
{
    SetCorrections(2, 10, 10, 0.1);
    cv::Mat frame(20, 30, CV_8UC3, cv::Scalar(1, 2, 3));
    frame.at<cv::Vec3b>(5, 5) = {200, 200, 200};
    PosRotStabilizer s;
    cv::Mat out;
    s.WarpFrame(frame, out, 2);
    EXPECT_EQ(cv::norm(frame, out, cv::NORM_INF), 0.0);
}

TEST(SmoothingPath, RefusedWithoutMotion)
{
    LogCapture log;
    PosRotStabilizer s;
    EXPECT_EQ(s.GenerateSmoothingPath(), 2);
    EXPECT_FALSE(s.PathGenerated);
    EXPECT_EQ(log.Texts(), QStringList{"No data to smooth!"});
}

// A stabilizer whose stop is requested, as the window requests it, while
// it warps a chosen frame of the export.
struct StoppingStabilizer : PosRotStabilizer {
    int stopAt = -1;
    void WarpFrame(const cv::Mat& src, cv::Mat& dst, int frame) override
    {
        PosRotStabilizer::WarpFrame(src, dst, frame);
        if (frame == stopAt)
            WorkState = 1;
    }
};

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An analysed source, paths set, camera paths configured from a default project.
struct ExportJob : ::testing::Test {
    LogCapture log;
    std::string dir = testmedia::ScratchDir("export job");
    ProjectSettings project;
    StoppingStabilizer s;

    void Analyse(const ClipSpec& clipSpec)
    {
        const std::string source = testmedia::MakeClip(clipSpec);
        ASSERT_FALSE(source.empty());
        SetPath(s.Paths.SourcePath, source);
        SetPath(s.Paths.ExportPath, dir + "/out put.ivf");
        SetPath(s.Paths.TrackingPath, dir + "/Tracking.dat");
        SetPath(s.Paths.TrackingCfgPath, dir + "/Tracking.dat.cfg");
        SetPath(s.Paths.StabilizationPath, dir + "/Stabilize.dat");
        SetPath(s.Paths.StabilizationCfgPath, dir + "/Stabilize.dat.cfg");
        ApplyPathSettings(project);
        ASSERT_EQ(s.AnalyseVideo(project.AnalysisParameters), 0);
        log.Clear();
    }
    static void SetPath(char (&buffer)[PathBuffers::Size], const std::string& path)
    {
        std::snprintf(buffer, sizeof buffer, "%s", path.c_str());
    }
    std::string Mkv() const { return dir + "/out put.mkv"; }
    // An earlier export in place of the Matroska file; its bytes.
    std::string PlaceEarlierExport()
    {
        std::string bytes(3000, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 13 + 1);
        std::ofstream(Mkv(), std::ios::binary) << bytes;
        return bytes;
    }
    // The files in the folder beside the four data files.
    std::vector<std::string> Outputs() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("Tracking.dat", 0) != 0 && name.rfind("Stabilize.dat", 0) != 0)
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ExportJob, WithoutACameraPathItSaysSo)
{
    EXPECT_EQ(s.ExportVideo(project.ExportParameters), 2);
    EXPECT_EQ(s.WorkState, 2);
    EXPECT_EQ(log.Texts(), QStringList{"Export: no camera path; analyse or read the data first!"});
}

TEST_F(ExportJob, CroppedRescaledExportKeepsEveryFrame)
{
    ClipSpec clipSpec;
    clipSpec.frames = 12;
    clipSpec.shake = true;
    Analyse(clipSpec);
    ExportParameters e;
    e.EnableCrop = true;
    e.CropFactor = 1.1;
    e.EnRescale = true;
    e.ExpResH = 160;
    e.ExpResV = 90;
    e.ExpAngle = 2.0;
    ASSERT_EQ(s.ExportVideo(e), 0);
    EXPECT_TRUE(s.PathGenerated);
    EXPECT_EQ(s.WorkState, 2);
    EXPECT_EQ(testmedia::Probe(Mkv(), "nb_read_frames"), "12");
    EXPECT_EQ(testmedia::Probe(Mkv(), "width"), "160");
    EXPECT_EQ(testmedia::Probe(Mkv(), "height"), "90");
    const QStringList run = log.Texts(1);
    EXPECT_TRUE(run.contains("Start exporting Video"));
    ASSERT_GE(run.size(), 2);
    EXPECT_EQ(run[run.size() - 2], "Exporting Video finished!");
    EXPECT_EQ(run.last(), "Export written: out put.mkv");
    EXPECT_EQ(log.Texts(4), QStringList{"Frame: 0/12 exported!"});
}

TEST_F(ExportJob, CropWindowOutsideTheFrameExportsNothing)
{
    ClipSpec clipSpec;
    clipSpec.frames = 6;
    Analyse(clipSpec);
    ExportParameters e;
    e.EnableCrop = true;
    e.CropFactor = 1.1;
    e.ExpOffH = -100;  // 320 wide: window 290, left 15 - 100
    EXPECT_EQ(s.ExportVideo(e), -1);
    EXPECT_EQ(log.Texts(3), QStringList{"Offset horizontal=-100 exceeds limits with lower value -85"});
    EXPECT_FALSE(std::filesystem::exists(Mkv()));
    EXPECT_EQ(s.WorkState, 2);
}

TEST_F(ExportJob, ASourceLongerThanItsMotionDataStopsWithAnError)
{
    ClipSpec shorter;
    shorter.frames = 8;
    Analyse(shorter);
    // Data of a matching file written before it recorded its clip: their
    // frame count is what tells them from the longer clip.
    s.DataIdentity = ClipIdentity();
    ClipSpec longer;
    longer.frames = 14;
    SetPath(s.Paths.SourcePath, testmedia::MakeClip(longer));
    const std::string earlier = PlaceEarlierExport();
    EXPECT_EQ(s.ExportVideo(project.ExportParameters), -1);
    // The whole text: a record keeps 79 bytes, a longer one reaches the user cut.
    EXPECT_EQ(log.Texts(3), QStringList{"Exporting failed: more source frames than motion data (analyse again)!"});
    EXPECT_FALSE(log.Texts(1).contains("Exporting Video finished!"));
    // Nothing of the failed export is left; the earlier one stays.
    EXPECT_TRUE(FileBytes(Mkv()) == earlier);
    EXPECT_EQ(Outputs(), std::vector<std::string>{"out put.mkv"});
}

TEST_F(ExportJob, ASourceShorterThanItsMotionDataSaysWhy)
{
    ClipSpec longer;
    longer.frames = 14;
    Analyse(longer);
    s.DataIdentity = ClipIdentity();  // as above: an older matching file
    ClipSpec shorter;
    shorter.frames = 8;
    SetPath(s.Paths.SourcePath, testmedia::MakeClip(shorter));
    const std::string earlier = PlaceEarlierExport();
    EXPECT_EQ(s.ExportVideo(project.ExportParameters), -1);
    EXPECT_EQ(log.Texts(3), QStringList{"Exporting failed: fewer source frames than motion data (analyse again)!"});
    EXPECT_FALSE(log.Texts(1).contains("Exporting Video finished!"));
    EXPECT_TRUE(FileBytes(Mkv()) == earlier);
    EXPECT_EQ(Outputs(), std::vector<std::string>{"out put.mkv"});
}

// The data read back in a later session, when the source has gone or been
// cut short since: the export says once that it cannot read the source.
TEST_F(ExportJob, ALostSourceIsReportedOnce)
{
    for (const bool truncated : {false, true}) {
        SCOPED_TRACE(truncated ? "truncated" : "removed");
        ClipSpec clipSpec;
        clipSpec.frames = 10;
        Analyse(clipSpec);
        const std::string source = dir + "/source.mp4";
        std::filesystem::copy_file(s.Paths.SourcePath, source, std::filesystem::copy_options::overwrite_existing);
        SetPath(s.Paths.SourcePath, source);
        ASSERT_EQ(s.AnalyseVideo(project.AnalysisParameters), 0);

        PosRotStabilizer later;
        later.Paths = s.Paths;
        ASSERT_EQ(later.ReadTrackingFile(project.AnalysisParameters), 0);
        ASSERT_EQ(later.ReadStabilizationFile(), 0);
        if (truncated)
            std::filesystem::resize_file(source, 600);
        else
            std::filesystem::remove(source);
        log.Clear();
        testing::internal::CaptureStdout();
        EXPECT_NE(later.ExportVideo(project.ExportParameters), 0);
        testing::internal::GetCapturedStdout();
        const QStringList errors = log.Texts(3);
        EXPECT_EQ(errors.filter("Cannot read video source.mp4 (").size(), 1) << errors.join('|').toStdString();
        EXPECT_EQ(errors.size(), 1) << errors.join('|').toStdString();
        EXPECT_FALSE(std::filesystem::exists(Mkv()));
    }
}

// A WebM source in the project folder whose export path is the source
// itself: refused, and the user's video stays whole.
TEST_F(ExportJob, AnExportOntoTheSourceIsRefused)
{
    ClipSpec clipSpec;
    clipSpec.container = testmedia::Container::WebmVp9;
    clipSpec.frames = 6;
    Analyse(clipSpec);
    const std::string source = dir + "/My Video.webm";
    std::filesystem::copy_file(s.Paths.SourcePath, source);
    SetPath(s.Paths.SourcePath, source);
    SetPath(s.Paths.ExportPath, source);
    const std::string before = FileBytes(source);
    EXPECT_EQ(s.ExportVideo(project.ExportParameters), -1);
    EXPECT_EQ(log.Texts(3), QStringList{"Export refused: My Video.webm is the source video"});
    EXPECT_FALSE(log.Texts(1).contains("Exporting Video finished!"));
    EXPECT_TRUE(FileBytes(source) == before);
    EXPECT_EQ(Outputs(), std::vector<std::string>{"My Video.webm"});
}

// A stop during the export throws the export away: the earlier one stays
// byte for byte and nothing else is left.
TEST_F(ExportJob, AnAbortedExportKeepsTheEarlierExport)
{
    ClipSpec clipSpec;
    clipSpec.frames = 12;
    clipSpec.shake = true;
    Analyse(clipSpec);
    const std::string earlier = PlaceEarlierExport();
    s.stopAt = 5;
    EXPECT_EQ(s.ExportVideo(project.ExportParameters), 10);
    EXPECT_EQ(s.WorkState, 2);
    EXPECT_EQ(log.Texts(1).last(), "Export aborted!");
    EXPECT_TRUE(log.Texts(3).isEmpty());
    EXPECT_TRUE(FileBytes(Mkv()) == earlier);
    EXPECT_EQ(Outputs(), std::vector<std::string>{"out put.mkv"});
}

// A full disk ends the export with one line that names the file, cut to
// the log's 79 bytes from the front, and the cause; no "finished", the
// earlier export stays.
TEST_F(ExportJob, AFullDiskEndsWithOneLineAndKeepsTheEarlierExport)
{
    ClipSpec clipSpec;
    clipSpec.frames = 30;
    Analyse(clipSpec);
    const std::string name = "Urlaub am Gardasee 2024 - Teil 3, Straße nach Riva del Garda (stabilisiert)";
    SetPath(s.Paths.ExportPath, dir + "/" + name + ".webm");
    const std::string mkv = dir + "/" + name + ".mkv";
    const std::string earlier(4000, 'e');
    std::ofstream(mkv, std::ios::binary) << earlier;
    int result = 0;
    {
        FileSizeLimit limit(4000);
        ASSERT_TRUE(limit.ok);
        result = s.ExportVideo(project.ExportParameters);
    }
    EXPECT_EQ(result, -1);
    const QStringList errors = log.Texts(3);
    ASSERT_EQ(errors.size(), 1) << errors.join("\n").toStdString();
    const QByteArray line = errors[0].toUtf8();
    EXPECT_LE(line.size(), 79);
    EXPECT_TRUE(line.startsWith("Exporting failed: cannot write ...")) << line.toStdString();
    // The encoded video could not be written: its name and the cause.
    EXPECT_TRUE(line.endsWith("(stabilisiert).ivf (File too large)")) << line.toStdString();
    EXPECT_FALSE(log.Texts(1).contains("Exporting Video finished!"));
    EXPECT_TRUE(FileBytes(mkv) == earlier);
    EXPECT_EQ(Outputs(), std::vector<std::string>{name + ".mkv"});
}

struct NoPicture {
    const char* name;
    double cropFactor;  // 0: no crop
    int resH, resV;     // 0: no rescale
    const char* message;
};

void PrintTo(const NoPicture& c, std::ostream* os) { *os << c.name; }

class ExportSize : public ExportJob, public ::testing::WithParamInterface<NoPicture> {};

// Settings that leave less than 16 x 16 pixels are refused before anything
// is written.
TEST_P(ExportSize, BelowSixteenPixelsIsRefused)
{
    const NoPicture& c = GetParam();
    ClipSpec clipSpec;
    clipSpec.frames = 6;
    Analyse(clipSpec);
    ExportParameters e;
    e.EnableCrop = c.cropFactor > 0;
    e.CropFactor = c.cropFactor > 0 ? c.cropFactor : 1.0;
    e.EnRescale = c.resH > 0;
    e.ExpResH = c.resH;
    e.ExpResV = c.resV;
    EXPECT_EQ(s.ExportVideo(e), c.message ? -1 : 0);
    if (c.message) {
        EXPECT_EQ(log.Texts(3), QStringList{c.message});
        EXPECT_TRUE(Outputs().empty());
    } else {
        EXPECT_TRUE(log.Texts(3).isEmpty()) << log.Texts(3).join("\n").toStdString();
        EXPECT_EQ(testmedia::Probe(Mkv(), "nb_read_frames"), "6");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ExportSize,
    ::testing::Values(
        // 320 x 180 cut by 50: 6 x 3, made even.
        NoPicture{"crop_zoom_5000", 50.0, 0, 0, "Export refused: frames of 6 x 2, less than 16 x 16!"},
        NoPicture{"crop_zoom_1200", 12.0, 0, 0, "Export refused: frames of 26 x 14, less than 16 x 16!"},
        // A window too small is no picture, whatever it is scaled to.
        NoPicture{"crop_then_rescale", 50.0, 320, 180, "Export refused: frames of 6 x 2, less than 16 x 16!"},
        NoPicture{"rescale_small", 0, 16, 8, "Export refused: frames of 16 x 8, less than 16 x 16!"},
        NoPicture{"smallest_taken", 0, 16, 16, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCorrection {
    const char* name;
    int channel;  // 0 x, 1 y, 2 angle
    double value;
};

void PrintTo(const BadCorrection& c, std::ostream* os) { *os << c.name; }

class Corrections : public ExportJob, public ::testing::WithParamInterface<BadCorrection> {};

// A correction that is no number, or moves the frame out of the picture,
// is refused rather than exported as flat frames.
TEST_P(Corrections, ThatLeaveNoPictureAreRefused)
{
    const BadCorrection& c = GetParam();
    ClipSpec clipSpec;
    clipSpec.frames = 6;
    Analyse(clipSpec);
    ASSERT_EQ(s.GenerateSmoothingPath(), 0);
    CameraPath* paths[] = {&CameraPathX, &CameraPathY, &CameraPathAngle};
    paths[c.channel]->Final.Correction.at(3) = c.value;
    log.Clear();
    EXPECT_EQ(s.ExportVideo(project.ExportParameters), -1);
    EXPECT_EQ(log.Texts(3), QStringList{"Export refused: the correction of frame 3 leaves no picture!"});
    EXPECT_FALSE(log.Texts(1).contains("Exporting Video finished!"));
    EXPECT_TRUE(Outputs().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Values, Corrections,
    ::testing::Values(BadCorrection{"infinite_x", 0, std::numeric_limits<double>::infinity()},
                      BadCorrection{"nan_y", 1, std::numeric_limits<double>::quiet_NaN()},
                      BadCorrection{"nan_angle", 2, std::numeric_limits<double>::quiet_NaN()},
                      BadCorrection{"huge_y", 1, -1e308}, BadCorrection{"a_frame_width", 0, 320.0},
                      BadCorrection{"a_frame_height", 1, -180.0}),
    [](const auto& info) { return std::string(info.param.name); });

// The path a user sets: a manual path point of 1e308 on the vertical tab.
TEST_F(ExportJob, AnAbsurdManualPathIsRefused)
{
    ClipSpec clipSpec;
    clipSpec.frames = 6;
    Analyse(clipSpec);
    project.FlowV.EnableManualPath = true;
    project.UseFlowVSettings = true;
    PathSection section;
    section.Points = {{0, 1e308}, {5, 1e308}};
    project.FlowV.ManualPath = {section};
    ApplyPathSettings(project);
    ASSERT_EQ(s.GenerateSmoothingPath(), 0);
    log.Clear();
    EXPECT_EQ(s.ExportVideo(project.ExportParameters), -1);
    const QStringList errors = log.Texts(3);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Export refused: the correction of frame ")) << errors[0].toStdString();
    EXPECT_TRUE(Outputs().empty());
}

// Frame index of the video at path, as decoded; empty when it cannot be read.
cv::Mat DecodedFrame(const std::string& path, int index)
{
    VideoPipeline pipeline;
    cv::Mat frame;
    if (pipeline.OpenSource(path.c_str()) != 0)
        return frame;
    for (int i = 0; i <= index; ++i)
        if (pipeline.ReadFrame(frame) != 0) {
            frame.release();
            break;
        }
    cv::Mat copy = frame.clone();
    pipeline.Finish();
    return copy;
}

double MeanDifference(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    const cv::Scalar m = cv::mean(diff);
    return (m[0] + m[1] + m[2]) / 3.0;
}

TEST_F(ExportJob, ManualRotationPathOfTheRotationTabTurnsTheExportedFrames)
{
    ClipSpec clipSpec;
    clipSpec.frames = 12;
    clipSpec.shake = true;
    Analyse(clipSpec);
    const ExportParameters e;
    auto exportTo = [&](const std::string& name) {
        ApplyPathSettings(project);
        EXPECT_EQ(s.GenerateSmoothingPath(), 0);
        EXPECT_EQ(s.ExportVideo(e), 0);
        std::filesystem::rename(Mkv(), dir + "/" + name);
        return DecodedFrame(dir + "/" + name, 6);
    };
    const cv::Mat plain = exportTo("plain.mkv");
    const double plainCorrection = CameraPathAngle.Final.Correction.at(6);
    const cv::Mat again = exportTo("again.mkv");

    // A flat manual path of 12 degrees, entered on the rotation tab (the
    // frame turns about its centre, so its edges move by about 30 pixels).
    project.FlowAngle.EnableManualPath = true;
    PathSection section;
    section.Points = {{0, 12.0}, {11, 12.0}};
    project.FlowAngle.ManualPath = {section};
    const cv::Mat turned = exportTo("turned.mkv");

    EXPECT_DOUBLE_EQ(project.FlowAngleRad.ManualPath.at(0).Points.front().Value, 12.0 * M_PI / 180.0);
    EXPECT_GT(std::abs(CameraPathAngle.Final.Correction.at(6) - plainCorrection), 0.05);
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(turned.empty());
    ASSERT_FALSE(again.empty());
    const double unchanged = MeanDifference(plain, again);
    EXPECT_LT(unchanged, 10.0);  // the real-time encoder's own variation (about 4 here)
    EXPECT_GT(MeanDifference(plain, turned), 3 * unchanged + 15.0);
}

struct TurnCase {
    const char* name;
    double angle, cropFactor;
};

void PrintTo(const TurnCase& c, std::ostream* os) { *os << c.name; }

class ExportTurn : public ExportJob, public ::testing::WithParamInterface<TurnCase> {};

// The export angle turns the frame about its centre before the crop window
// is cut: what is exported is the source turned in place, not a frame swung
// about its top-left corner out of the window.
TEST_P(ExportTurn, TurnsAboutTheFrameCentre)
{
    const TurnCase& c = GetParam();
    ClipSpec clipSpec;  // a still camera: the corrections are about zero
    clipSpec.frames = 10;
    Analyse(clipSpec);
    ExportParameters e;
    e.EnableCrop = true;
    e.CropFactor = c.cropFactor;
    e.ExpAngle = c.angle;
    ASSERT_EQ(s.ExportVideo(e), 0);
    const cv::Mat exported = DecodedFrame(Mkv(), 6);
    const cv::Mat source = DecodedFrame(s.Paths.SourcePath, 6);
    ASSERT_FALSE(exported.empty());
    ASSERT_FALSE(source.empty());
    CropWindow win;
    char message[80];
    ASSERT_TRUE(ComputeCropWindow(e, source.cols, source.rows, win, message));
    const cv::Rect rect(win.left, win.top, win.right - win.left, win.bottom - win.top);
    ASSERT_EQ(exported.size(), rect.size());
    auto turnedAbout = [&](cv::Point2f pivot) {
        cv::Mat turned;
        cv::warpAffine(source, turned, cv::getRotationMatrix2D(pivot, c.angle, 1.0), source.size());
        return turned(rect).clone();
    };
    const double centre = MeanDifference(exported, turnedAbout({159.5f, 89.5f}));
    EXPECT_LT(centre, 10.0);
    EXPECT_GT(MeanDifference(exported, turnedAbout({0.0f, 0.0f})), 3 * centre + 15.0);
    // Inside a window the turned frame covers, no black wedge.
    if (c.cropFactor >= 1.2) {
        cv::Mat grey;
        cv::cvtColor(exported, grey, cv::COLOR_BGR2GRAY);
        for (const cv::Point corner : {cv::Point(1, 1), cv::Point(grey.cols - 2, 1), cv::Point(1, grey.rows - 2),
                                       cv::Point(grey.cols - 2, grey.rows - 2)})
            EXPECT_GT(grey.at<uchar>(corner), 20) << corner;
    }
}

INSTANTIATE_TEST_SUITE_P(Angles, ExportTurn,
                         ::testing::Values(TurnCase{"five_degrees", 5.0, 1.2}, TurnCase{"half_turn", 180.0, 1.1},
                                           TurnCase{"minus_three_degrees", -3.0, 1.2}),
                         [](const auto& info) { return std::string(info.param.name); });

// An mkvmerge that says it succeeded but wrote half a Matroska file: the
// job fails rather than telling "Export written", the earlier export stays
// byte for byte, the encoded video is kept and the log says why.
TEST_F(ExportJob, AHalfWrittenMatroskaFileIsNotTakenForTheExport)
{
    ClipSpec clipSpec;
    clipSpec.frames = 12;
    Analyse(clipSpec);
    const std::string earlier = PlaceEarlierExport();
    const std::string bin = testmedia::ScratchDir("half_merge");
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    // The real mkvmerge, then the file cut to half its size.
    std::ofstream(bin + "/mkvmerge") << "#!/bin/sh\nPATH='" << saved << "'\nmkvmerge \"$@\" > /dev/null\n"
                                     << "truncate -s $(($(stat -c %s \"$2\") / 2)) \"$2\"\nexit 0\n";
    std::filesystem::permissions(bin + "/mkvmerge", std::filesystem::perms::owner_all);
    setenv("PATH", (bin + ":" + saved).c_str(), 1);
    const int result = s.ExportVideo(project.ExportParameters);
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(s.WorkState, 2);
    const QStringList errors = log.Texts(3);
    ASSERT_EQ(errors.size(), 1) << errors.join("\n").toStdString();
    // Where it is cut decides whether any frame of it can be read.
    const QRegularExpression why("^mkvmerge (wrote \\d+ of 12 frames|made a broken Matroska file); "
                                 "the export is kept as out put.ivf$");
    EXPECT_TRUE(why.match(errors[0]).hasMatch()) << errors[0].toStdString();
    EXPECT_FALSE(log.Texts(1).contains("Exporting Video finished!"));
    EXPECT_TRUE(log.Texts(1).filter("Export written").isEmpty());
    EXPECT_TRUE(FileBytes(Mkv()) == earlier);
    EXPECT_EQ(testmedia::Probe(dir + "/out put.ivf", "nb_read_frames"), "12");
    EXPECT_EQ(Outputs(), (std::vector<std::string>{"out put.ivf", "out put.mkv"}));
}

class MergeThatNeverEnds : public ExportJob, public ::testing::WithParamInterface<bool> {};

// The window's Abort while mkvmerge hangs ends mkvmerge (also one that
// ignores the request to end) and the job: "Export aborted!" once, nothing
// of the export left, the earlier export byte for byte.
TEST_P(MergeThatNeverEnds, IsEndedByAbort)
{
    ClipSpec clipSpec;
    clipSpec.frames = 6;
    Analyse(clipSpec);
    const std::string earlier = PlaceEarlierExport();
    const std::string bin = testmedia::ScratchDir(std::string("hanging_merge_") + (GetParam() ? "stubborn" : "plain"));
    std::ofstream(bin + "/mkvmerge") << processes::EndlessScript(GetParam());
    std::filesystem::permissions(bin + "/mkvmerge", std::filesystem::perms::owner_all);
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    setenv("PATH", (bin + ":" + saved).c_str(), 1);

    std::atomic<pid_t> merge{0};
    int result = 0;
    const bool returned = stalled::ReturnsByItself(
        [&] {
            std::thread abort([&] {
                merge = processes::WaitForPid(bin + "/pid");
                StopJob(&s);  // as the window's Abort: waits until the job has ended
            });
            result = s.ExportVideo(project.ExportParameters);
            abort.join();
        },
        [&] {
            if (merge > 0)
                ::kill(merge, SIGKILL);
        },
        waits::kJobMs);
    setenv("PATH", saved.c_str(), 1);
    EXPECT_TRUE(returned) << "the job waited for mkvmerge after Abort";
    ASSERT_GT(merge, 0) << "mkvmerge was not started";
    EXPECT_FALSE(processes::Runs(merge));
    EXPECT_EQ(result, 10);
    EXPECT_EQ(s.WorkState, 2);
    EXPECT_EQ(log.Texts(1).filter("Export aborted!").size(), 1);
    EXPECT_FALSE(log.Texts(1).contains("Exporting Video finished!"));
    EXPECT_TRUE(log.Texts(3).isEmpty()) << log.Texts(3).join("\n").toStdString();
    EXPECT_TRUE(FileBytes(Mkv()) == earlier);
    EXPECT_EQ(Outputs(), std::vector<std::string>{"out put.mkv"});
}

// false: mkvmerge ends on the request to end; true: it ignores it and is killed.
INSTANTIATE_TEST_SUITE_P(Merges, MergeThatNeverEnds, ::testing::Bool());

}  // namespace
