#include <gtest/gtest.h>

#include <QByteArray>
#include <QScrollArea>
#include <cstdio>
#include <optional>
#include <string>

#include "forms/PreviewPlayerForm.h"
#include "graph/SimplePlot.h"
#include "player/ImageViewer.h"
#include "player/PreviewPlayer.h"
#include "stabilizer/ExportJob.h"
#include "tests/player/PlayerTestSupport.h"
#include "tests/support/Environment.h"
#include "tests/support/TestMedia.h"

namespace {

using testmedia::ClipSpec;

// A player standing alone on a project whose source is a made clip, as the
// main window builds it.
struct Player : ::testing::Test {
    std::optional<testsupport::ScopedEnvironment> home;
    ProjectSettings project;
    std::unique_ptr<PreviewPlayer> player;
    Ui_PreviewPlayer* form = nullptr;

    void SetUp() override
    {
        home.emplace(testsupport::Variables{{"HOME", testmedia::ScratchDir("player home").c_str()}});
        playertest::ClearPaths();
        player = std::make_unique<PreviewPlayer>(nullptr, &project);
        form = player->form;
    }
    void TearDown() override
    {
        player.reset();
        playertest::ClearPaths();
    }
    void UseClip(const ClipSpec& clipSpec)
    {
        const std::string path = testmedia::MakeClip(clipSpec);
        ASSERT_FALSE(path.empty());
        std::snprintf(project.PathBuffers.SourcePath, PathBuffers::Size, "%s", path.c_str());
    }
    static ClipSpec Frames(int frames, int fps = 25)
    {
        ClipSpec clipSpec;
        clipSpec.frames = frames;
        clipSpec.fpsNum = fps;
        return clipSpec;
    }
    // After a job: analysed paths with known corrections, the stabilized views on.
    void Analysed(int frames)
    {
        playertest::SetKnownCorrections(project, frames);
        player->state = JobDone;
        player->View(form->comboBoxView->currentIndex());
        player->UpdatePlotFlags();
    }
    QImage Source() const { return player->srcViewer->image(); }
    QImage Exported() const { return player->expViewer->image(); }
    // The frame shown and the stabilized picture moved by that frame's own correction.
    void ExpectShown(int frame)
    {
        EXPECT_EQ(playertest::NumberIn(Source()), frame);
        EXPECT_EQ(playertest::MeasuredShift(Source(), Exported()), playertest::ShiftOf(frame) / 2) << frame;
    }
    bool Visible(QWidget* w) const { return w->isVisibleTo(player.get()); }
    // In time mode: the length shown, and the frame shown at a whole second.
    void ExpectTimes(const char* length, int second, int frame)
    {
        form->pushButtonTime->click();
        EXPECT_EQ(form->labelMax->text(), length);
        form->spinBoxSec->setValue(second);
        EXPECT_EQ(form->spinBoxIdx->value(), frame);
        EXPECT_EQ(playertest::NumberIn(Source()), frame);
    }
};

TEST_F(Player, StartsInFrameModeAtThirtyFramesPerSecondShowingOnlyTheSource)
{
    EXPECT_EQ(form->labelMax->text(), "/1000000");
    EXPECT_EQ(form->spinBoxFPS->value(), 30);
    EXPECT_DOUBLE_EQ(player->capture.interval, 1000.0 / 30);
    EXPECT_EQ(player->capture.timer.interval(), 33);
    EXPECT_DOUBLE_EQ(player->converter.zoom, 0.5);
    EXPECT_FALSE(player->converter.crop);  // from the unchecked "Crop" box
    EXPECT_TRUE(Visible(form->spinBoxIdx));
    EXPECT_FALSE(Visible(form->spinBoxMin));
    EXPECT_TRUE(Visible(form->scrollAreaPlaySrc));
    EXPECT_FALSE(Visible(form->scrollAreaPlayExport));
    EXPECT_FALSE(Visible(form->scrollAreaH));
    EXPECT_EQ(form->scrollAreaH->widget(), player->plotH.PlotWidget);
    EXPECT_EQ(form->scrollAreaPlaySrc->widget(), player->srcViewer);
    EXPECT_EQ(form->comboBoxView->itemText(5), "View Export+Graph");
}

TEST_F(Player, OpenSetsRangesRateAndInterval)
{
    UseClip(Frames(250));
    player->Open();
    EXPECT_EQ(form->spinBoxIdx->maximum(), 249);
    EXPECT_EQ(form->horizontalSlider->maximum(), 249);
    EXPECT_EQ(form->labelMax->text(), "/249");
    EXPECT_EQ(form->spinBoxFPS->value(), 25);
    EXPECT_EQ(player->capture.interval, 40.0);
    form->pushButtonTime->click();
    EXPECT_EQ(form->labelMax->text(), "/0:9");
    EXPECT_TRUE(Visible(form->spinBoxMin));
    EXPECT_FALSE(Visible(form->spinBoxIdx));
    EXPECT_TRUE(player->plotH.TimeAxis);
    EXPECT_TRUE(player->plotV.TimeAxis);
    player->UpdatePlotFlags();  // keeps the mode
    EXPECT_TRUE(player->plotV.TimeAxis);
    form->pushButtonTime->click();
    EXPECT_FALSE(player->plotH.TimeAxis);
    EXPECT_EQ(form->labelMax->text(), "/249");
}

// Nothing of the clip shown before stays, and the index reads 0, never -1.
TEST_F(Player, ASourceThatCannotBeOpenedLeavesNothingToNavigate)
{
    UseClip(Frames(30));
    player->Open();
    ASSERT_FALSE(Source().isNull());
    std::snprintf(project.PathBuffers.SourcePath, PathBuffers::Size, "/nonexistent/clip.mp4");
    player->Open();
    EXPECT_TRUE(Source().isNull());
    EXPECT_EQ(form->spinBoxIdx->maximum(), 0);
    EXPECT_EQ(form->spinBoxIdx->value(), 0);
    EXPECT_EQ(form->horizontalSlider->value(), 0);
    EXPECT_EQ(form->labelMax->text(), "/0");
    EXPECT_EQ(form->spinBoxFPS->value(), 1);
    form->pushButtonTime->click();
    EXPECT_EQ(form->labelMax->text(), "/-:-");
}

// The video stream's own rate everywhere, also when the audio stream comes
// first and before any smoothing has given the camera path a rate.
TEST_F(Player, TimesFollowTheVideoStreamsRate)
{
    ClipSpec clipSpec = Frames(90);
    clipSpec.audioFirst = true;
    UseClip(clipSpec);
    player->Open();
    EXPECT_EQ(form->spinBoxFPS->value(), 25);
    ExpectTimes("/0:3", 2, 50);
    player->capture.Goto(75);
    EXPECT_EQ(form->spinBoxSec->value(), 3);
}

TEST_F(Player, NavigationByIndexAndSliderShowsTheFrameAskedFor)
{
    UseClip(Frames(120));
    player->Open();
    form->spinBoxIdx->setValue(40);
    EXPECT_EQ(playertest::NumberIn(Source()), 40);
    EXPECT_EQ(form->horizontalSlider->value(), 40);
    EXPECT_EQ(form->spinBoxSec->value(), 1);
    form->spinBoxIdx->setValue(41);
    form->spinBoxIdx->setValue(40);  // back and forth: each seeks
    EXPECT_EQ(playertest::NumberIn(Source()), 40);
    form->horizontalSlider->setValue(90);
    emit form->horizontalSlider->sliderReleased();
    EXPECT_EQ(playertest::NumberIn(Source()), 90);
    EXPECT_EQ(form->spinBoxIdx->value(), 90);
}

TEST_F(Player, RestartShowsFrameZero)
{
    UseClip(Frames(60));
    player->Open();
    form->spinBoxIdx->setValue(30);
    form->pushButtonReset->click();
    EXPECT_EQ(playertest::NumberIn(Source()), 0);
    EXPECT_EQ(form->spinBoxIdx->value(), 0);
    form->spinBoxIdx->setValue(30);  // the frame asked for before restart can be asked for again
    EXPECT_EQ(playertest::NumberIn(Source()), 30);
}

// While playing, the index and the slider are set every 2 s of play time,
// counted again from where Restart put the play.
TEST_F(Player, CounterAndSliderFollowThePlayAfterRestart)
{
    UseClip(Frames(120));
    player->Open();
    form->pushButtonPlayPause->click();
    for (int i = 0; i < 60; ++i)
        player->capture.Timeout();  // frames 1 to 60: a report at 50
    ASSERT_EQ(form->spinBoxIdx->value(), 50);
    form->pushButtonReset->click();
    EXPECT_EQ(form->spinBoxIdx->value(), 0);
    for (int i = 0; i < 60; ++i)
        player->capture.Timeout();  // frames 0 to 59
    EXPECT_EQ(playertest::NumberIn(Source()), 59);
    EXPECT_EQ(form->spinBoxIdx->value(), 50);
    EXPECT_EQ(form->horizontalSlider->value(), 50);
    form->pushButtonPlayPause->click();
    EXPECT_EQ(form->spinBoxIdx->value(), 59);
}

// Every way of reaching a frame shows it moved by its own correction.
TEST_F(Player, TheStabilizedPictureIsTheShownFrameMovedByItsOwnCorrection)
{
    UseClip(Frames(60));
    Analysed(60);
    form->pushButtonPlayPause->click();  // opens and plays
    ASSERT_TRUE(player->capture.timer.isActive());
    for (int tick = 1; tick <= 3; ++tick) {
        player->capture.Timeout();
        ExpectShown(tick);
    }
    player->capture.Goto(20);  // while playing: the next tick shows it
    player->capture.Timeout();
    ExpectShown(20);
    form->pushButtonPlayPause->click();  // pause
    EXPECT_FALSE(player->capture.timer.isActive());
    form->spinBoxIdx->setValue(33);
    ExpectShown(33);
    form->pushButtonReset->click();
    ExpectShown(0);
    form->spinBoxIdx->setValue(7);
    ExpectShown(7);
}

TEST_F(Player, PlayingToTheEndPausesThereWithEveryFrameShown)
{
    UseClip(Frames(30));
    form->pushButtonPlayPause->click();
    int ticks = 0;
    while (player->capture.timer.isActive() && ticks < 100) {
        player->capture.Timeout();
        ++ticks;
    }
    EXPECT_EQ(ticks, 30);  // 29 frames after frame 0, then the end
    EXPECT_EQ(form->spinBoxIdx->value(), 29);
    EXPECT_EQ(playertest::NumberIn(Source()), 29);
    form->pushButtonPlayPause->click();  // at the end: opens again and plays from the start
    EXPECT_TRUE(player->capture.timer.isActive());
    player->capture.Timeout();
    EXPECT_EQ(playertest::NumberIn(Source()), 1);
}

struct ViewCase {
    int type;
    bool source, exported, graphs;
};

class Views : public Player, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(Views, FollowTheSelectionOnceThereIsAResult)
{
    const ViewCase c = GetParam();
    for (int state : {JobFailed, JobAnalyse, JobGenerateAll, JobPartlyDone}) {
        player->state = state;
        player->View(c.type);
        EXPECT_TRUE(Visible(form->scrollAreaPlaySrc)) << state;
        EXPECT_FALSE(Visible(form->scrollAreaPlayExport)) << state;
        EXPECT_FALSE(Visible(form->scrollAreaH)) << state;
    }
    for (int state : {JobExport, JobDone, JobPathCalculated}) {
        player->state = state;
        player->View(c.type);
        EXPECT_EQ(Visible(form->scrollAreaPlaySrc), c.source) << state;
        EXPECT_EQ(Visible(form->scrollAreaPlayExport), c.exported) << state;
        EXPECT_EQ(Visible(form->scrollAreaH), c.graphs) << state;
        EXPECT_EQ(Visible(form->scrollAreaV), c.graphs) << state;
    }
}

INSTANTIATE_TEST_SUITE_P(Player, Views,
                         ::testing::Values(ViewCase{0, true, true, true}, ViewCase{1, true, false, false},
                                           ViewCase{2, false, true, false}, ViewCase{3, false, false, true},
                                           ViewCase{4, true, false, true}, ViewCase{5, false, true, true}));

TEST_F(Player, TheViewBoxSwitchesTheAreasAndCropSwitchesTheConverter)
{
    player->state = JobDone;
    form->comboBoxView->setCurrentIndex(2);
    EXPECT_FALSE(Visible(form->scrollAreaPlaySrc));
    EXPECT_TRUE(Visible(form->scrollAreaPlayExport));
    form->checkBoxCrop->click();
    EXPECT_TRUE(player->converter.crop);
    form->checkBoxShowMore->click();
    EXPECT_FALSE(Visible(form->verticalWidget));
}

TEST_F(Player, ZoomAndCropWhilePausedRedrawTheHeldFrameAtOnce)
{
    UseClip(Frames(60));
    Analysed(60);
    player->Open();
    form->spinBoxIdx->setValue(10);
    EXPECT_EQ(Source().size(), QSize(160, 90));
    form->doubleSpinBoxZoom->setValue(1.0);
    EXPECT_EQ(Source().size(), QSize(320, 180));
    EXPECT_EQ(playertest::NumberIn(Source()), 10);
    project.ExportParameters.CropFactor = 1.25;
    player->converter.NewStabilizationData();
    form->checkBoxCrop->click();
    EXPECT_EQ(Exported().size(), QSize(256, 144));
}

// An MP4 copied into AVI as it is (an empty index entry after every
// picture: twice the frames at twice the rate in the header) plays at the
// rate of its pictures, the rate its export is written with, and its times
// are theirs.
TEST_F(Player, AnAviCopiedFromMp4PlaysAtThePicturesRate)
{
    const std::string mp4 = testmedia::MakeClip(Frames(100));
    ASSERT_FALSE(mp4.empty());
    const std::string avi = testmedia::MakeMediaFile("preview_copy_of_mp4.avi", [&](const std::string& into) {
        return testmedia::RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", mp4, "-c", "copy",
                                      "-f", "avi", into}) == 0;
    });
    ASSERT_FALSE(avi.empty());
    std::snprintf(project.PathBuffers.SourcePath, PathBuffers::Size, "%s", avi.c_str());
    player->Open();
    EXPECT_EQ(form->spinBoxFPS->value(), 25);
    EXPECT_EQ(player->capture.interval, 40.0);
    EXPECT_EQ(form->spinBoxIdx->maximum(), 99);
    ExpectTimes("/0:3", 2, 50);
}

