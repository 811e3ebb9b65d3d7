/*
 * Edits one channel's stabilisation settings beside its FlowPlot: spin boxes and switches, two
 * IgnoreList trees, and a tree of manual-path sections whose point rows hold a frame and a value.
 * LoadSettings fills the editors from a project. ApplySettings and StoreSettings first let
 * ReadLists refresh whatever this window did not change, so a change made elsewhere survives, and
 * then WriteEditors copies the editors back. The Edited marks, set by the connected lambdas,
 * record which shared values were touched. The manual list goes from Sections to rows in
 * FillManualList and back in SortManList. Plot clicks and drags, chosen by the mouse-mode box, add
 * points and ignore sections.
 */
#include "graph/GraphWindow.h"

#include <QMenu>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <qwt_plot_panner.h>
#include <qwt_plot_picker.h>

#include "forms/GraphWindowForm.h"
#include "graph/GridAndPos.h"
#include "graph/IgnoreList.h"
#include "graph/MenuAction.h"
#include "graph/SimplePlot.h"
#include "project/ProjectSettings.h"
#include "stabilizer/CameraPath.h"

namespace {

// A point row's frame cell as a base-10 integer.
int ReadFrame(const QTreeWidgetItem* row, bool* ok)
{
    return row->text(0).toInt(ok, 10);
}

}  // namespace

// ExecMenu shows the context menu modally at a global position; the context-menu handler calls it
// instead of exec.
GraphWindow::GraphWindow(ProjectSettings* settings, CameraPath* path, const QString& title, FlowSettings* flow)
    : QWidget(nullptr)
    , ExecMenu([](QMenu& menu, const QPoint& globalPos) { menu.exec(globalPos); })
    , Ui(new Ui_GraphWindow())
    , Settings(settings)
    , Flow(flow)
    , Path(path)
    , Plot(settings, path, title)
{
    Ui->setupUi(this);
    Ui->scrollArea->setWidget(Plot.PlotWidget);
    GlobalList = new IgnoreList(this, Ui->treeWidgetGlobalIgnore);
    LocalList = new IgnoreList(this, Ui->treeWidgetIgnore);
    Ui->treeWidgetManualPathList->setContextMenuPolicy(Qt::CustomContextMenu);
    // Lets each Update of the plot write its margin text into this window's label.
    Plot.MarginLabel = Ui->labelMargin;

    GridAndPos* grid = Plot.PlotWidget->Grid;
    grid->enableX(true);
    grid->enableY(true);
    grid->ShowPosition = false;
    grid->ShowPoints = true;

    SimplePlot* plot = Plot.PlotWidget;
    // A picked point or rectangle reaches GraphLeftClick or GraphRect, and each acts only in its
    // matching mouse mode.
    connect(plot->ClickPicker, SIGNAL(selected(const QPointF&)), this, SLOT(GraphLeftClick(const QPointF&)));
    connect(plot->RectPicker, SIGNAL(selected(QRectF)), this, SLOT(GraphRect(QRectF)));

    // Changes made here, by the user or by code other than loading and
    // storing (which set the marks back), mark the shared values.
    connect(Ui->doubleSpinBoxCrop, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            [this] { Edited.crop = true; });
    connect(Ui->checkBoxEnIgnSectionsGlobal, &QCheckBox::toggled, this, [this] { Edited.globalSwitch = true; });
    connect(Ui->checkBoxEnIgnSections, &QCheckBox::toggled, this, [this] { Edited.localSwitch = true; });
    connect(Ui->checkBoxEnManualCorrect, &QCheckBox::toggled, this, [this] { Edited.manualSwitch = true; });
    WatchRows(Ui->treeWidgetManualPathList, this, [this] { Edited.manualList = true; });
}

// The row watch is dropped first so that the tree's row removals during the base class's
// destruction do not call the Edited lambda on a window already being destroyed.
GraphWindow::~GraphWindow()
{
    // The tree empties itself when the base class deletes it.
    disconnect(Ui->treeWidgetManualPathList->model(), nullptr, this, nullptr);
    delete GlobalList;
    delete LocalList;
    delete Ui;
}

int GraphWindow::FrameCount() const
{
    std::lock_guard<std::mutex> lock(CameraPathMutex);
    return static_cast<int>(Path->Motion.size());
}

