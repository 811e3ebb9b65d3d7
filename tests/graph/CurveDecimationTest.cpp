// Long curves are drawn reduced to the canvas' pixel columns: the picture
// must stay that of every sample drawn (spikes of one frame included), the
// reduction must follow zoom and resize, the curve's data must stay complete,
// and the margin shadow drawn per column must match one line per frame.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>
#include <functional>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>
#include <qwt_scale_map.h>

#include "graph/GridAndPos.h"
#include "graph/SimplePlot.h"

namespace {

const QRgb kWhite = qRgb(255, 255, 255);

// Noise in [-0.5, 0.5), the same sequence on every run.
struct Noise {
    uint32_t state = 7;
    double operator()()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 24) - 0.5;
    }
};

QVector<QPointF> Series(int n, const std::function<double(int)>& value)
{
    QVector<QPointF> samples(n);
    for (int i = 0; i < n; ++i)
        samples[i] = QPointF(i, value(i));
    return samples;
}

// A shown plot of 900 x 400 pixels with one red curve, scaled to it.
struct Plot {
    SimplePlot plot;
    PlotCurve* curve = nullptr;

    explicit Plot(const QVector<QPointF>& samples)
    {
        curve = new PlotCurve{nullptr, QColor(Qt::red), "c", &plot, samples};
        plot.Curves.append(curve);
        plot.resize(900, 400);
        plot.show();
        plot.Rescale();
    }

    // The canvas as the next paint draws it.
    QImage Canvas()
    {
        plot.replot();
        QApplication::processEvents();
        return plot.canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // The canvas with the curve drawn by a plain Qwt curve of the same look,
    // which draws a line through every sample.
    QImage EverySample()
    {
        auto* plain = new QwtPlotCurve(curve->Title);
        plain->setPen(curve->Curve->pen());
        plain->setRenderHint(QwtPlotItem::RenderAntialiased, false);
        plain->setPaintAttribute(QwtPlotCurve::ClipPolygons, true);
        plain->setSamples(curve->Samples);
        curve->Curve->detach();
        delete curve->Curve;
        curve->Curve = plain;
        plain->attach(&plot);
        return Canvas();
    }
};

int Inked(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) != kWhite;
    return count;
}

int Differing(const QImage& a, const QImage& b)
{
    EXPECT_EQ(a.size(), b.size());
    int count = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

// Whether image has colour within one pixel of (x, y).
bool ColourNear(const QImage& image, int x, int y, QRgb colour)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (image.valid(x + dx, y + dy) && image.pixel(x + dx, y + dy) == colour)
                return true;
    return false;
}

// The reduced picture may differ from the full one only at the edges of the
// line, where its segments meet at other angles: every pixel that differs
// has its colour within one pixel in the other picture.  A missing spike or
// a stretch of curve drawn from stale points leaves pixels far from any of
// their colour.
void ExpectSamePicture(const QImage& reduced, const QImage& full)
{
    ASSERT_EQ(reduced.size(), full.size());
    ASSERT_GT(Inked(full), 1000);
    int far = 0;
    for (int y = 0; y < full.height(); ++y) {
        for (int x = 0; x < full.width(); ++x) {
            const QRgb r = reduced.pixel(x, y);
            const QRgb f = full.pixel(x, y);
            if (r != f && !(ColourNear(full, x, y, r) && ColourNear(reduced, x, y, f)))
                ++far;
        }
    }
    EXPECT_EQ(far, 0) << "of " << Differing(reduced, full) << " differing pixels";
}

struct PictureCase {
    const char* name;
    int frames;
    std::function<double(int)> value;
};

