// The flow plot: which curves it draws for which settings, the margin label
// and shadow, the time axis, and the refresh that follows a change.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <string>
#include <qwt_scale_div.h>
#include <utility>
#include <vector>

#include "graph/FlowPlot.h"
#include "graph/GridAndPos.h"
#include "graph/SimplePlot.h"
#include "graph/TimeScaleDraw.h"
#include "project/ProjectSettings.h"
#include "stabilizer/CameraPath.h"
#include "stabilizer/CameraPathSetup.h"
#include "stabilizer/PosRotStabilizer.h"
#include "tests/graph/ShakyMotion.h"
#include "tests/support/TestMedia.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Waits.h"

namespace {

// Each test gets its own project and camera path, and the plot holds pointers to both. Members are
// built in declaration order, so project and path must stay declared above plot.
struct FlowPlotFixture : ::testing::Test {
    ProjectSettings project;
    // The true argument is the flag FlowPlotMargin calls translation; with it the margin label is
    // given in pixels, not as a rotation.
    CameraPath path{true};
    FlowPlot plot{&project, &path, "right <- Horizontal pixel movement -> left"};

    // The lists and the manual path are off, so the curves depend only on the Show flags unless a
    // test turns them on. A crop of 1.25 on a width of 1920 gives the 384-pixel margin seen in
    // FlowPlotMargin.
    void SetUp() override
    {
        project.EnGlobalIgnoreList = false;
        project.FlowH.EnableIgnoreSections = false;
        project.FlowH.EnableManualPath = false;
        project.ExportParameters.CropFactor = 1.25;
    }

    // Sets the averaging window and the path type before Configure and then smooths
    // ShakyMotion(frames). A frame rate of 0 leaves the plot with no rate for a time axis, as
    // TimeAxisNeedsAFrameRate uses.
    void Smooth(int type, size_t frames = 300, double limit = 1920.0, double fps = 25.0)
    {
        project.FlowH.AvgPathImages = 3;
        project.FlowH.AvgPathOrder = type;
        path.Configure(&project, &project.FlowH, 0);
        path.Smooth(ShakyMotion(frames), limit, fps);
    }