double GraphWindow::PathValue(int frame) const
{
    std::lock_guard<std::mutex> lock(CameraPathMutex);
    const std::vector<double>& values = Path->CamPath;
    if (values.empty())
        return 0.0;
    // Frames past either end read the nearest stored value. Frame -5 reads index 0, and frame 1000
    // of 300 values reads index 299.
    const size_t k = static_cast<size_t>(std::max(frame, 0));
    return values[std::min(k, values.size() - 1)];
}

// ---------------------------------------------------------------- settings

namespace {

// Where flow, a channel record of own (or null), stands in project: flow
// itself when project is own, else the same channel of the copy.
template <class Project, class Flow>
Flow* SameChannel(const ProjectSettings* own, Project& project, Flow* flow)
{
    // The four member pointers find the same record in a copy by its position. A flow that is none
    // of them, or null, gives null.
    if (&project == own)
        return flow;
    for (FlowSettings ProjectSettings::*channel :
         {&ProjectSettings::FlowH, &ProjectSettings::FlowV, &ProjectSettings::FlowAngle, &ProjectSettings::FlowAngleRad})
        if (flow == &(own->*channel))
            return &(project.*channel);
    return nullptr;
}

}  // namespace

void GraphWindow::LoadSettings() { LoadSettings(*Settings); }

void GraphWindow::LoadSettings(const ProjectSettings& project)
{
    // A copy without a matching record falls back to the window's own Flow for the editor values.
    const FlowSettings* channel = SameChannel(Settings, project, static_cast<const FlowSettings*>(Flow));
    const FlowSettings& own = channel ? *channel : *Flow;
    Ui->checkBoxLock->setChecked(own.Lock);
    Ui->spinBoxAvgFrames->setValue(own.AvgPathImages);
    Ui->spinBoxAvgOrder->setValue(own.AvgPathOrder);
    Ui->doubleSpinBoxStartVal->setValue(own.StartValue);
    Ui->doubleSpinBoxEndVal->setValue(own.EndValue);
    Ui->checkBoxStartVal->setChecked(own.UseStartValue);
    Ui->checkBoxEndVal->setChecked(own.UseEndValue);
    Ui->spinBoxIgnMargin->setValue(own.IgnoreStartFramesMargin);

    // The factor is shown as a percent: 0.9 appears as 90.
    Ui->doubleSpinBoxCrop->setValue(100.0 * project.ExportParameters.CropFactor);
    Ui->checkBoxEnIgnSectionsGlobal->setChecked(project.EnGlobalIgnoreList);
    Ui->checkBoxEnIgnSections->setChecked(own.EnableIgnoreSections);
    Ui->checkBoxEnManualCorrect->setChecked(own.EnableManualPath);

    GlobalList->Fill(project.IgnoreSections);
    // Lists follow the record the camera path uses, which can differ from Flow. Without that
    // record in project, the local list is refilled from what it already holds and the manual
    // sections are dropped.
    if (const FlowSettings* lists = SameChannel(Settings, project, static_cast<const FlowSettings*>(Path->Flow))) {
        LocalList->Fill(lists->IgnoreSections);
        Sections = lists->ManualPath;
    } else {
        LocalList->Fill(LocalList->Sections);
        Sections.clear();
    }
    FillManualList();
    // Filling the editors fired the connected lambdas. Clearing the marks afterwards makes the
    // loaded values count as unedited.
    Edited = {};
    ShowLists(project);
    Ui->comboBoxGraphMouse->setCurrentIndex(0);
}

void GraphWindow::ApplySettings() { ApplySettings(*Settings); }

void GraphWindow::ApplySettings(ProjectSettings& project)
{
    // ReadLists runs outside the lock because FrameCount and PathValue take CameraPathMutex
    // themselves, and a std::mutex cannot be locked twice by one thread.
    ReadLists(project);
    {
        // The smoothing reads these records through the camera paths.
        std::lock_guard<std::mutex> lock(CameraPathMutex);
        WriteEditors(project);
    }
    // project holds them now
    GlobalList->Edited = false;
    LocalList->Edited = false;
    Edited = {};
}

void GraphWindow::StoreSettings(ProjectSettings& project)
{
    // Unlike ApplySettings, this takes no lock and leaves the Edited marks and the lists' Edited
    // flags as they are.
    ReadLists(project);
    WriteEditors(project);
}

