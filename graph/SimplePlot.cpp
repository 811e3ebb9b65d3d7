/*
 * A Qwt plot that owns its PlotCurve records and rebuilds their drawn items on every Rescale.
 * UpdatePlot rescales and replots at once while the plot is visible. While it is hidden,
 * UpdatePlot sets Stale, and showEvent catches up. Clicked points and shadow values live in the
 * Grid overlay, which ClearCurves empties along with the curves. Rectangle picks and polylines are
 * written to the log at level 5.
 */
#include "graph/SimplePlot.h"

#include <algorithm>
#include <limits>
#include <qwt_legend.h>
#include <qwt_picker_machine.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_magnifier.h>
#include <qwt_plot_panner.h>
#include <qwt_plot_picker.h>

#include "graph/DecimatedCurve.h"
#include "graph/GridAndPos.h"
#include "log/Log.h"

SimplePlot::SimplePlot()
    : QwtPlot(nullptr)
{
    setCanvasBackground(QBrush(Qt::white, Qt::SolidPattern));
    insertLegend(new QwtLegend(), QwtPlot::RightLegend, -1);

    Grid = new GridAndPos();
    Grid->attach(this);

    Panner = new QwtPlotPanner(canvas());
    Magnifier = new QwtPlotMagnifier(canvas());

    // Tracker shows cursor coordinates. ClickPicker and RectPicker start disabled, so at first
    // only panning, wheel zoom and tracking respond to the mouse.
    Tracker = new QwtPlotPicker(QwtPlot::xBottom, QwtPlot::yLeft, QwtPicker::CrossRubberBand,
                                QwtPicker::AlwaysOn, canvas());

    ClickPicker = new QwtPlotPicker(QwtPlot::xBottom, QwtPlot::yLeft, QwtPicker::CrossRubberBand,
                                    QwtPicker::AlwaysOn, canvas());
    ClickPicker->setStateMachine(new QwtPickerClickPointMachine());
    // The click-point machine ends a pick on a single click and emits selected with the point in
    // plot coordinates.
    connect(ClickPicker, SIGNAL(selected(const QPointF&)), this, SLOT(LeftClick(const QPointF&)));

    RectPicker = new QwtPlotPicker(QwtPlot::xBottom, QwtPlot::yLeft, QwtPicker::RectRubberBand,
                                   QwtPicker::AlwaysOn, canvas());
    auto* rectMachine = new QwtPickerDragRectMachine();
    rectMachine->setState(1);
    RectPicker->setStateMachine(rectMachine);
    connect(RectPicker, SIGNAL(selected(QRectF)), this, SLOT(pointsSelected(QRectF)));

    TrackerPen = QPen(Qt::lightGray, 2);
    PickerPen = QPen(Qt::darkMagenta, 2);
    Tracker->setTrackerPen(TrackerPen);
    ClickPicker->setTrackerPen(PickerPen);
    RectPicker->setTrackerPen(PickerPen);

    Panner->setEnabled(true);
    Tracker->setEnabled(true);
    ClickPicker->setEnabled(false);
    RectPicker->setEnabled(false);
}

SimplePlot::~SimplePlot()
{
    // ClearCurves frees both the Qwt items and the PlotCurve records, which Curves holds as raw
    // pointers.
    ClearCurves();
}

void SimplePlot::ClearCurves()
{
    for (PlotCurve* curve : Curves) {
        if (curve->Curve) {
            curve->Curve->detach();
            delete curve->Curve;
        }
        delete curve;
    }
    Curves.clear();
    Stale = false;
    Grid->ClickedPoints.clear();
    Grid->itemChanged();
    Grid->ShadowValues.clear();
}

