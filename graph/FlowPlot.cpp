/*
 * Drives one channel's plot. Update copies the channel's series, read under CameraPathMutex, into
 * curves of an owned SimplePlot, sets the x axis, the margin label and the grid's shadow band,
 * then rescales and redraws outside the lock. Each update first moves the old curves' sample
 * buffers into SpareSamples. It then adds the curves the Show flags ask for, which take those
 * buffers back, and drops whatever is left over. Refresh runs Update and schedules a second one
 * through RefreshTimer and WorkAround. SetPosition moves the grid's position line and keeps
 * LastPosition for the window.
 */
#include "graph/FlowPlot.h"

#include <QColor>
#include <QLabel>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <qwt_plot_magnifier.h>
#include <qwt_scale_draw.h>

#include "graph/GridAndPos.h"
#include "graph/PlotCurve.h"
#include "graph/SimplePlot.h"
#include "graph/TimeScaleDraw.h"
#include "log/LogQueue.h"
#include "project/ProjectSettings.h"
#include "stabilizer/CameraPath.h"

namespace {

QColor Named(const char* name)
{
    QColor colour;
    colour.setNamedColor(QString::fromLatin1(name));
    return colour;
}

}  // namespace

FlowPlot::FlowPlot(ProjectSettings* project, CameraPath* channel, QString title)
    : QObject(nullptr)
    , Project(project)
    , PlotWidget(nullptr)
    , Channel(channel)
    , Title(title)
{
    // Each timeout of the single-shot timer started by Refresh runs one more Update.
    connect(&RefreshTimer, &QTimer::timeout, this, &FlowPlot::WorkAround);
    PlotWidget = new SimplePlot();
    PlotWidget->setAxisLabelRotation(QwtPlot::yLeft, -90.0);
    PlotWidget->setAxisLabelAlignment(QwtPlot::yLeft, Qt::AlignLeft | Qt::AlignVCenter);
    PlotWidget->setAxisTitle(QwtPlot::yLeft, Title);
    PlotWidget->setAxisTitle(QwtPlot::xBottom, "Frame No.");
}

FlowPlot::~FlowPlot()
{
    delete PlotWidget;
}

bool FlowPlot::Update()
{
    if (!PlotWidget) {
        LogFromThread(3, "Plot not supported!");
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(CameraPathMutex);
        // An invalid channel leaves the plot empty, and Refresh then skips both its second update
        // and its signal.
        if (!Channel->IsValidLocked()) {
            PlotWidget->ClearCurves();
            // Replotted at once: cleared curves alone leave the canvas
            // showing its last picture until something replots it.
            PlotWidget->replot();
            return false;
        }
        // One x value per frame of Motion, from 0 to n-1. AddCurve fills only series of exactly
        // this length.
        const int n = static_cast<int>(Channel->Motion.size());
        XValues.resize(n);
        for (int i = 0; i < n; ++i)
            XValues[i] = static_cast<double>(i);

        const double crop = Project->ExportParameters.CropFactor;
        const double limit = Channel->Limit;
        QString margin;
        if (Channel->IsTranslation) {
            // Example: crop 2 and limit 40 give inner 20 and the label "200% => 40-20=20 margin
            // p.".
            const int inner = static_cast<int>(limit / crop);
            margin = tr("%1% => %2-%3=%4 margin p.")
                         .arg(crop * 100.0, 3, 'g')
                         .arg(limit)
                         .arg(inner)
                         .arg(static_cast<int>(limit - inner));
        } else {
            margin = tr("Max rotation 30°/frame");
        }
        if (MarginLabel)
            MarginLabel->setText(margin);

        SetTimeAxis();
        // ClearCurves must run before AddCurves. It hands the old buffers to SpareSamples, and
        // AddCurve's index counts from an empty curve list.
        ClearCurves();
        AddCurves();
        SpareSamples.clear();  // buffers no curve took back

        GridAndPos* grid = PlotWidget->Grid;
        if (MarginShadow) {
            // Half the gap between limit and limit/crop, rounded down: crop 2 and limit 40 give
            // 10. A zero limit gives no band.
            grid->ShadowHalfWidth = limit == 0.0 ? 0.0 : std::floor((limit - limit / crop) * 0.5);
            const std::vector<double>& path = Channel->CamPath;
            grid->ShadowValues.resize(static_cast<int>(path.size()));  // capacity kept from the last update
            std::copy(path.begin(), path.end(), grid->ShadowValues.begin());
        }
        grid->ShowShadow = MarginShadow && !grid->ShadowValues.isEmpty();
        grid->itemChanged();
    }
    // Rescaling and drawing run after the lock is released, so painting does not hold
    // CameraPathMutex.
    PlotWidget->Rescale();
    PlotWidget->show();
    PlotWidget->UpdatePlot();
    return true;
}