void GraphWindow::ReadLists(const ProjectSettings& project)
{
    // The global list, the crop factor and the global switch are the
    // project's, shared by the three windows; the lists of the active record
    // and the switches of the own record are shared with the windows whose
    // camera path uses the same record (FlowH while a channel follows the
    // horizontal settings).  A window where one of them was not changed since
    // it was loaded or stored shows project's value again, so its older copy
    // cannot replace a change made elsewhere.
    const SharedEdits edited = Edited;  // showing the project's values is no edit
    if (!GlobalList->Edited)
        GlobalList->Fill(project.IgnoreSections);
    if (!edited.crop)
        Ui->doubleSpinBoxCrop->setValue(100.0 * project.ExportParameters.CropFactor);
    if (!edited.globalSwitch)
        Ui->checkBoxEnIgnSectionsGlobal->setChecked(project.EnGlobalIgnoreList);
    if (const FlowSettings* own = SameChannel(Settings, project, static_cast<const FlowSettings*>(Flow))) {
        if (!edited.localSwitch)
            Ui->checkBoxEnIgnSections->setChecked(own->EnableIgnoreSections);
        if (!edited.manualSwitch)
            Ui->checkBoxEnManualCorrect->setChecked(own->EnableManualPath);
    }
    if (const FlowSettings* lists = SameChannel(Settings, project, static_cast<const FlowSettings*>(Path->Flow))) {
        if (!LocalList->Edited)
            LocalList->Fill(lists->IgnoreSections);
        if (!edited.manualList) {
            Sections = lists->ManualPath;
            FillManualList();
        }
    }
    // The frame count is read once, under the lock, and given to both ignore lists before they
    // sort.
    const int frames = FrameCount();
    GlobalList->FrameCount = frames;
    LocalList->FrameCount = frames;
    GlobalList->SortList();
    LocalList->SortList();
    // Reads the manual rows back into Sections and rebuilds the tree from them.
    SortManList();
    // Undoes the marks that the refills and the rebuild set through the connected lambdas and the
    // row watch, keeping only those set before this call.
    Edited = edited;
}

void GraphWindow::WriteEditors(ProjectSettings& project) const
{
    // Editor values go to the window's own record, and the lists go to the record the camera path
    // uses. A copy without a matching record gets only the project-wide values.
    FlowSettings* flow = SameChannel(Settings, project, Flow);
    if (flow) {
        flow->Lock = Ui->checkBoxLock->isChecked();
        flow->AvgPathImages = Ui->spinBoxAvgFrames->value();
        flow->AvgPathOrder = Ui->spinBoxAvgOrder->value();
        flow->StartValue = Ui->doubleSpinBoxStartVal->value();
        flow->EndValue = Ui->doubleSpinBoxEndVal->value();
        flow->UseStartValue = Ui->checkBoxStartVal->isChecked();
        flow->UseEndValue = Ui->checkBoxEndVal->isChecked();
        flow->IgnoreStartFramesMargin = Ui->spinBoxIgnMargin->value();
        flow->EnableIgnoreSections = Ui->checkBoxEnIgnSections->isChecked();
        flow->EnableManualPath = Ui->checkBoxEnManualCorrect->isChecked();
    }
    // Percent back to factor: 90 becomes 0.9.
    project.ExportParameters.CropFactor = Ui->doubleSpinBoxCrop->value() / 100.0;
    project.EnGlobalIgnoreList = Ui->checkBoxEnIgnSectionsGlobal->isChecked();
    project.IgnoreSections = GlobalList->Sections;
    // The lists belong to the record the camera path is configured with.
    if (FlowSettings* lists = SameChannel(Settings, project, Path->Flow)) {
        lists->IgnoreSections = LocalList->Sections;
        lists->ManualPath = Sections;
    }
}