    // Pairs of title and colour in the plot's own order, so the comparison checks the order as
    // well. QColor::name() gives the "#rrggbb" form, and the expected SVG names are converted to
    // that same form.
    std::vector<std::pair<QString, QString>> Curves() const
    {
        std::vector<std::pair<QString, QString>> curves;
        for (const PlotCurve* c : plot.PlotWidget->Curves)
            curves.emplace_back(c->Title, c->Colour.name());
        return curves;
    }
};

// One row of settings, given as path type, local and global ignore lists, manual path and the four
// Show flags, with the curves expected from them.
struct CurveCase {
    int type;
    bool localIgnore;
    bool globalIgnore;
    bool manual;
    bool deviation, correction, camFlow, margin;
    std::vector<std::pair<const char*, const char*>> curves;  // title, SVG colour name
};

void PrintTo(const CurveCase& c, std::ostream* os)
{
    *os << "type " << c.type << ", " << c.curves.size() << " curves";
}

struct FlowPlotCurves : FlowPlotFixture, ::testing::WithParamInterface<CurveCase> {};

// The lists and the manual path are set before Smooth so that Configure sees them. The Show flags
// are set afterwards, because only Update reads them.
TEST_P(FlowPlotCurves, TitlesColoursAndOrder)
{
    const CurveCase& c = GetParam();
    project.FlowH.EnableIgnoreSections = c.localIgnore;
    project.EnGlobalIgnoreList = c.globalIgnore;
    project.FlowH.EnableManualPath = c.manual;
    Smooth(c.type);
    plot.ShowDeviation = c.deviation;
    plot.ShowCorrection = c.correction;
    plot.ShowCamFlow = c.camFlow;
    plot.ShowMargin = c.margin;
    ASSERT_TRUE(plot.Update());

    std::vector<std::pair<QString, QString>> expected;
    for (const auto& e : c.curves)
        expected.emplace_back(e.first, QColor(e.second).name());
    EXPECT_EQ(Curves(), expected);
    for (const PlotCurve* curve : plot.PlotWidget->Curves)
        EXPECT_EQ(curve->Samples.size(), 300) << curve->Title.toStdString();
}

// The same margin flag gives one "Margin" curve for type 3 but "F5 Margin" and "Applied Margin"
// for type 5. With every flag off, no curve is drawn, even with all lists on.
INSTANTIATE_TEST_SUITE_P(
    Settings, FlowPlotCurves,
    ::testing::Values(
        // Default flags, type 3, no lists in use.
        CurveCase{3, false, false, false, true, false, true, false,
                  {{"Detected Shakiness", "blue"}, {"Shakiness Path", "red"}, {"Smoothed Path", "pink"}}},
        // Type 4 with local ignore sections and the manual path.
        CurveCase{4, true, false, true, true, false, true, false,
                  {{"Detected Shakiness", "blue"},
                   {"Used Shakiness", "lightblue"},
                   {"Shakiness Path", "red"},
                   {"Modified Path", "purple"},
                   {"F5 Super Smooth", "grey"},
                   {"Smoothed Path", "pink"}}},
        // Type 5, global ignore sections, every flag on.
        CurveCase{5, false, true, false, true, true, true, true,
                  {{"Detected Shakiness", "blue"},
                   {"Used Shakiness", "lightblue"},
                   {"Correction", "green"},
                   {"Shakiness Path", "red"},
                   {"F5 Super Smooth", "grey"},
                   {"Smoothed Path", "pink"},
                   {"F5 Margin", "brown"},
                   {"Applied Margin", "orange"}}},
        // Type 3 with only the margin.
        CurveCase{3, true, true, true, false, false, false, true, {{"Margin", "orange"}}},
        // Every flag off.
        CurveCase{5, true, true, true, false, false, false, false, {}}));

// Each sample's x is its frame index and its y is the channel's value. For 300 frames the x axis
// ends at the last index, 299.
TEST_F(FlowPlotFixture, CurvesCarryTheChannelsValues)
{
    Smooth(5);
    plot.ShowCorrection = true;
    ASSERT_TRUE(plot.Update());
    // Returns an empty vector for a missing title, so a missing curve fails the size check below
    // instead of indexing past the end.
    const auto samples = [&](const QString& title) {
        for (const PlotCurve* c : plot.PlotWidget->Curves)
            if (c->Title == title)
                return c->Samples;
        return QVector<QPointF>();
    };
    const QVector<QPointF> smoothed = samples("Smoothed Path");
    const QVector<QPointF> correction = samples("Correction");
    ASSERT_EQ(smoothed.size(), 300);
    for (int k : {0, 17, 299}) {
        EXPECT_EQ(smoothed[k], QPointF(k, path.Final.Output[k]));
        EXPECT_EQ(correction[k], QPointF(k, path.Final.Correction[k]));
    }
    EXPECT_EQ(plot.PlotWidget->axisScaleDiv(QwtPlot::xBottom).upperBound(), 299.0);
}

// An update refills the curves in the memory of the previous ones; a copy of
// the old samples that someone still holds keeps its values, and a shorter
// channel gives shorter curves.
TEST_F(FlowPlotFixture, AnUpdateLeavesHeldSamplesAloneAndFollowsTheLength)
{
    Smooth(3, 300);
    ASSERT_TRUE(plot.Update());
    // A QVector copy shares its buffer until a write. If Update wrote into the old buffer in
    // place, this copy would show the new values.
    const QVector<QPointF> held = plot.PlotWidget->Curves[0]->Samples;  // "Detected Shakiness"
    // Copied because the next Smooth replaces path.Motion.
    const std::vector<double> oldMotion = path.Motion;

    std::vector<double> motion = ShakyMotion(200);
    // Rescales the new motion so that a curve still holding old values would not match path.Motion
    // at the same index.
    for (double& m : motion)
        m = 3.0 * m - 1.0;
    path.Smooth(motion, 1920.0, 25.0);
    ASSERT_TRUE(plot.Update());

    ASSERT_EQ(held.size(), 300);
    for (int k : {0, 150, 299})
        EXPECT_EQ(held[k], QPointF(k, oldMotion[k]));
    for (const PlotCurve* curve : plot.PlotWidget->Curves)
        ASSERT_EQ(curve->Samples.size(), 200) << curve->Title.toStdString();
    const QVector<QPointF>& fresh = plot.PlotWidget->Curves[0]->Samples;
    for (int k : {0, 100, 199})
        EXPECT_EQ(fresh[k], QPointF(k, path.Motion[k]));
    // The shadow follows the camera path and its length too, not just the curves.
    EXPECT_EQ(plot.PlotWidget->Grid->ShadowValues.size(), 200);
    EXPECT_EQ(plot.PlotWidget->Grid->ShadowValues[199], path.CamPath[199]);
}

// The default flags turn on deviation and camera flow only, so switching both off leaves no curve.
// The shadow stays on with one value per frame.
TEST_F(FlowPlotFixture, AllFlagsOffLeaveOnlyTheShadow)
{
    Smooth(3);
    plot.ShowDeviation = plot.ShowCamFlow = false;
    ASSERT_TRUE(plot.Update());
    EXPECT_TRUE(plot.PlotWidget->Curves.isEmpty());
    // Checks that no Qwt curve is still attached to the plot, not just that the list is empty.
    EXPECT_TRUE(plot.PlotWidget->itemList(QwtPlotItem::Rtti_PlotCurve).isEmpty());
    EXPECT_TRUE(plot.PlotWidget->Grid->ShowShadow);
    EXPECT_EQ(plot.PlotWidget->Grid->ShadowValues.size(), 300);
}

struct MarginCase {
    bool translation;
    double crop;
    const char* label;
    double halfWidth;
};

void PrintTo(const MarginCase& c, std::ostream* os)
{
    *os << c.label;
}

// No fixture here, because the path's constructor argument changes from case to case.
struct FlowPlotMargin : ::testing::TestWithParam<MarginCase> {};

TEST_P(FlowPlotMargin, LabelAndShadowHalfWidth)
{
    ProjectSettings project;
    CameraPath path(GetParam().translation);
    project.ExportParameters.CropFactor = GetParam().crop;
    path.Configure(&project, &project.FlowH, 0);
    // A limit of 1920 stands for the pixel width and 90 for the rotation range. All three cases
    // fit half width = (limit − limit / crop) / 2, e.g. (1920 − 1536) / 2 = 192 and (90 − 72) / 2
    // = 9.
    path.Smooth(ShakyMotion(50), GetParam().translation ? 1920.0 : 90.0, 25.0);
    FlowPlot plot(&project, &path, "y");
    QLabel label;
    plot.MarginLabel = &label;
    ASSERT_TRUE(plot.Update());
    EXPECT_EQ(label.text(), QString::fromUtf8(GetParam().label));
    EXPECT_EQ(plot.PlotWidget->Grid->ShadowHalfWidth, GetParam().halfWidth);
    EXPECT_EQ(plot.PlotWidget->Grid->ShadowValues.size(), 50);
    EXPECT_EQ(plot.PlotWidget->Grid->ShadowValues[49], path.CamPath[49]);
}

INSTANTIATE_TEST_SUITE_P(Crops, FlowPlotMargin,
                         ::testing::Values(MarginCase{true, 1.25, "125% => 1920-1536=384 margin p.", 192.0},
                                           MarginCase{true, 1.0, "100% => 1920-1920=0 margin p.", 0.0},
                                           MarginCase{false, 1.25, "Max rotation 30°/frame", 9.0}));

TEST_F(FlowPlotFixture, ShadowOffHidesTheBand)
{
    Smooth(3);
    plot.MarginShadow = false;
    ASSERT_TRUE(plot.Update());
    EXPECT_FALSE(plot.PlotWidget->Grid->ShowShadow);
}

// With a rate of 0 the axis gets no time draw, yet its title already says time. At 25 fps a frame
// lasts 1000 / 25 = 40 ms. Turning the flag off brings back the frame-number draw and title.
TEST_F(FlowPlotFixture, TimeAxisNeedsAFrameRate)
{
    plot.TimeAxis = true;
    Smooth(3, 300, 1920.0, 0.0);
    ASSERT_TRUE(plot.Update());
    EXPECT_EQ(dynamic_cast<const TimeScaleDraw*>(plot.PlotWidget->axisScaleDraw(QwtPlot::xBottom)), nullptr);
    EXPECT_EQ(plot.PlotWidget->axisTitle(QwtPlot::xBottom).text(), QString("Time [min:sec:ms]"));

    Smooth(3, 300, 1920.0, 25.0);
    ASSERT_TRUE(plot.Update());
    const auto* draw = dynamic_cast<const TimeScaleDraw*>(plot.PlotWidget->axisScaleDraw(QwtPlot::xBottom));
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->MsPerFrame, 40.0);