void PrintTo(const PictureCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReducedCurve : public ::testing::TestWithParam<PictureCase> {};

TEST_P(ReducedCurve, LooksLikeEverySampleDrawn)
{
    Plot p(Series(GetParam().frames, GetParam().value));
    const QImage reduced = p.Canvas();
    ExpectSamePicture(reduced, p.EverySample());
}

Noise noise;
INSTANTIATE_TEST_SUITE_P(
    Shapes, ReducedCurve,
    ::testing::Values(
        PictureCase{"shake", 100000, [](int i) { return 6.0 * noise() + 3.0 * std::sin(0.02 * i); }},
        PictureCase{"slow path", 100000, [](int i) { return 40.0 * std::sin(0.0001 * i); }},
        PictureCase{"square wave", 100000, [](int i) { return (i / 37) % 2 ? 5.0 : -5.0; }},
        PictureCase{"spikes", 100000, [](int i) { return i == 61234 ? 50.0 : i == 20000 ? -30.0 : 0.0; }},
        PictureCase{"fewer samples than pixels", 300, [](int) { return 10.0 * noise(); }}));

// Samples that go back in x have no runs per column; they are drawn as they
// come, exactly as a plain curve draws them.
TEST(ReducedCurveOutOfOrder, IsDrawnAsAPlainCurve)
{
    QVector<QPointF> circle(2000);
    for (int i = 0; i < circle.size(); ++i)
        circle[i] = QPointF(std::cos(0.01 * i), std::sin(0.01 * i));
    Plot p(circle);
    const QImage reduced = p.Canvas();
    EXPECT_EQ(Differing(reduced, p.EverySample()), 0);
}

// Pixel (column, row) of a value of the plot, and whether the curve's red is
// within one pixel of it.
bool RedNear(const QImage& image, const SimplePlot& plot, double frame, double value)
{
    const int x = static_cast<int>(std::lround(plot.canvasMap(QwtPlot::xBottom).transform(frame)));
    const int y = static_cast<int>(std::lround(plot.canvasMap(QwtPlot::yLeft).transform(value)));
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (image.valid(x + dx, y + dy) && image.pixel(x + dx, y + dy) == QColor(Qt::red).rgb())
                return true;
    return false;
}

TEST(ReducedCurveSpike, OneFrameReachesItsHeightAndTheDataStaysWhole)
{
    const int n = 100000;
    Plot p(Series(n, [](int i) { return i == 61234 ? 50.0 : i == 20000 ? -30.0 : 0.0; }));
    p.plot.setAxisScale(QwtPlot::yLeft, -40.0, 60.0);  // keep the tips off the canvas edge
    const QImage image = p.Canvas();
    EXPECT_TRUE(RedNear(image, p.plot, 61234, 50.0));
    EXPECT_TRUE(RedNear(image, p.plot, 61234, 25.0));  // the whole rise, not just its tip
    EXPECT_TRUE(RedNear(image, p.plot, 20000, -30.0));
    EXPECT_FALSE(RedNear(image, p.plot, 40000, 25.0));

    // What reads the curve's data (the nearest sample to a click) sees every
    // sample with its true value.
    ASSERT_EQ(p.curve->Curve->dataSize(), static_cast<size_t>(n));
    const QPoint tip(static_cast<int>(p.plot.canvasMap(QwtPlot::xBottom).transform(61234)),
                     static_cast<int>(p.plot.canvasMap(QwtPlot::yLeft).transform(50.0)));
    const int nearest = p.curve->Curve->closestPoint(tip);
    EXPECT_EQ(nearest, 61234);
    EXPECT_EQ(p.curve->Curve->sample(static_cast<size_t>(nearest)), QPointF(61234, 50.0));
}

TEST(ReducedCurveZoom, TheWheelAndAResizeShowEverySampleAgain)
{
    // A zigzag from frame to frame: reduced at full width it is a band, zoomed
    // in every frame's step must show.
    Noise local;
    const QVector<QPointF> zigzag = Series(100000, [&](int i) { return (i % 2 ? 4.0 : -4.0) + local(); });

    Plot wheel(zigzag);
    wheel.Canvas();  // a first paint at full width
    wheel.plot.ZoomHorizontal(true);
    wheel.plot.ZoomVertical(false);
    QWidget* canvas = wheel.plot.canvas();
    const QPointF centre(canvas->width() / 2.0, canvas->height() / 2.0);
    for (int step = 0; step < 60; ++step) {
        QWheelEvent event(centre, canvas->mapToGlobal(centre.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &event);
    }
    const QwtScaleDiv& x = wheel.plot.axisScaleDiv(QwtPlot::xBottom);
    ASSERT_LT(x.upperBound() - x.lowerBound(), 400.0);  // fewer frames than pixel columns
    const QImage zoomed = wheel.Canvas();
    ExpectSamePicture(zoomed, wheel.EverySample());

    Plot resized(zigzag);
    resized.Canvas();
    resized.plot.resize(1400, 400);
    QApplication::processEvents();
    const QImage wide = resized.Canvas();
    ASSERT_GT(wide.width(), 1200);
    ExpectSamePicture(wide, resized.EverySample());
}

struct ShadowCase {
    int frames;
    double halfWidth;
};

void PrintTo(const ShadowCase& c, std::ostream* os)
{
    *os << c.frames << " frames, half width " << c.halfWidth;
}

class ShadowBand : public ::testing::TestWithParam<ShadowCase> {};

// The band drawn per pixel column is the band of one line per frame.
TEST_P(ShadowBand, MatchesOneLinePerFrame)
{
    const int n = GetParam().frames;
    const double half = GetParam().halfWidth;
    Noise local;
    GridAndPos grid;
    grid.enableX(false);
    grid.enableY(false);
    grid.ShowShadow = true;
    grid.ShadowHalfWidth = half;
    for (int i = 0; i < n; ++i)
        grid.ShadowValues.append(10.0 * std::sin(0.0003 * i) + 8.0 * local());

    const QRectF rect(0, 0, 800, 300);
    QwtScaleMap xMap;
    xMap.setPaintInterval(rect.left(), rect.right());
    xMap.setScaleInterval(0.0, n - 1);
    QwtScaleMap yMap;
    yMap.setPaintInterval(rect.bottom(), rect.top());
    yMap.setScaleInterval(-40.0, 40.0);

    QImage band(rect.size().toSize(), QImage::Format_RGB32);
    band.fill(kWhite);
    QImage lines = band;
    {
        QPainter painter(&band);
        grid.draw(&painter, xMap, yMap, rect);
    }
    {
        QPainter painter(&lines);
        painter.setPen(QColor(Qt::darkCyan));
        for (int i = 0; i < n; ++i) {
            const double x = xMap.transform(i);
            painter.drawLine(QPointF(x, yMap.transform(grid.ShadowValues[i] + half)),
                             QPointF(x, yMap.transform(grid.ShadowValues[i] - half)));
        }
    }
    ASSERT_GT(Inked(lines), n / 2);
    EXPECT_LE(Differing(band, lines), Inked(lines) / 200);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ShadowBand,
                         ::testing::Values(ShadowCase{100000, 12.0}, ShadowCase{300, 12.0},
                                           ShadowCase{300, 0.0}));

}  // namespace
