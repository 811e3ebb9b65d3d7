#include "graph/GridAndPos.h"

#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <qwt_scale_map.h>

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

    bool open = false;
    long column = 0;
    double top = 0.0;
    double bottom = 0.0;
    const auto flush = [&] {
        if (open)
            painter->drawLine(QPointF(column, top), QPointF(column, bottom));
    };
    for (int i = from; i <= to; ++i) {
        const double x = xMap.transform(i);
        const double a = yMap.transform(ShadowValues[i] + ShadowHalfWidth);
        const double b = yMap.transform(ShadowValues[i] - ShadowHalfWidth);
        const long c = std::lround(x);
        if (open && c == column) {
            top = std::min(top, std::min(a, b));
            bottom = std::max(bottom, std::max(a, b));
            continue;
        }
        flush();
        open = true;
        column = c;
        top = std::min(a, b);
        bottom = std::max(a, b);
    }
    flush();
}