// A clip at a fractional rate plays at the whole number nearest it, not
// below it; a rate typed into the box is played at as typed.
struct FractionalRate {
    const char* name;
    ClipSpec clip;
    int box;
    double interval;  // ms
    int timerInterval;
};

void PrintTo(const FractionalRate& c, std::ostream* os) { *os << c.name; }

class FractionalRates : public Player, public ::testing::WithParamInterface<FractionalRate> {};

TEST_P(FractionalRates, PlayAtTheNearestWholeRate)
{
    const FractionalRate c = GetParam();
    UseClip(c.clip);
    player->Open();
    EXPECT_NEAR(player->capture.FrameRate(), static_cast<double>(c.clip.fpsNum) / c.clip.fpsDen, 1e-6);
    EXPECT_EQ(form->spinBoxFPS->value(), c.box);
    EXPECT_DOUBLE_EQ(player->capture.interval, c.interval);
    EXPECT_EQ(player->capture.timer.interval(), c.timerInterval);
    form->spinBoxFPS->setValue(10);
    EXPECT_DOUBLE_EQ(player->capture.interval, 100.0);
    EXPECT_EQ(player->capture.timer.interval(), 100);
}

ClipSpec AtRate(testmedia::Container container, int num, int den)
{
    ClipSpec clipSpec;
    clipSpec.container = container;
    clipSpec.frames = 6;
    clipSpec.fpsNum = num;
    clipSpec.fpsDen = den;
    return clipSpec;
}

