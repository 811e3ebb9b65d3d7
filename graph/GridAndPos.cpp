#include "graph/GridAndPos.h"

#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <qwt_scale_map.h>

#include "graph/ColumnRuns.h"

GridAndPos::~GridAndPos() = default;

void GridAndPos::draw(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                      const QRectF& canvasRect) const
{
    const QPen saved = painter->pen();
    if (ShowShadow)
        DrawShadow(painter, xMap, yMap, canvasRect);
    painter->setPen(saved);
    QwtPlotGrid::draw(painter, xMap, yMap, canvasRect);

    if (ShowPosition) {
        painter->setPen(QColor(Qt::yellow));
        const double x = xMap.transform(PositionX);
        painter->drawLine(QPointF(x, canvasRect.top()), QPointF(x, canvasRect.top() + canvasRect.height() - 1));
    }
    if (ShowPoints && !ClickedPoints.isEmpty()) {
        painter->setPen(QColor(Qt::lightGray));
        QPolygonF line;
        line.reserve(ClickedPoints.size());
        for (const QPointF& p : ClickedPoints)
            line << QPointF(xMap.transform(p.x()), yMap.transform(p.y()));
        painter->drawEllipse(QRectF(line.first(), QSizeF(2.0, 2.0)));
        painter->drawPolyline(line);
    }
    painter->setPen(saved);
}

// One vertical line per frame from centre + half width to centre - half
// width.  Frames that fall on the same pixel column are drawn as one line
// covering all of them, and frames outside the canvas are skipped, so a long
// channel costs one line per column instead of one per frame.
void GridAndPos::DrawShadow(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                            const QRectF& canvasRect) const
{
    painter->setPen(QColor(Qt::darkCyan));
    const int n = ShadowValues.size();
    if (n == 0)
        return;
    double first = xMap.invTransform(canvasRect.left());
    double last = xMap.invTransform(canvasRect.right());
    if (first > last)
        std::swap(first, last);
    if (!(first <= last))  // a map without extent (NaN)
        return;
    const int from = static_cast<int>(std::max(0.0, std::floor(first) - 1.0));
    const int to = static_cast<int>(std::min(static_cast<double>(n - 1), std::ceil(last) + 1.0));

    const double* values = ShadowValues.constData();
    const double half = std::abs(ShadowHalfWidth);
    // A one-pixel pen puts a line at x into pixel column floor(x).
    const auto column = [&](int i) { return std::floor(xMap.transform(i)); };
    ColumnRuns::ForEach(
        from, to, column, [&](int i) { return values[i]; },
        [&](int runFirst, int, int low, int high) {
            const double a = yMap.transform(values[high] + half);
            const double b = yMap.transform(values[low] - half);
            const double x = xMap.transform(runFirst);  // in the run's column, as each of its frames
            painter->drawLine(QPointF(x, std::min(a, b)), QPointF(x, std::max(a, b)));
        });
}
