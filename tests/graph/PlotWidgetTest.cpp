// The plot widget: time-axis labels, axis extents, curves, the click and
// rectangle pickers and their log texts.
#include <gtest/gtest.h>

#include <QTest>
#include <qwt_plot_curve.h>
#include <qwt_plot_magnifier.h>
#include <qwt_plot_picker.h>
#include <qwt_scale_div.h>
#include <qwt_text.h>

#include "graph/GridAndPos.h"
#include "graph/SimplePlot.h"
#include "graph/TimeScaleDraw.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Waits.h"

namespace {

// One label case: a time-axis value in frames, the frame duration in milliseconds, and the
// expected label.
struct LabelCase {
    double value;
    double msPerFrame;
    const char* text;
};

void PrintTo(const LabelCase& c, std::ostream* os)
{
    *os << c.value << " at " << c.msPerFrame << " ms";
}

class TimeLabels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(TimeLabels, ReadAsMinutesSecondsAndMilliseconds)
{
    // The label is value × msPerFrame written as mm:ss:mmm. For example 1537 × 33.33 ms = 51233.3
    // ms truncates to 00:51:233. Minutes do not wrap at an hour (3600 s gives 60:00:000), and -1 ×
    // 40 ms gives the milliseconds field -40.
    const TimeScaleDraw draw(GetParam().msPerFrame);
    EXPECT_EQ(draw.label(GetParam().value).text(), QString(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Table, TimeLabels,
                         ::testing::Values(LabelCase{0.0, 40.0, "00:00:000"},           // start
                                           LabelCase{75.0, 40.0, "00:03:000"},          // 25 fps
                                           LabelCase{1537.0, 1000.0 / 30.0, "00:51:233"},  // 30 fps, truncated
                                           LabelCase{24.0, 1000.0 / (24000.0 / 1001.0), "00:01:001"},  // 23.976 fps
                                           LabelCase{3600.0, 1000.0, "60:00:000"},      // one hour
                                           LabelCase{-1.0, 40.0, "00:00:-40"}));        // panned left of 0

// Appending to plot.Curves is what Rescale and UpdatePlot read; the curve object itself is built
// only when the plot draws it.
PlotCurve* AddCurve(SimplePlot& plot, const QVector<QPointF>& samples, const QString& title = "c")
{
    auto* curve = new PlotCurve{nullptr, QColor(Qt::red), title, &plot, samples};
    plot.Curves.append(curve);
    return curve;
}

// The scale an axis gets at the next replot.
void ExpectAxis(SimplePlot& plot, int axis, double low, double high)
{
    // updateAxes computes the scale divisions that a replot would use, so the bounds can be read
    // without drawing.
    plot.updateAxes();
    const QwtScaleDiv& div = plot.axisScaleDiv(axis);
    EXPECT_EQ(div.lowerBound(), low) << "axis " << axis;
    EXPECT_EQ(div.upperBound(), high) << "axis " << axis;
}

TEST(SimplePlot, StartsInPanningWithTheClickToolsOff)
{
    SimplePlot plot;
    EXPECT_TRUE(plot.Tracker->isEnabled());
    EXPECT_FALSE(plot.ClickPicker->isEnabled());
    EXPECT_FALSE(plot.RectPicker->isEnabled());
    EXPECT_EQ(plot.ClickPicker->trackerPen().color(), QColor(Qt::darkMagenta));
    EXPECT_EQ(plot.Tracker->trackerPen().color(), QColor(Qt::lightGray));
    EXPECT_FALSE(plot.Grid->ShowShadow || plot.Grid->ShowPoints || plot.Grid->ShowPosition);
}

TEST(SimplePlot, RescaleSpansAllCurvesAndDrawsThoseWithSamples)
{
    SimplePlot plot;
    PlotCurve* a = AddCurve(plot, {{2, 5}, {3, -1}, {9, 4}}, "a");
    PlotCurve* empty = AddCurve(plot, {}, "empty");
    PlotCurve* b = AddCurve(plot, {{4, 10}, {12, 3}}, "b");
    // Bounds are taken over every curve, so the empty one adds (0, 0): x runs from 0 rather than
    // a's 2 up to b's 12, and y from a's -1 to b's 10. Only the two curves with samples get a
    // QwtPlotCurve.
    plot.Rescale();

    // The empty curve counts as the point (0, 0).
    ExpectAxis(plot, QwtPlot::xBottom, 0.0, 12.0);
    ExpectAxis(plot, QwtPlot::yLeft, -1.0, 10.0);
    ASSERT_NE(a->Curve, nullptr);
    ASSERT_NE(b->Curve, nullptr);
    EXPECT_EQ(empty->Curve, nullptr);
    EXPECT_EQ(a->Curve->title().text(), QString("a"));
    EXPECT_EQ(a->Curve->pen().widthF(), 2.0);
    EXPECT_EQ(a->Curve->pen().color(), QColor(Qt::red));
    EXPECT_EQ(a->Curve->dataSize(), 3u);
    EXPECT_EQ(a->Curve->plot(), &plot);
    EXPECT_EQ(plot.itemList(QwtPlotItem::Rtti_PlotCurve).size(), 2);

    // A second rescale replaces the drawn curves instead of adding more.
    plot.Rescale();
    EXPECT_EQ(plot.itemList(QwtPlotItem::Rtti_PlotCurve).size(), 2);
}

TEST(SimplePlot, EmptyCurveGivesAxesFromZeroToZero)
{
    // With one empty curve, both axes run from 0 to 0.
    SimplePlot plot;
    AddCurve(plot, {});
    plot.Rescale();
    ExpectAxis(plot, QwtPlot::xBottom, 0.0, 0.0);
    ExpectAxis(plot, QwtPlot::yLeft, 0.0, 0.0);
}

TEST(SimplePlot, NoCurvesGiveInvertedScales)
{
    // The axes are set from the largest double down to the lowest; Qwt 6.1
    // refuses that range as an overflow and draws an empty scale instead.
    SimplePlot plot;
    plot.setAxisScale(QwtPlot::xBottom, 3.0, 9.0);
    plot.Rescale();
    EXPECT_FALSE(plot.axisAutoScale(QwtPlot::xBottom));
    EXPECT_FALSE(plot.axisAutoScale(QwtPlot::yLeft));
    ExpectAxis(plot, QwtPlot::xBottom, 0.0, 0.0);
    ExpectAxis(plot, QwtPlot::yLeft, 0.0, 0.0);
    // After showing, replot must return with the empty scales.
    plot.show();
    plot.replot();  // draws without hanging or crashing
}

TEST(SimplePlot, UpdatePlotOnAHiddenPlotChangesNothing)
{
    SimplePlot plot;
    plot.setAxisScale(QwtPlot::xBottom, -7.0, 7.0);
    PlotCurve* curve = AddCurve(plot, {{1, 1}, {2, 2}});
    // While the plot is hidden, UpdatePlot builds no curve and keeps the set range; after show the
    // same call fits the axes to the data, 1..2 on x.
    plot.UpdatePlot();
    EXPECT_EQ(curve->Curve, nullptr);
    ExpectAxis(plot, QwtPlot::xBottom, -7.0, 7.0);

    plot.show();
    plot.UpdatePlot();
    EXPECT_NE(curve->Curve, nullptr);
    ExpectAxis(plot, QwtPlot::xBottom, 1.0, 2.0);
}

// A plot on a page that is not shown (another tab) takes new curves: they
// are fitted and drawn when the page is opened.  Opening it again without
// new curves keeps the range the user panned or zoomed to.
TEST(SimplePlot, CurvesGivenWhileHiddenAreFittedWhenShown)
{
    QWidget page;
    auto* plot = new SimplePlot;
    // Parenting the plot to the page lets hiding and showing the page control whether the plot is
    // visible.
    plot->setParent(&page);
    page.show();
    plot->setAxisScale(QwtPlot::xBottom, 0.0, 1000.0);
    plot->setAxisScale(QwtPlot::yLeft, 0.0, 1000.0);
    plot->replot();
    page.hide();
    PlotCurve* curve = AddCurve(*plot, {{0, 1.5}, {20, -3}, {799, 2}});
    plot->UpdatePlot();

    page.show();
    ASSERT_NE(curve->Curve, nullptr);
    // The curves given while hidden are fitted on show: x 0..799 and y -3..2 from the samples.
    EXPECT_EQ(plot->axisInterval(QwtPlot::xBottom), QwtInterval(0.0, 799.0));
    EXPECT_EQ(plot->axisInterval(QwtPlot::yLeft), QwtInterval(-3.0, 2.0));

    plot->setAxisScale(QwtPlot::xBottom, 100.0, 200.0);  // as the panner and the magnifier do
    plot->replot();
    page.hide();
    page.show();
    // The range set by hand survives the hide and show because no new curves came in meanwhile.
    EXPECT_EQ(plot->axisInterval(QwtPlot::xBottom), QwtInterval(100.0, 200.0));
}

TEST(SimplePlot, ClearCurvesEmptiesCurvesPointsAndShadow)
{
    SimplePlot plot;
    AddCurve(plot, {{1, 1}, {2, 2}});
    plot.Rescale();
    plot.Grid->ClickedPoints = {{1, 1}};
    plot.Grid->ShadowValues = {1.0, 2.0};
    // ClearCurves empties the curve list, the clicked points, the shadow values and the drawn
    // items together.
    plot.ClearCurves();
    EXPECT_TRUE(plot.Curves.isEmpty());
    EXPECT_TRUE(plot.Grid->ClickedPoints.isEmpty());
    EXPECT_TRUE(plot.Grid->ShadowValues.isEmpty());
    EXPECT_TRUE(plot.itemList(QwtPlotItem::Rtti_PlotCurve).isEmpty());
}

TEST(SimplePlot, RectangleIsLogged)
{
    LogCapture log;
    SimplePlot plot;
    plot.pointsSelected(QRectF(1.5, 2.0, 10.0, 0.25));
    // The rectangle is logged at level 5 as position then size.
    EXPECT_EQ(log.Texts(5), QStringList{"rect [1.5 2] [10 0.25]"});
}

TEST(SimplePlot, LineBecomesTheClickedPointsAndIsLogged)
{
    LogCapture log;
    SimplePlot plot;
    plot.Grid->ClickedPoints = {{9, 9}};
    // Line replaces the earlier {9, 9} with the polygon's points and logs the count followed by
    // each point as {x:y}.
    plot.Line(QPolygon(QVector<QPoint>{QPoint(1, 2), QPoint(3, 4)}));
    EXPECT_EQ(log.Texts(5), QStringList{"Points[0:2] = {1:2},{3:4},"});
    EXPECT_EQ(plot.Grid->ClickedPoints, (QVector<QPointF>{{1, 2}, {3, 4}}));
}

TEST(SimplePlot, ClickOnTheCanvasAddsOnePointOnlyWithTheClickPicker)
{
    SimplePlot plot;
    plot.resize(600, 400);
    plot.setAxisScale(QwtPlot::xBottom, 0.0, 100.0);
    plot.setAxisScale(QwtPlot::yLeft, -50.0, 50.0);
    plot.show();
    // Waiting for exposure gives the canvas its real size and lets the mouse events reach it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot, waits::kPromptMs));
    QWidget* canvas = plot.canvas();
    const QPoint middle(canvas->width() / 2, canvas->height() / 2);

    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, middle);
    EXPECT_TRUE(plot.Grid->ClickedPoints.isEmpty());

    plot.ClickPicker->setEnabled(true);
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, middle);
    ASSERT_EQ(plot.Grid->ClickedPoints.size(), 1);
    // With axes 0..100 and -50..50, the canvas middle maps to about (50, 0).
    EXPECT_NEAR(plot.Grid->ClickedPoints[0].x(), 50.0, 1.0);
    EXPECT_NEAR(plot.Grid->ClickedPoints[0].y(), 0.0, 1.0);
}

TEST(SimplePlot, ZoomSlotsSwitchTheMagnifierAxes)
{
    SimplePlot plot;
    // Each zoom slot switches the magnifier on or off for one axis only.
    plot.ZoomHorizontal(false);
    plot.ZoomVertical(true);
    EXPECT_FALSE(plot.Magnifier->isAxisEnabled(QwtPlot::xBottom));
    EXPECT_TRUE(plot.Magnifier->isAxisEnabled(QwtPlot::yLeft));
}

}  // namespace
