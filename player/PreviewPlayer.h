#pragma once
// The "Player" tab: plays the project's source and shows, side by side, the
// zoomed source, the same frame stabilized with the current camera path, and
// the horizontal and vertical path plots with a line at the current frame.
#include <QByteArray>
#include <QString>
#include <QWidget>

#include "graph/FlowPlot.h"
#include "player/PlayerCapture.h"
#include "player/PlayerConverter.h"
#include "stabilizer/JobCode.h"

class ImageViewer;
class ProjectSettings;
class Ui_PreviewPlayer;

class PreviewPlayer : public QWidget {
    Q_OBJECT
public:
    // The view selection, in the order of comboBoxView's items.
    enum ViewType { ViewAll, ViewSrc, ViewExport, ViewGraph, ViewSrcGraph, ViewExportGraph };

    PreviewPlayer(QWidget* parent, ProjectSettings* project);
    ~PreviewPlayer() override;

    // Navigation widgets to their seeking slots (and back off again).
    void ConnectNavigation();
    void DisconnectNavigation();
    void ApplyTimeMode();
    // The plots' switches from "Path", "Margin" and the time mode.
    void UpdatePlotFlags();
    // Whether the stabilizer's data for the source were made from the open
    // clip: another size or rate under the same name leaves the preview
    // uncorrected.  Only while no job runs (a job writes what it reads).
    void FollowData();

    Ui_PreviewPlayer* form;
    ProjectSettings* project;  // not owned
    FlowPlot plotH;
    FlowPlot plotV;
    PlayerCapture capture;
    PlayerConverter converter;
    ImageViewer* srcViewer;
    ImageViewer* expViewer;
    int state = JobStop;            // last job or result code (JobCode) handed over by the main window
    bool timeMode = false;          // navigation by minutes and seconds
    int lastRequestedFrame = -1;
    QByteArray openedSource;        // the source path Open was given last (it may have failed)

public slots:
    void on_pushButtonReset_clicked();
    void on_pushButtonPlayPause_clicked();
    void on_pushButtonTime_clicked();
    void on_checkBoxCrop_clicked(bool checked);
    void on_checkBoxPath_clicked(bool checked);
    void on_checkBoxMargin_clicked(bool checked);
    void on_checkBoxShowMore_clicked(bool checked);
    void ViewTypeUpdate(int val);
    void PositionUpdate(int FrameNr);
    // What is visible for a ViewType; before an export or a result only the source.
    void View(int Type);
    void SetFPS(int FPS);
    void SetZoom(double f);
    void TimeChanged(int n);
    void SetPosition(int n);
    void SetSliderPosition();
    void Open();
    void Close();
    void Workaround();
    void Ended();
    QString TextMax();

private:
    void Seek(int frame);
    void Redraw();
    void SetRanges(int count);
};
