#pragma once
// A Qwt plot that owns its curves and its mouse tools: panning, wheel zoom
// per axis, a coordinate tracker, a click picker and a rectangle picker.
#include <QPen>
#include <QPointF>
#include <QPolygon>
#include <QRectF>
#include <QVector>
#include <qwt_plot.h>

#include "graph/PlotCurve.h"

class GridAndPos;
class QShowEvent;
class QwtPlotMagnifier;
class QwtPlotPanner;
class QwtPlotPicker;

class SimplePlot : public QwtPlot {
    Q_OBJECT
public:
    SimplePlot();
    ~SimplePlot() override;

    // Removes every curve and the clicked points and shadow values; no replot,
    // and nothing left to redraw when the widget is shown.
    void ClearCurves();
    // Axis scales from the curves' extents, and a new drawn curve for every
    // curve with samples; no replot.
    void Rescale();
    // Rescale and replot while the widget is visible; a hidden one does both
    // when it is shown.
    virtual void UpdatePlot();

    GridAndPos* Grid = nullptr;
    QVector<PlotCurve*> Curves;
    QPen TrackerPen;
    QPen PickerPen;
    QwtPlotMagnifier* Magnifier = nullptr;
    QwtPlotPanner* Panner = nullptr;
    QwtPlotPicker* Tracker = nullptr;
    QwtPlotPicker* ClickPicker = nullptr;
    QwtPlotPicker* RectPicker = nullptr;

signals:
    void LeftClickPoint(QPointF pos);
    void RectDraged(QRectF rect);

public slots:
    void Show(bool on);
    void ZoomHorizontal(bool Enable);
    void ZoomVertical(bool Enalbe);
    void LeftClick(QPointF pos);
    void pointsSelected(QRectF rect);
    void Line(QPolygon poly);

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool Stale = false;  // the curves changed while the widget was hidden
};