    plot.TimeAxis = false;
    ASSERT_TRUE(plot.Update());
    EXPECT_EQ(dynamic_cast<const TimeScaleDraw*>(plot.PlotWidget->axisScaleDraw(QwtPlot::xBottom)), nullptr);
    EXPECT_EQ(plot.PlotWidget->axisTitle(QwtPlot::xBottom).text(), QString("Frame No."));
}

struct RateCase {
    int num, den;
    // Frame 1798 at 30000/1001 fps is 1798 × 1001 / 30000 = 59.993 s, hence "00:59:993". At 25 fps
    // it is 1798 / 25 = 71.92 s, hence "01:11:920".
    const char* at1798;  // the label of frame 1798
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.num << "/" << c.den; }

class ExactRate : public ::testing::TestWithParam<RateCase> {};

// Time labels of a source analysed, and of its data files read back by
// another stabilizer, run with the source's exact rate.
TEST_P(ExactRate, TimeLabelsFollowTheSourcesExactRate)
{
    const RateCase c = GetParam();
    testmedia::ClipSpec clipSpec;
    clipSpec.width = 160;
    clipSpec.height = 96;
    clipSpec.frames = 12;
    clipSpec.fpsNum = c.num;
    clipSpec.fpsDen = c.den;
    const std::string source = testmedia::MakeClip(clipSpec);
    // An empty path means the clip could not be made.
    ASSERT_FALSE(source.empty());
    const std::string dir = testmedia::ScratchDir("exact-rate-" + std::to_string(c.num));
    // Both stabilizers get the same files, so the second one reads back what the first one wrote.
    // snprintf cuts a path that is too long at PathBuffers::Size.
    const auto setPaths = [&](Stabilize& s) {
        std::snprintf(s.Paths.SourcePath, PathBuffers::Size, "%s", source.c_str());
        std::snprintf(s.Paths.TrackingPath, PathBuffers::Size, "%s/Tracking.dat", dir.c_str());
        std::snprintf(s.Paths.TrackingCfgPath, PathBuffers::Size, "%s/Tracking.dat.cfg", dir.c_str());
        std::snprintf(s.Paths.StabilizationPath, PathBuffers::Size, "%s/Stabilize.dat", dir.c_str());
        std::snprintf(s.Paths.StabilizationCfgPath, PathBuffers::Size, "%s/Stabilize.dat.cfg", dir.c_str());
    };
    LogCapture log;
    ProjectSettings project;
    ApplyPathSettings(project);
    // The plot watches the shared CameraPathX, which both label checks rely on after each
    // GenerateSmoothingPath.
    FlowPlot plot{&project, &CameraPathX, "right <- Horizontal pixel movement -> left"};
    plot.TimeAxis = true;
    // The label is asked for at frame 1798, far past the clip's 12 frames, so it comes from the
    // frame rate alone.
    const auto label = [&] {
        EXPECT_TRUE(plot.Update());
        return plot.PlotWidget->axisScaleDraw(QwtPlot::xBottom)->label(1798).text();
    };

    PosRotStabilizer analysed;
    setPaths(analysed);
    ASSERT_EQ(analysed.AnalyseVideo(project.AnalysisParameters), 0);
    ASSERT_EQ(analysed.GenerateSmoothingPath(), 0);
    EXPECT_EQ(label(), c.at1798);

    PosRotStabilizer read;
    setPaths(read);
    ASSERT_EQ(read.ReadTrackingFile(project.AnalysisParameters), 0);
    ASSERT_EQ(read.ReadStabilizationFile(), 0);
    ASSERT_EQ(read.GenerateSmoothingPath(), 0);
    EXPECT_EQ(label(), c.at1798);
    // Empties the shared paths so that later tests do not see this run's data.
    for (CameraPath* p : {&CameraPathX, &CameraPathY, &CameraPathAngle, &CameraPathAngleDeg})
        p->Smooth({}, 0.0, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, ExactRate,
                         ::testing::Values(RateCase{30000, 1001, "00:59:993"},  // not 01:02:000 of 29 fps
                                           RateCase{26777, 1000, "01:07:147"},  // not 01:09:153 of 26 fps
                                           RateCase{25, 1, "01:11:920"}));

TEST_F(FlowPlotFixture, InvalidChannelEmptiesThePlot)
{
    Smooth(3);
    ASSERT_TRUE(plot.Update());
    // After Clear, Update fails and removes the curves of the earlier run.
    path.Clear();
    EXPECT_FALSE(plot.Update());
    EXPECT_TRUE(plot.PlotWidget->Curves.isEmpty());

    // Four frames are too few for a valid channel, so Update fails again.
    Smooth(3, 4);  // fewer than 5 frames
    EXPECT_FALSE(plot.Update());
}

// A shown plot whose channel was emptied shows no curve of before: the
// canvas does not keep its last picture.
TEST_F(FlowPlotFixture, AnEmptiedChannelIsDrawnEmptyAtOnce)
{
    // The widget is shown so that grab() gives the painted canvas. The canvas after the failed
    // Update must differ from the first picture with no replot in between, and a later replot must
    // change nothing.
    SimplePlot& widget = *plot.PlotWidget;
    widget.resize(600, 400);
    widget.show();
    Smooth(3);
    ASSERT_TRUE(plot.Update());
    const QImage drawn = widget.canvas()->grab().toImage();
    path.Clear();
    EXPECT_FALSE(plot.Update());
    const QImage shown = widget.canvas()->grab().toImage();
    EXPECT_FALSE(shown == drawn);
    widget.replot();
    EXPECT_TRUE(widget.canvas()->grab().toImage() == shown);
    widget.hide();
}

// Refresh updates at once, with the default type-3 curves, and emits UpdateAvailable once. A
// single-shot timer then does a second update.
TEST_F(FlowPlotFixture, RefreshUpdatesNowAndOnceMoreLater)
{
    Smooth(3);
    QSignalSpy available(&plot, &FlowPlot::UpdateAvailable);
    plot.Refresh();
    EXPECT_EQ(available.count(), 1);
    EXPECT_EQ(plot.PlotWidget->Curves.size(), 3);

    // A point clicked after the refresh is swept away by the second update.
    // The second update waits 300 ms on a single-shot timer; wait for it with
    // room for a busy machine rather than for a fixed time.
    plot.PlotWidget->Grid->ClickedPoints.append(QPointF(3, 3));
    EXPECT_TRUE(plot.RefreshTimer.isActive());
    EXPECT_TRUE(plot.RefreshTimer.isSingleShot());
    EXPECT_EQ(plot.RefreshTimer.interval(), 300);
    // Processing events before the 300 ms have passed must not fire the timer, so the clicked
    // point is still there.
    QCoreApplication::processEvents();
    EXPECT_EQ(plot.PlotWidget->Grid->ClickedPoints.size(), 1);
    QElapsedTimer waited;
    waited.start();
    // A bounded poll instead of a fixed sleep. The second update clears the clicked points but
    // emits no second signal.
    while (plot.RefreshTimer.isActive() && waited.elapsed() < waits::kPromptMs)
        QTest::qWait(20);
    EXPECT_TRUE(plot.PlotWidget->Grid->ClickedPoints.isEmpty());
    EXPECT_EQ(available.count(), 1);
    EXPECT_FALSE(plot.RefreshTimer.isActive());
}

// Without Smooth the path holds no frames, so Update fails. The refresh then neither signals nor
// starts the timer.
TEST_F(FlowPlotFixture, FailedRefreshNeitherSignalsNorSchedules)
{
    QSignalSpy available(&plot, &FlowPlot::UpdateAvailable);
    plot.Refresh();
    EXPECT_EQ(available.count(), 0);
    EXPECT_FALSE(plot.RefreshTimer.isActive());
}

TEST_F(FlowPlotFixture, SetPositionMovesTheLine)
{
    plot.SetPosition(42.5);
    EXPECT_EQ(plot.PlotWidget->Grid->PositionX, 42.5);
    EXPECT_EQ(plot.LastPosition, 42.5);
}

// A curve whose length is not the channel's frame count gets no samples. The curve asked for at an
// index past the end is expected at before + 2, also empty.
TEST_F(FlowPlotFixture, AddCurveLeavesAWrongLengthEmpty)
{
    Smooth(3);
    ASSERT_TRUE(plot.Update());
    const int before = plot.PlotWidget->Curves.size();
    plot.AddCurve(before, std::vector<double>(299, 1.0), Qt::black, "short");
    plot.AddCurve(before + 1, std::vector<double>(300, 1.0), Qt::black, "full");
    plot.AddCurve(before + 5, std::vector<double>(300, 1.0), Qt::black, "index beyond");
    EXPECT_TRUE(plot.PlotWidget->Curves[before]->Samples.isEmpty());
    EXPECT_EQ(plot.PlotWidget->Curves[before + 1]->Samples.size(), 300);
    EXPECT_TRUE(plot.PlotWidget->Curves[before + 2]->Samples.isEmpty());
}

}  // namespace

namespace {

TEST(FlowPlot, WithoutAPlotWidgetReportsAnError)
{
    LogCapture log;
    ProjectSettings project;
    CameraPath path(true);
    FlowPlot plot(&project, &path, "y");
    // Set to null after delete so that Update finds no widget instead of a deleted one.
    delete plot.PlotWidget;
    plot.PlotWidget = nullptr;
    EXPECT_FALSE(plot.Update());
    // The capture's texts for 3 must hold exactly this one message.
    EXPECT_EQ(log.Texts(3), QStringList{"Plot not supported!"});
}

}  // namespace