void GraphWindow::PlotUpdate()
{
    Plot.PlotWidget->Grid->ClickedPoints.clear();
    Plot.PlotWidget->Grid->itemChanged();
    // Five display switches are copied; ShowCorrection keeps whatever its own checkbox last set.
    Plot.MarginShadow = Ui->checkBoxMarginShadow->isChecked();
    Plot.TimeAxis = Ui->checkBoxTime->isChecked();
    Plot.ShowMargin = Ui->checkBoxShowMargin->isChecked();
    Plot.ShowDeviation = Ui->checkBoxDeviation->isChecked();
    Plot.ShowCamFlow = Ui->checkBoxCamFlow->isChecked();
    Plot.Refresh();
    // Index 0 puts the mouse back to panning through on_comboBoxGraphMouse_currentIndexChanged,
    // which also turns the pickers off.
    Ui->comboBoxGraphMouse->setCurrentIndex(0);
}

void GraphWindow::UpdateListVisibility() { ShowLists(*Settings); }

void GraphWindow::ShowLists(const ProjectSettings& project)
{
    const FlowSettings* active = SameChannel(Settings, project, static_cast<const FlowSettings*>(Path->Flow));
    // The trees and labels are shown together whenever any switch is on, and each tree is enabled
    // only by its own switch. A project without the path's record counts the local and manual
    // switches as off.
    const bool g = project.EnGlobalIgnoreList;
    const bool l = active && active->EnableIgnoreSections;
    const bool m = active && active->EnableManualPath;
    const bool any = g || l || m;
    for (QWidget* w : std::initializer_list<QWidget*>{Ui->labelIgnStabListGlobal, Ui->labelIgnStabList,
                                                      Ui->labelManPathList, Ui->treeWidgetGlobalIgnore,
                                                      Ui->treeWidgetIgnore, Ui->treeWidgetManualPathList})
        w->setVisible(any);
    Ui->treeWidgetGlobalIgnore->setEnabled(g);
    Ui->treeWidgetIgnore->setEnabled(l);
    Ui->treeWidgetManualPathList->setEnabled(m);
}

// ---------------------------------------------------------------- switches

void GraphWindow::on_pushButtonCalc_clicked()
{
    emit CalculateCameraPath();
}

void GraphWindow::on_checkBoxZoomDeviation_clicked(bool checked)
{
    Plot.ZoomVertical(checked);
}

void GraphWindow::on_checkBoxZoomTimeline_clicked(bool checked)
{
    Plot.ZoomHorizontal(checked);
}

void GraphWindow::on_checkBoxTime_clicked(bool checked)
{
    Plot.TimeAxis = checked;
    Plot.Refresh();
}

void GraphWindow::on_checkBoxCamFlow_clicked(bool checked)
{
    Plot.ShowCamFlow = checked;
    Plot.Refresh();
}

void GraphWindow::on_checkBoxDeviation_clicked(bool checked)
{
    Plot.ShowDeviation = checked;
    Plot.Refresh();
}

void GraphWindow::on_checkBoxShowCorrection_clicked(bool checked)
{
    Plot.ShowCorrection = checked;
    Plot.Refresh();
}

void GraphWindow::on_checkBoxShowMargin_clicked(bool checked)
{
    Plot.ShowMargin = checked;
    Plot.Refresh();
}

void GraphWindow::on_checkBoxMarginShadow_clicked(bool checked)
{
    Plot.MarginShadow = checked;
    Plot.Refresh();
}

void GraphWindow::on_checkBoxEnIgnSectionsGlobal_clicked(bool checked)
{
    Settings->EnGlobalIgnoreList = checked;
    UpdateListVisibility();
    emit CalculateCameraPath();
}

// Sets the flag on the record the camera path uses, not on Flow. The lock is held because the
// smoothing reads that record, and the path is recalculated afterwards.
void GraphWindow::SetActiveFlag(bool FlowSettings::*flag, bool on)
{
    {
        std::lock_guard<std::mutex> lock(CameraPathMutex);
        if (Path->Flow)
            Path->Flow->*flag = on;
    }
    UpdateListVisibility();
    emit CalculateCameraPath();
}

void GraphWindow::on_checkBoxEnIgnSections_clicked(bool checked)
{
    SetActiveFlag(&FlowSettings::EnableIgnoreSections, checked);
}

void GraphWindow::on_checkBoxEnManualCorrect_clicked(bool checked)
{
    SetActiveFlag(&FlowSettings::EnableManualPath, checked);
}

// ---------------------------------------------------------------- mouse modes

