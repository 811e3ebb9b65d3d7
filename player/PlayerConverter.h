#pragma once
// Turns each frame of the preview into its two pictures: the source scaled by
// the zoom (and, for pixels that are not square, to its display shape), and
// the same frame stabilized with the current camera path, cut to the crop
// window or with the window's outline drawn in.  A thread object
// whose thread is never started: its slots run on the GUI thread.  Nothing is
// allocated per frame: the images are written through views on their pixels,
// re-made only when the crop window is computed again.
#include <QBasicTimer>
#include <QImage>
#include <QMutex>
#include <QThread>
#include <opencv2/core.hpp>

#include "player/PreviewResampling.h"
#include "project/ProjectSettings.h"
#include "stabilizer/SourceFit.h"

class Stabilize;

class PlayerConverter : public QThread {
    Q_OBJECT
    Q_PROPERTY(bool processAll MEMBER processAll)
public:
    explicit PlayerConverter(QObject* parent = nullptr);
    ~PlayerConverter() override;

    // Sizes image to width x height (RGB888) when it differs and returns a
    // view on its pixels.
    static cv::Mat WrapImageAsMat(QImage& image, int width, int height);

    // Converts one frame; index picks its correction.
    void Convert(const cv::Mat& frame, int index);
    // The shape of the source's pixels (its sample aspect ratio, num:den;
    // square where either is not above 0): both pictures show the frame in
    // its display shape.  The window follows with the next frame.
    void SetPixelAspect(int num, int den);

    ExportParameters* exportParameters = nullptr;  // not owned
    QBasicTimer pendingTimer;
    QImage sourceImage;
    QImage exportImage;
    QImage cropImage;
    cv::Mat pending;
    cv::Mat sourceView;
    cv::Mat exportView;
    cv::Mat cropView;
    cv::Mat windowView;
    int cropHeight = 0;
    int firstRow = 0, endRow = 0;
    int cropWidth = 0;
    int firstColumn = 0, endColumn = 0;
    bool geometryValid = false;
    bool newData = false;
    QMutex mutex;
    int pendingIndex = 0;
    bool processAll = true;
    bool crop = true;
    double zoom = 0.5;
    int aspectNum = 1, aspectDen = 1;  // the source's pixel shape, as SetPixelAspect took it
    // How the analysed data fit the source (SourceFit.h): data of another
    // clip, size or rate under the source's name correct no frame.
    Fit dataFit = Fit::Fits;

signals:
    void SrcImageReady(QImage image);
    void ExpImageReady(QImage image);

public slots:
    void processFrame(cv::Mat frame, int index);
    void SetZoom(double f);
    void SetCrop(bool Enable);
    void NewStabilizationData();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    // Why no stabilized picture can be made for a frame.
    enum class Missing { None, EmptyPicture, CropFactor, OutOfDate, Correction };

    // Sizes the images for a frame of the given size and computes the crop
    // window; Missing::EmptyPicture when the zoomed picture has no pixels.
    Missing ComputeWindow(const cv::Size& frameSize);
    // The stabilizer's matrix for frame index moved into the picture's own
    // coordinates; false when the frame has no correction.
    bool PictureWarpMatrix(const Stabilize& stabilizer, int index, const cv::Size& frameSize, cv::Matx23d& m) const;
    // Posts why the stabilized picture is missing, once until it changes.
    void ReportMissing(Missing reason, int index);
    // Whether the zoom or the export settings differ from those the window
    // was last computed with.
    bool WindowSettingsChanged() const;

    AreaScaler scaler;         // frame to source picture, planned with the window
    BilinearWarp warp;         // source picture to export picture
    cv::Size windowFrameSize;  // frame size the window was computed for
    double windowZoom = 0.0;   // and the zoom and export settings
    ExportParameters windowSettings;
    Missing windowMissing = Missing::None;  // what the last computation left out
    bool windowCurrent = false;  // computed since the data or the zoom last changed
    // The settings whose crop window did not fit, logged once until they change.
    cv::Size failedFrameSize;
    double failedZoom = 0.0;
    ExportParameters failedSettings;
    bool failureLogged = false;
    bool cropFactorUsable = true;
    Missing reported = Missing::None;
};
