#include "graph/DecimatedCurve.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <qwt_clipper.h>
#include <qwt_painter.h>
#include <qwt_scale_map.h>
#include <qwt_series_data.h>

#include "graph/ColumnRuns.h"

namespace {

// Rounds as the plot rounds its points for a painter that aligns to pixels.
inline double Round(double v)
{
    return std::floor(v + 0.5);
}

// Narrows [from, to] of samples ascending in x to those inside the horizontal
// span of rect and one neighbour on each side, whose line leads into it.
void Narrow(const QPointF* samples, const QwtScaleMap& xMap, const QRectF& rect, int& from, int& to)
{
    const double a = xMap.invTransform(rect.left());
    const double b = xMap.invTransform(rect.right());
    const double low = std::min(a, b);
    const double high = std::max(a, b);
    if (!(low <= high))  // a map without extent (NaN)
        return;
    const QPointF* begin = samples + from;
    const QPointF* end = samples + to + 1;
    const int first = static_cast<int>(
        std::lower_bound(begin, end, low, [](const QPointF& p, double v) { return p.x() < v; }) - samples);
    const int past = static_cast<int>(
        std::upper_bound(begin, end, high, [](double v, const QPointF& p) { return v < p.x(); }) - samples);
    from = std::max(from, first - 1);
    to = std::min(to, past);
}

}  // namespace

DecimatedCurve::DecimatedCurve(const QString& title)
    : QwtPlotCurve(title)
{
}

void DecimatedCurve::dataChanged()
{
    AscendingState = -1;
    QwtPlotCurve::dataChanged();
}

bool DecimatedCurve::Ascending(const QVector<QPointF>& samples) const
{
    if (AscendingState < 0) {
        AscendingState = 1;
        for (int i = 1; i < samples.size(); ++i) {
            if (!(samples[i].x() >= samples[i - 1].x())) {
                AscendingState = 0;
                break;
            }
        }
    }
    return AscendingState == 1;
}

// The line of samples [from, to] reduced to pixel columns: of each column's
// run of samples the first, the lowest, the highest and the last, in the
// order they came and each once.  The y map is monotonic, so the lowest and
// highest values are also the outermost pixels of the column.
void DecimatedCurve::drawLines(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                               const QRectF& canvasRect, int from, int to) const
{
    // Fitted or filled curves need every point, and samples out of order in
    // x have no runs per column; leave them to the plain drawing.
    const auto* series = dynamic_cast<const QwtPointSeriesData*>(data());
    const QVector<QPointF> samples = series ? series->samples() : QVector<QPointF>();  // shared, not copied
    if (!series || testCurveAttribute(Fitted) || brush().style() != Qt::NoBrush || !Ascending(samples)) {
        QwtPlotCurve::drawLines(painter, xMap, yMap, canvasRect, from, to);
        return;
    }
    from = std::max(from, 0);
    to = std::min(to, samples.size() - 1);
    if (from > to)
        return;
    const QPointF* s = samples.constData();
    const qreal pw = std::max<qreal>(1.0, painter->pen().widthF());
    const QRectF clipRect = canvasRect.adjusted(-pw, -pw, pw, pw);
    Narrow(s, xMap, clipRect, from, to);

    const bool align = QwtPainter::roundingAlignment(painter);
    const auto x = [&](int i) {
        const double v = xMap.transform(s[i].x());
        return align ? Round(v) : v;
    };
    const auto point = [&](int i) {
        const double y = yMap.transform(s[i].y());
        return QPointF(x(i), align ? Round(y) : y);
    };
    Points.clear();
    Points.reserve(4 * static_cast<int>(canvasRect.width() + 2.0 * pw + 3.0));
    ColumnRuns::ForEach(
        from, to, [&](int i) { return std::floor(x(i)); }, [&](int i) { return s[i].y(); },
        [&](int first, int last, int low, int high) {
            Points.append(point(first));
            const int a = std::min(low, high);
            const int b = std::max(low, high);
            if (a != first && a != last)
                Points.append(point(a));
            if (b != a && b != first && b != last)
                Points.append(point(b));
            if (last != first)
                Points.append(point(last));
        });

    const bool inside =
        std::all_of(Points.cbegin(), Points.cend(), [&](const QPointF& p) { return clipRect.contains(p); });
    if (testPaintAttribute(ClipPolygons) && !inside)
        QwtPainter::drawPolyline(painter, QwtClipper::clipPolygonF(clipRect, Points));
    else
        QwtPainter::drawPolyline(painter, Points);
}