void SimplePlot::Rescale()
{
    // Extents start inverted so the first value read replaces them. A curve without samples counts
    // as the point (0, 0). For example, a curve with x 10..99 and y 2..5 plus an empty curve give
    // x 0..99 and y 0..5.
    double xLow = std::numeric_limits<double>::max();
    double xHigh = std::numeric_limits<double>::lowest();
    double yLow = std::numeric_limits<double>::max();
    double yHigh = std::numeric_limits<double>::lowest();
    for (const PlotCurve* curve : Curves) {
        if (curve->Samples.isEmpty()) {
            xLow = std::min(xLow, 0.0);
            xHigh = std::max(xHigh, 0.0);
            yLow = std::min(yLow, 0.0);
            yHigh = std::max(yHigh, 0.0);
            continue;
        }
        // The x extent comes from the first and last samples alone, so samples must be in
        // ascending frame order.
        xLow = std::min(xLow, curve->Samples.first().x());
        xHigh = std::max(xHigh, curve->Samples.last().x());
        for (const QPointF& p : curve->Samples) {
            yLow = std::min(yLow, p.y());
            yHigh = std::max(yHigh, p.y());
        }
    }
    setAxisScale(QwtPlot::yLeft, yLow, yHigh, 0);
    setAxisScale(QwtPlot::xBottom, xLow, xHigh, 0);

    for (PlotCurve* curve : Curves) {
        if (curve->Samples.isEmpty())
            continue;
        // The old item is detached before deletion so the plot no longer draws it.
        if (curve->Curve) {
            curve->Curve->detach();
            delete curve->Curve;
        }
        curve->Curve = new DecimatedCurve(curve->Title);
        curve->Curve->setPen(curve->Colour, 2.0, Qt::SolidLine);
        curve->Curve->setRenderHint(QwtPlotItem::RenderAntialiased, false);
        curve->Curve->setPaintAttribute(QwtPlotCurve::ClipPolygons, true);
        curve->Curve->setSamples(curve->Samples);  // shares the vector, no copy
        curve->Curve->attach(curve->Owner);
    }
}

void SimplePlot::UpdatePlot()
{
    // A hidden plot's axes would keep their old range (Qwt lays them out only
    // in a replot): the page opened later shows it.
    if (!isVisible()) {
        Stale = true;
        return;
    }
    Stale = false;
    Rescale();
    replot();
}

void SimplePlot::showEvent(QShowEvent* event)
{
    // isVisible is true by now, so UpdatePlot rescales and replots instead of setting Stale again.
    QwtPlot::showEvent(event);
    if (Stale)
        UpdatePlot();
}

void SimplePlot::Show(bool on)
{
    if (on)
        show();
    else
        hide();
}

void SimplePlot::ZoomHorizontal(bool Enable)
{
    Magnifier->setAxisEnabled(QwtPlot::xBottom, Enable);
}

void SimplePlot::ZoomVertical(bool Enalbe)
{
    Magnifier->setAxisEnabled(QwtPlot::yLeft, Enalbe);
}

void SimplePlot::LeftClick(QPointF pos)
{
    Grid->ClickedPoints.append(pos);
    // itemChanged marks the overlay for redrawing; repaint then shows the replotted canvas at
    // once.
    Grid->itemChanged();
    replot();
    repaint();
}

void SimplePlot::pointsSelected(QRectF rect)
{
    // Level 5 has no prefix or check box in Log, so this text only becomes the last-action label,
    // not a line in the view.
    TheLog.Add(5, QString("rect [%1 %2] [%3 %4]").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height()));
}

void SimplePlot::Line(QPolygon poly)
{
    // The polygon replaces any clicked points rather than adding to them.
    Grid->ClickedPoints.clear();
    for (const QPoint& p : poly)
        Grid->ClickedPoints.append(QPointF(p));
    Grid->itemChanged();
    replot();
    QString text = QString("Points[0:%1] = ").arg(poly.size());
    for (const QPoint& p : poly)
        text += QString("{%1:%2},").arg(p.x()).arg(static_cast<double>(p.y()));
    TheLog.Add(5, text);
}
