#pragma once
// The editing page of one motion channel: its plot, its filter settings, the
// display switches, the mouse modes and the three lists (global and local
// ignore sections, manual path sections).
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "graph/FlowPlot.h"
#include "project/FlowSettings.h"

class CameraPath;
class IgnoreList;
class ProjectSettings;
class QMenu;
class QTreeWidgetItem;
class Ui_GraphWindow;

class GraphWindow : public QWidget {
    Q_OBJECT
public:
    GraphWindow(ProjectSettings* settings, CameraPath* path, const QString& title, FlowSettings* flow);
    ~GraphWindow() override;

    // Records into the controls and lists: the window's own project, or a
    // copy that stands for it (the main window's while a job runs).
    void LoadSettings();
    void LoadSettings(const ProjectSettings& project);
    // Controls and lists back into the records, which from then on hold
    // them: the window's own project, or a copy that stands for it.
    void ApplySettings();
    void ApplySettings(ProjectSettings& project);
    // Controls and lists into project, a copy of the window's project record,
    // which stays as it is.
    void StoreSettings(ProjectSettings& project);
    // Shows or hides the three lists by the three enable flags.
    void UpdateListVisibility();

    // Rebuilds the manual path list from Sections.
    void FillManualList();
    // Appends a point row to CurrentSection.
    void AddPointRow(int frame, const QString& value);
    // Rewrites a section row's range and "Section" texts.
    void UpdateSectionItem(QTreeWidgetItem* section);
    // One step of the nearest-section search for a click at frame x.
    void NearestSection(QTreeWidgetItem* point, int x, int& best);

    // Opens a context menu; replaceable so tests can answer it without a person.
    std::function<void(QMenu& menu, const QPoint& globalPos)> ExecMenu;

    Ui_GraphWindow* Ui;
    ProjectSettings* Settings;
    FlowSettings* Flow;
    CameraPath* Path;
    FlowPlot Plot;
    QTreeWidgetItem* CurrentSection = nullptr;
    QTreeWidgetItem* MenuRow = nullptr;
    int32_t MouseMode = 0;
    IgnoreList* GlobalList = nullptr;
    IgnoreList* LocalList = nullptr;
    std::vector<PathSection> Sections;

signals:
    void CalculateCameraPath();

public slots:
    void on_pushButtonCalc_clicked();
    void on_checkBoxZoomDeviation_clicked(bool checked);
    void on_checkBoxZoomTimeline_clicked(bool checked);
    void on_checkBoxTime_clicked(bool checked);
    void on_checkBoxCamFlow_clicked(bool checked);
    void on_checkBoxDeviation_clicked(bool checked);
    void on_checkBoxShowCorrection_clicked(bool checked);
    void on_checkBoxShowMargin_clicked(bool checked);
    void on_checkBoxMarginShadow_clicked(bool checked);
    void on_checkBoxEnIgnSectionsGlobal_clicked(bool checked);
    void on_checkBoxEnIgnSections_clicked(bool checked);
    void on_checkBoxEnManualCorrect_clicked(bool checked);
    void on_treeWidgetManualPathList_customContextMenuRequested(QPoint pos);
    void on_comboBoxGraphMouse_currentIndexChanged(int index);
    void SortManList();
    void StartFlow();
    void FlatIn();
    void AddPoint();
    void RemovePoint();
    void RemoveSection();
    void EndFlow();
    void FlatOut();
    void ClearAllSections();
    void DoNothing();
    void PlotUpdate();
    void GraphLeftClick(QPointF pos);
    void GraphRect(QRectF rect);

private:
    // The channel's number of frames and camera-path value, read under
    // CameraPathMutex so a smoothing run on the worker cannot resize them meanwhile.
    int FrameCount() const;
    double PathValue(int frame) const;
    void SetActiveFlag(bool FlowSettings::*flag, bool on);
    // Validates the three lists' rows into their records; the values shared
    // with other editors that were not changed here first take project's.
    void ReadLists(const ProjectSettings& project);
    void ShowLists(const ProjectSettings& project);
    // The controls and the validated lists into project (the window's own
    // project record or a copy of it).
    void WriteEditors(ProjectSettings& project) const;
    void DeleteSectionRow(QTreeWidgetItem* row);
    QTreeWidgetItem* NewSectionRow() const;

    // What the user changed here since the window last loaded or stored it,
    // of the values it shares with other editors: the crop factor, the
    // global switch, the two enable switches (a record another window may
    // switch through its camera path) and the manual path list.
    struct SharedEdits {
        bool crop = false;
        bool globalSwitch = false;
        bool localSwitch = false;
        bool manualSwitch = false;
        bool manualList = false;
    };
    SharedEdits Edited;
};
