#pragma once
// One curve of a SimplePlot: its look, its points and the Qwt item that draws
// them (made by SimplePlot::Rescale).
#include <QColor>
#include <QPointF>
#include <QString>
#include <QVector>

class QwtPlotCurve;
class SimplePlot;

struct PlotCurve {
    QwtPlotCurve* Curve = nullptr;  // owned; re-created by every rescale
    QColor Colour;
    QString Title;
    SimplePlot* Owner = nullptr;
    QVector<QPointF> Samples;       // (frame, value)
};