INSTANTIATE_TEST_SUITE_P(
    Player, FractionalRates,
    ::testing::Values(
        FractionalRate{"avi_14_9999", AtRate(testmedia::Container::AviMjpeg, 149999, 10000), 15, 1000.0 / 15, 66},
        FractionalRate{"mp4_23_976", AtRate(testmedia::Container::Mp4H264, 24000, 1001), 24, 1000.0 / 24, 41}),
    [](const ::testing::TestParamInfo<FractionalRate>& info) { return std::string(info.param.name); });

TEST_F(Player, PositionLinesStayWhilePlayingWithTheMarginShadow)
{
    UseClip(Frames(120));
    Analysed(120);
    form->spinBoxFPS->setValue(25);
    form->pushButtonPlayPause->click();
    for (int i = 0; i < 60; ++i)
        player->capture.Timeout();  // a report at frame 50
    EXPECT_EQ(form->spinBoxIdx->value(), 50);
    EXPECT_EQ(player->plotH.LastPosition, 0.0);
    form->pushButtonPlayPause->click();  // pause: the lines jump to the frame
    EXPECT_EQ(player->plotH.LastPosition, 60.0);
    EXPECT_EQ(player->plotV.LastPosition, 60.0);
    form->checkBoxMargin->click();
    form->pushButtonPlayPause->click();
    for (int i = 0; i < 50; ++i)
        player->capture.Timeout();
    EXPECT_EQ(player->plotH.LastPosition, 110.0);
    EXPECT_FALSE(player->plotH.MarginShadow);
}

