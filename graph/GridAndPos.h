#pragma once
// The plot's grid, drawn together with the margin shadow around the camera
// path, a vertical position line and the points the user clicked.
#include <QPointF>
#include <QVector>
#include <qwt_plot_grid.h>

class GridAndPos : public QwtPlotGrid {
public:
    GridAndPos() = default;
    ~GridAndPos() override;

    void draw(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
              const QRectF& canvasRect) const override;

    bool ShowPosition = false;
    bool ShowShadow = false;
    bool ShowPoints = false;
    double PositionX = 0.0;        // frame of the position line
    double ShadowHalfWidth = 0.0;  // half height of the shadow band
    QVector<QPointF> ClickedPoints;
    QVector<double> ShadowValues;  // band centre for frames 0, 1, 2, ...

private:
    void DrawShadow(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                    const QRectF& canvasRect) const;
};
