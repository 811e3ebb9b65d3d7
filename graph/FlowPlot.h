#pragma once
// The plot of one camera-path channel: detected and used motion, correction,
// camera path, modified path, the smoothed paths, the margins and the shadow
// band of the crop margin around the camera path.
#include <QObject>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <QVector>
#include <vector>

class CameraPath;
class ProjectSettings;
class QColor;
class QLabel;
class SimplePlot;

class FlowPlot : public QObject {
    Q_OBJECT
public:
    FlowPlot(ProjectSettings* project, CameraPath* channel, QString title);
    ~FlowPlot() override;

    // Rebuilds every curve from the channel; true when something was drawn.
    // The channel is read under CameraPathMutex, so a smoothing run on
    // another thread is either finished or not yet begun.
    bool Update();
    // Update now and, when it drew, once more 300 ms later; emits UpdateAvailable().
    void Refresh();
    // Moves the position line to frame x.
    void SetPosition(double x);
    // Appends a curve; it gets samples only when index names it and values
    // has one entry per frame.
    void AddCurve(int index, const std::vector<double>& values, const QColor& colour, const QString& title);

    ProjectSettings* Project;
    SimplePlot* PlotWidget;  // owned
    CameraPath* Channel;
    QVector<double> XValues;
    bool ShowCamFlow = true;
    bool ShowDeviation = true;
    bool ShowCorrection = false;
    bool ShowMargin = false;
    bool MarginShadow = true;
    bool TimeAxis = false;
    QTimer RefreshTimer;
    QLabel* MarginLabel = nullptr;  // not owned
    QString Title;
    double LastPosition = 0.0;

signals:
    void UpdateAvailable();

public slots:
    void WorkAround();
    void ZoomHorizontal(bool Enable);
    void ZoomVertical(bool Enalbe);

private:
    void SetTimeAxis();
    void AddCurves();
    void ClearCurves();

    // Sample buffers of the curves of the previous update, refilled by the
    // next one so that a long channel is redrawn without new allocations.
    std::vector<QVector<QPointF>> SpareSamples;
};
