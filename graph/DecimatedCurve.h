#pragma once
// A curve that draws its line reduced to the pixel columns of the canvas:
// of the samples that fall into one column it keeps the first, the lowest,
// the highest and the last, so a long channel costs a few points per column
// while every peak, even one of a single sample, keeps its height.  The
// reduction is made at each paint from the current scale maps, so zooming in
// shows every sample again.  The curve's data stays complete: dataSize(),
// sample() and everything that reads them see the true samples.
#include <QPolygonF>
#include <qwt_plot_curve.h>

class DecimatedCurve : public QwtPlotCurve {
public:
    explicit DecimatedCurve(const QString& title);

protected:
    void drawLines(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap, const QRectF& canvasRect,
                   int from, int to) const override;
    void dataChanged() override;

private:
    // True when the samples' x never decreases, so the visible ones can be
    // found by bisection; worked out once per data set.
    bool Ascending(const QVector<QPointF>& samples) const;

    mutable int AscendingState = -1;  // -1 not yet known, 0 no, 1 yes
    mutable QPolygonF Points;         // the reduced line, reused from paint to paint
};