void GraphWindow::on_comboBoxGraphMouse_currentIndexChanged(int index)
{
    MouseMode = index;
    // Out-of-range indexes are stored in MouseMode but leave the tools as they were.
    if (index < 0 || index > 4)
        return;
    SimplePlot* plot = Plot.PlotWidget;
    // 0 pans and tracks. 1 and 2 pick points for the manual path, 1 with the clicked value and 2
    // with X. 3 and 4 drag local and global ignore sections.
    const bool panning = index == 0;
    const bool clicking = index == 1 || index == 2;
    const bool dragging = index == 3 || index == 4;
    plot->Panner->setEnabled(panning);
    plot->Tracker->setEnabled(panning);
    plot->ClickPicker->setEnabled(clicking);
    plot->RectPicker->setEnabled(dragging);
}

void GraphWindow::GraphLeftClick(QPointF pos)
{
    if (MouseMode != 1 && MouseMode != 2)
        return;
    // The frame is truncated toward zero: x 12.7 gives frame 12.
    const int x = static_cast<int>(pos.x());
    QTreeWidget* tree = Ui->treeWidgetManualPathList;
    QTreeWidgetItem* created = nullptr;
    CurrentSection = nullptr;
    // Any readable end point nearer than ten million frames sets a section. Because the test is
    // strict, ties keep the earlier section.
    int best = 10000000;
    // The first section without points takes the click outright. Otherwise the section whose first
    // or last point is nearest in frames does. Example: with a section ending at 100 and one
    // starting at 500, a click at 320 gives distances 220 and 180, so the second section wins.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = tree->topLevelItem(i);
        if (row->childCount() == 0) {
            CurrentSection = row;
            break;
        }
        NearestSection(row->child(0), x, best);
        NearestSection(row->child(row->childCount() - 1), x, best);
    }
    // No section at all, or none within reach: the click starts a new one.
    if (!CurrentSection)
        CurrentSection = created = NewSectionRow();
    // Mode 1 stores the clicked y to 6 significant digits. Mode 2 stores X, which SortManList
    // later replaces with the camera path's value at that frame.
    const QString text = MouseMode == 1 ? QString::number(pos.y(), 'g', 6) : QString("X");
    AddPointRow(x, text);
    UpdateSectionItem(CurrentSection);
    // A new section is added to the tree only once it holds its point and label.
    if (created)
        tree->addTopLevelItem(created);
}

void GraphWindow::NearestSection(QTreeWidgetItem* point, int x, int& best)
{
    bool ok = false;
    const int frame = ReadFrame(point, &ok);
    // A frame cell that does not parse counts as distance 0, so its section is chosen unless an
    // earlier one also scored 0.
    const int64_t distance = ok ? std::llabs(static_cast<int64_t>(x) - frame) : 0;
    if (distance < best) {
        best = static_cast<int>(distance);
        CurrentSection = point->parent();
    }
}

void GraphWindow::GraphRect(QRectF rect)
{
    // Both ends are truncated: a drag from x 10.6 with width 20 gives frames 10 to 30.
    const IgnoreSection section{static_cast<int32_t>(rect.left()),
                                static_cast<int32_t>(rect.left() + rect.width()), 0.0};
    if (MouseMode == 3)
        LocalList->AddSectionRow(section);
    else if (MouseMode == 4)
        GlobalList->AddSectionRow(section);
    // Each drag adds one section, and the mouse then goes back to panning.
    Ui->comboBoxGraphMouse->setCurrentIndex(0);
}

// ---------------------------------------------------------------- manual path list

QTreeWidgetItem* GraphWindow::NewSectionRow() const
{
    return new QTreeWidgetItem();
}

void GraphWindow::AddPointRow(int frame, const QString& value)
{
    auto* row = new QTreeWidgetItem();
    row->setText(0, QString::number(frame));
    row->setText(1, value);
    // Editable so that frame and value can be changed in place; SortManList reads the edits back.
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    CurrentSection->addChild(row);
}