// Pixels that are not square: both pictures in the display shape, the
// stabilized one the export's warp of the frame shown so, and the crop
// outline where the export's window falls.
struct ShapeCase {
    const char* name;
    int sarNum, sarDen;
    QSize shown;  // of the 180 x 144 clip at zoom 0.5
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class PixelShapes : public Player, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(PixelShapes, ShowTheDisplayShapeWithTheExportsWindow)
{
    const ShapeCase c = GetParam();
    ClipSpec clipSpec = Frames(10);
    clipSpec.width = 180;
    clipSpec.height = 144;
    const std::string square = testmedia::MakeClip(clipSpec);
    ASSERT_FALSE(square.empty());
    const std::string sar = std::to_string(c.sarNum) + "/" + std::to_string(c.sarDen);
    const std::string path =
        testmedia::MakeMediaFile(clipSpec.FileName() + "_sar" + c.name + ".mp4", [&](const std::string& into) {
            return testmedia::RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", square,
                                          "-vf", "setsar=" + sar, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-f",
                                          "mp4", into}) == 0;
        });
    ASSERT_FALSE(path.empty());
    std::snprintf(project.PathBuffers.SourcePath, PathBuffers::Size, "%s", path.c_str());
    Analysed(10);
    CameraPathY.Final.Correction[3] = -9.0;
    CameraPathAngle.Final.Correction[3] = 0.1;  // turned: a turn of stored pixels is no turn as shown
    ExportParameters& e = project.ExportParameters;
    e.CropFactor = 1.25;
    e.ExpOffH = 10;
    e.ExpOffV = -6;
    player->Open();
    form->spinBoxIdx->setValue(3);
    ASSERT_EQ(Source().size(), c.shown);
    EXPECT_EQ(Exported().size(), c.shown);
    EXPECT_EQ(playertest::NumberIn(Source()), 3);

    // The export's frame and window in stored pixels, carried to the picture.
    const cv::Mat stored = player->capture.frame.clone();
    ASSERT_EQ(stored.size(), cv::Size(180, 144));
    const double kx = c.shown.width() / 180.0, ky = c.shown.height() / 144.0;
    CropWindow win;
    char message[80] = {};
    ASSERT_TRUE(ComputeCropWindow(e, 180, 144, win, message)) << message;
    const QRgb outline = qRgb(120, 255, 120);
    int left = c.shown.width(), right = -1, top = c.shown.height(), bottom = -1;
    const QImage shown = Exported();
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) == outline) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_NEAR(left, win.left * kx, 1.0);
    EXPECT_NEAR(right, win.right * kx, 1.0);
    EXPECT_NEAR(top, win.top * ky, 1.0);
    EXPECT_NEAR(bottom, win.bottom * ky, 1.0);

    form->checkBoxCrop->click();  // the window itself
    cv::Mat warped, scaled, expected;
    WorkerHolder.stabilizer->WarpFrame(stored, warped, 3);
    cv::resize(warped, scaled, cv::Size(c.shown.width(), c.shown.height()), 0, 0, cv::INTER_AREA);
    cv::cvtColor(scaled, expected, cv::COLOR_BGR2RGB);
    const PlayerConverter& converter = player->converter;
    const cv::Rect window(converter.firstColumn, converter.firstRow, converter.cropWidth, converter.cropHeight);
    ASSERT_EQ(Exported().size(), QSize(window.width, window.height));
    cv::Mat difference;
    cv::absdiff(playertest::AsMat(Exported()), expected(window), difference);
    EXPECT_LT(cv::mean(difference.reshape(1))[0], 2.0);
}

INSTANTIATE_TEST_SUITE_P(Player, PixelShapes,
                         ::testing::Values(ShapeCase{"64_45", 64, 45, QSize(128, 72)},  // PAL 16:9, widened
                                           ShapeCase{"8_9", 8, 9, QSize(90, 81)}),      // NTSC 4:3, made taller
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