// The x axis: time labels when asked for and the frame rate gives a
// sensible duration per frame, frame numbers otherwise.
void FlowPlot::SetTimeAxis()
{
    if (TimeAxis) {
        // Example: 25 fps gives 40 ms per frame. A zero, negative or NaN rate fails the range test
        // and falls back to plain numeric labels.
        const double ms = 1000.0 / Channel->Fps;
        if (ms > 0.0 && ms <= 100000.0)
            PlotWidget->setAxisScaleDraw(QwtPlot::xBottom, new TimeScaleDraw(ms));
        else
            PlotWidget->setAxisScaleDraw(QwtPlot::xBottom, new QwtScaleDraw());
        PlotWidget->setAxisTitle(QwtPlot::xBottom, "Time [min:sec:ms]");
    } else {
        PlotWidget->setAxisScaleDraw(QwtPlot::xBottom, new QwtScaleDraw());
        PlotWidget->setAxisTitle(QwtPlot::xBottom, "Frame No.");
    }
}

// The curve groups the flags ask for, in legend order; called with
// CameraPathMutex held.
void FlowPlot::AddCurves()
{
    const CameraPath& c = *Channel;
    const PathFilterStage& stage2 = c.Stages[1];
    // index counts the curves added in this pass. It names the curve AddCurve has just appended
    // only while Update's ClearCurves has left the list empty.
    int index = 0;
    const auto add = [&](const std::vector<double>& values, const char* colour, const QString& title) {
        AddCurve(index++, values, Named(colour), title);
    };
    if (ShowDeviation) {
        add(c.Motion, "blue", tr("Detected Shakiness"));
        if (c.Flow->EnableIgnoreSections || Project->EnGlobalIgnoreList)
            add(c.UsedMotion, "lightblue", tr("Used Shakiness"));
    }
    if (ShowCorrection)
        add(c.Final.Correction, "green", tr("Correction"));
    if (ShowCamFlow) {
        add(c.CamPath, "red", tr("Shakiness Path"));
        if (c.Flow->EnableManualPath)
            add(c.ModifiedPath, "purple", tr("Modified Path"));
        if (stage2.Enabled)
            add(stage2.Output, "grey", tr("F5 Super Smooth"));
        add(c.Final.Output, "pink", tr("Smoothed Path"));
    }
    if (ShowMargin) {
        if (stage2.Enabled) {
            add(stage2.Margin, "brown", tr("F5 Margin"));
            add(c.Final.Margin, "orange", tr("Applied Margin"));
        } else {
            add(c.Final.Margin, "orange", tr("Margin"));
        }
    }
}

void FlowPlot::Refresh()
{
    if (!Update())
        return;
    // Starting a running timer restarts it, so a burst of refreshes yields one follow-up Update
    // 300 ms after the last of them.
    RefreshTimer.setSingleShot(true);
    RefreshTimer.start(300);
    emit UpdateAvailable();
}

void FlowPlot::WorkAround()
{
    Update();
}

void FlowPlot::ZoomHorizontal(bool Enable)
{
    PlotWidget->ZoomHorizontal(Enable);
}

void FlowPlot::ZoomVertical(bool Enalbe)
{
    PlotWidget->ZoomVertical(Enalbe);
}

void FlowPlot::SetPosition(double x)
{
    PlotWidget->Grid->PositionX = x;
    PlotWidget->Grid->itemChanged();
    PlotWidget->replot();
    PlotWidget->repaint();
    // Kept for GraphWindow, which places new manual-path points at this frame.
    LastPosition = x;
}

void FlowPlot::AddCurve(int index, const std::vector<double>& values, const QColor& colour, const QString& title)
{
    auto* curve = new PlotCurve{nullptr, colour, title, PlotWidget, {}};
    PlotWidget->Curves.append(curve);
    // The curve is appended even when its values are skipped, so the indexes of later curves stay
    // in step with their positions.
    if (index >= PlotWidget->Curves.size() || values.size() != static_cast<size_t>(XValues.size()))
        return;
    QVector<QPointF>& samples = PlotWidget->Curves[index]->Samples;
    // When the new curve's Samples is empty it takes the last spare buffer, whose storage resize
    // can then reuse.
    if (samples.isEmpty() && !SpareSamples.empty()) {
        samples.swap(SpareSamples.back());
        SpareSamples.pop_back();
    }
    const int n = XValues.size();
    samples.resize(n);
    QPointF* out = samples.data();
    const double* x = XValues.constData();
    for (int i = 0; i < n; ++i)
        out[i] = QPointF(x[i], values[static_cast<size_t>(i)]);
}

// Empties the plot, keeping the curves' sample buffers for the next fill.
void FlowPlot::ClearCurves()
{
    // Only non-empty buffers are kept. Each is moved out, which leaves the curve's vector empty.
    for (PlotCurve* curve : PlotWidget->Curves) {
        if (!curve->Samples.isEmpty())
            SpareSamples.push_back(std::move(curve->Samples));
    }
    PlotWidget->ClearCurves();
}