void GraphWindow::UpdateSectionItem(QTreeWidgetItem* section)
{
    if (!section)
        return;
    QString range = "-";
    if (section->childCount() > 0) {
        const int last = FrameCount() - 1;
        int smallest = 100000000;
        int largest = -100000000;
        bool any = false;
        // Frames are clamped before the range is taken: rows 5, -3 and 900 with 300 frames give
        // [0:299]. Rows that do not parse are skipped, and if none parse the label is [X:X].
        for (int i = 0; i < section->childCount(); ++i) {
            bool ok = false;
            int frame = ReadFrame(section->child(i), &ok);
            if (!ok)
                continue;
            // Without frames (none analysed yet, or the camera paths
            // emptied) there is no last frame to clamp to.
            frame = std::max(frame, 0);
            if (last >= 0)
                frame = std::min(frame, last);
            smallest = std::min(smallest, frame);
            largest = std::max(largest, frame);
            any = true;
        }
        range = any ? QString("[%1:%2]").arg(smallest).arg(largest) : QString("[X:X]");
    }
    section->setData(0, Qt::DisplayRole, range);
    section->setData(1, Qt::DisplayRole, QString("Section"));
}

void GraphWindow::on_treeWidgetManualPathList_customContextMenuRequested(QPoint pos)
{
    QTreeWidget* tree = Ui->treeWidgetManualPathList;
    MenuRow = tree->itemAt(pos);
    // The clicked row picks the section the menu's actions work on: a point row picks its parent
    // and a section row picks itself. A click on empty space keeps CurrentSection.
    const bool pointRow = MenuRow && MenuRow->parent();
    const bool sectionRow = MenuRow && !MenuRow->parent();
    if (pointRow)
        CurrentSection = MenuRow->parent();
    else if (sectionRow)
        CurrentSection = MenuRow;

    QMenu menu(this);
    const MenuActions entries{this, &menu};
    if (MenuRow) {
        entries.AddMenuAction(tr("Add Point"), SLOT(AddPoint()));
        entries.AddMenuAction(tr("Flat Out"), SLOT(FlatOut()));
    }
    entries.AddMenuAction(tr("Start Section"), SLOT(StartFlow()));
    entries.AddMenuAction(tr("Start Flat In Section"), SLOT(FlatIn()));
    entries.AddMenuAction(tr("------------"), SLOT(DoNothing()));
    if (pointRow)
        entries.AddMenuAction(tr("Remove Point"), SLOT(RemovePoint()));
    if (sectionRow)
        entries.AddMenuAction(tr("Remove Section"), SLOT(RemoveSection()));
    entries.AddMenuAction(tr("Clear all Sections"), SLOT(ClearAllSections()));
    // With the default ExecMenu the menu runs modally here, and the chosen action's slot uses
    // MenuRow and CurrentSection as set above.
    ExecMenu(menu, tree->viewport()->mapToGlobal(pos));
}

void GraphWindow::StartFlow()
{
    CurrentSection = NewSectionRow();
    UpdateSectionItem(CurrentSection);
    Ui->treeWidgetManualPathList->addTopLevelItem(CurrentSection);
    // Mode 1 makes the next plot clicks add points. GraphLeftClick picks the first section without
    // points, which is this one unless an empty section sits earlier in the list.
    Ui->comboBoxGraphMouse->setCurrentIndex(1);
}

void GraphWindow::FlatIn()
{
    CurrentSection = NewSectionRow();
    // From frame 0 to the current plot position, both with value X, so both take the camera path's
    // value when read back.
    AddPointRow(0, "X");
    AddPointRow(static_cast<int>(Plot.LastPosition), "X");
    UpdateSectionItem(CurrentSection);
    Ui->treeWidgetManualPathList->addTopLevelItem(CurrentSection);
}

void GraphWindow::AddPoint()
{
    if (CurrentSection)
        AddPointRow(static_cast<int>(Plot.LastPosition), "X");
}

void GraphWindow::FlatOut()
{
    if (CurrentSection)
        AddPointRow(FrameCount() - 1, "X");
    CurrentSection = nullptr;
}

void GraphWindow::EndFlow()
{
    CurrentSection = nullptr;
}

void GraphWindow::RemovePoint()
{
    if (MenuRow && MenuRow->parent()) {
        MenuRow->parent()->removeChild(MenuRow);
        // removeChild only detaches the row, so it is deleted here.
        delete MenuRow;
    }
    MenuRow = nullptr;
}

// Takes a section row with its point rows out of the list and deletes it.
void GraphWindow::DeleteSectionRow(QTreeWidgetItem* row)
{
    if (row == CurrentSection)
        CurrentSection = nullptr;
    // Deleting a section row also deletes its point rows.
    delete row;
}

void GraphWindow::RemoveSection()
{
    QTreeWidget* tree = Ui->treeWidgetManualPathList;
    const int index = tree->indexOfTopLevelItem(MenuRow);
    if (index >= 0)
        DeleteSectionRow(tree->takeTopLevelItem(index));
    MenuRow = nullptr;
}

void GraphWindow::ClearAllSections()
{
    QTreeWidget* tree = Ui->treeWidgetManualPathList;
    // takeTopLevelItem returns null once the tree is empty, which ends the loop.
    while (QTreeWidgetItem* row = tree->takeTopLevelItem(0))
        DeleteSectionRow(row);
    MenuRow = nullptr;
}

void GraphWindow::DoNothing() {}

void GraphWindow::FillManualList()
{
    // SortKey is the first point's frame, or 0 for a section without points.
    for (PathSection& section : Sections)
        section.SortKey = section.Points.empty() ? 0 : section.Points.front().FrameNr;
    ClearAllSections();

    // Ascending first frame, equal keys in their stored order; a negative
    // first frame (only a project file holds one) simply sorts first.
    std::vector<const PathSection*> order;
    order.reserve(Sections.size());
    for (const PathSection& section : Sections)
        order.push_back(&section);
    std::stable_sort(order.begin(), order.end(),
                     [](const PathSection* a, const PathSection* b) { return a->SortKey < b->SortKey; });

    QTreeWidget* tree = Ui->treeWidgetManualPathList;
    for (const PathSection* section : order) {
        QTreeWidgetItem* row = NewSectionRow();
        for (const PathPoint& point : section->Points) {
            auto* pointRow = new QTreeWidgetItem();
            // Frames are right-aligned to width 6, and values are written to 6 significant digits.
            pointRow->setText(0, QString("%1").arg(point.FrameNr, 6));
            pointRow->setText(1, QString("%1").arg(point.Value, 6, 'g', 6));
            pointRow->setFlags(pointRow->flags() | Qt::ItemIsEditable);
            row->addChild(pointRow);
        }
        UpdateSectionItem(row);
        tree->addTopLevelItem(row);
    }
}

void GraphWindow::SortManList()
{
    // Without frames the rows are read back as they stand: there is no range
    // to clamp them to yet, and dropping them would lose the user's edits.
    const int frames = FrameCount();
    QTreeWidget* tree = Ui->treeWidgetManualPathList;
    const int count = tree->topLevelItemCount();
    Sections.resize(static_cast<size_t>(count));

    // Rows are taken from last to first so each remaining row keeps index i, matching Sections[i],
    // and erasing Sections[i] moves only entries already done.
    for (int i = count - 1; i >= 0; --i) {
        QTreeWidgetItem* row = tree->takeTopLevelItem(i);
        std::list<PathPoint>& points = Sections[static_cast<size_t>(i)].Points;
        points.clear();
        // Points are read bottom-up and kept in ascending frame order. For a frame given twice,
        // the row higher in the list is read last and its value wins. Example: rows (10, 1) above
        // (10, 2) leave frame 10 with value 1.
        for (int j = row->childCount() - 1; j >= 0; --j) {
            const QTreeWidgetItem* pointRow = row->child(j);
            bool ok = false;
            int frame = ReadFrame(pointRow, &ok);
            if (!ok)
                continue;
            if (frames > 0)
                frame = std::min(std::max(frame, 0), frames - 1);
            double value = pointRow->text(1).toDouble(&ok);
            // A value that does not parse, such as X, takes the camera path's value at the clamped
            // frame.
            if (!ok)
                value = PathValue(frame);
            // Values within 0.0001 of zero are stored as exactly 0.
            if (std::fabs(value) < 0.0001)
                value = 0.0;
            auto at = std::find_if(points.begin(), points.end(),
                                   [frame](const PathPoint& p) { return p.FrameNr >= frame; });
            if (at != points.end() && at->FrameNr == frame)
                at->Value = value;
            else
                points.insert(at, PathPoint{frame, value});
        }
        DeleteSectionRow(row);
        // A section with no readable point is dropped.
        if (points.empty())
            Sections.erase(Sections.begin() + i);
    }
    MenuRow = nullptr;
    // Rebuilds the tree from Sections, now ordered by first frame.
    FillManualList();
}
