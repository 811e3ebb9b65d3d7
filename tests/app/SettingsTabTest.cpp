// The settings tab's two-way copy, tab switching and the hand-over of the
// channel settings to the camera paths.
#include <QLabel>
#include <QTabBar>
#include <QTest>
#include <cmath>

#include <QJsonArray>
#include <QMenu>
#include <QTreeWidget>

#include "WindowTestSupport.h"
#include "forms/GraphWindowForm.h"
#include "forms/LogForm.h"
#include "graph/GraphWindow.h"
#include "project/ProjectSettings.h"
#include "stabilizer/Stabilize.h"
#include "tests/support/TestMedia.h"
#include "stabilizer/CameraPath.h"
#include "stabilizer/OpCVThread.h"
#include "stabilizer/WorkerHolder.h"

using namespace windowtest;

inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << "x " << r.x() << " y " << r.y() << " w " << r.width() << " h " << r.height();
}

namespace {

class SettingsTab : public WindowTest {
protected:
    // Opens a project whose fields were set by edit.
    void OpenWith(const std::function<void(ProjectSettings&)>& edit)
    {
        const QString path = Home("p/P/P.kvprj");
        QDir().mkpath(Home("p/P"));
        ProjectSettings p;
        edit(p);
        ASSERT_TRUE(p.WriteProjectFile(path));
        WriteConfiguration(path, true);
        Start();
    }
    void ClickTab(int index)
    {
        QTabBar* bar = Form().tabWidgetMain->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
    }
    // Opens the context menu of the global ignore list on a graph tab, over
    // row (empty space when null), and chooses the entry named choice.
    void GlobalListMenu(int tab, QTreeWidgetItem* row, const QString& choice)
    {
        TreeMenu(tab, window->Graph(tab).Ui->treeWidgetGlobalIgnore, row, choice);
    }
    // The same for any tree of a graph tab.
    void TreeMenu(int tab, QTreeWidget* tree, QTreeWidgetItem* row, const QString& choice)
    {
        GraphWindow& graph = window->Graph(tab);
        const QPoint pos = row ? tree->visualItemRect(row).center() : QPoint(5, tree->viewport()->height() - 3);
        bool chosen = false;
        graph.ExecMenu = [&](QMenu& menu, const QPoint&) {
            for (QAction* action : menu.actions())
                if (action->text() == choice && !chosen) {
                    chosen = true;
                    action->trigger();
                }
        };
        emit tree->customContextMenuRequested(pos);
        EXPECT_TRUE(chosen) << "no entry " << choice.toStdString();
    }
    // Adds a global ignore section on a graph tab and types its frames into the row.
    void AddGlobalSection(int tab, const QString& start, const QString& end)
    {
        QTreeWidget* tree = window->Graph(tab).Ui->treeWidgetGlobalIgnore;
        GlobalListMenu(tab, nullptr, "Add Ignore section");
        ASSERT_GT(tree->topLevelItemCount(), 0);
        QTreeWidgetItem* row = tree->topLevelItem(tree->topLevelItemCount() - 1);
        row->setText(0, start);
        row->setText(1, end);
    }
    // The global ignore sections of the project file as "start-end" texts.
    QStringList GlobalSectionsOnDisk(const QString& path)
    {
        QStringList sections;
        for (const QJsonValue& v : ReadJson(path).value("IgnoreSections").toArray())
            sections << QString("%1-%2").arg(v.toObject().value("Start").toInt()).arg(v.toObject().value("End").toInt());
        return sections;
    }
    QString Path() const { return Home("p/P/P.kvprj"); }
    static QString ShakyClip(int frames)
    {
        testmedia::ClipSpec clip;
        clip.frames = frames;
        clip.shake = true;
        return QString::fromStdString(testmedia::MakeClip(clip));
    }
};

TEST_F(SettingsTab, ValuesOutsideTheEditorsAreShownClampedAndStoredClamped)
{
    OpenWith([](ProjectSettings& p) {
        p.ExportParameters.CropFactor = 1.105;
        p.AnalysisParameters.MaxTrackingPoints = 8000;
        p.ExportParameters.ExpResH = 30;
        p.ExportParameters.ExpResV = 25000;
        p.ExportParameters.ExpAngle = -2.5;
        p.ExportParameters.EnableCrop = true;
        p.ExportParameters.EnRescale = true;
        p.ExportParameters.ExpOffH = 12;
        p.ExportParameters.ExpOffV = -7;
    });
    EXPECT_DOUBLE_EQ(Form().doubleSpinBoxZoom->value(), 110.5);
    EXPECT_EQ(Form().spinBoxMaxTrackingPoints->value(), 5000);
    EXPECT_EQ(Form().spinBoxRescaleXAxis->value(), 50);
    EXPECT_EQ(Form().spinBoxRescaleYAxis->value(), 20000);

    window->ReadSettingsTab();
    const ProjectSettings& p = window->Project();
    EXPECT_DOUBLE_EQ(p.ExportParameters.CropFactor, 1.105);
    EXPECT_EQ(p.AnalysisParameters.MaxTrackingPoints, 5000);
    EXPECT_EQ(p.ExportParameters.ExpResH, 50);
    EXPECT_EQ(p.ExportParameters.ExpResV, 20000);
    EXPECT_DOUBLE_EQ(p.ExportParameters.ExpAngle, -2.5);
    EXPECT_TRUE(p.ExportParameters.EnableCrop);
    EXPECT_TRUE(p.ExportParameters.EnRescale);
    EXPECT_EQ(p.ExportParameters.ExpOffH, 12);
    EXPECT_EQ(p.ExportParameters.ExpOffV, -7);
}

TEST_F(SettingsTab, EditsReachTheProjectWithThePercentDividedAndTheFileNamesAsTyped)
{
    Start();
    Form().doubleSpinBoxZoom->setValue(150.0);
    Form().lineEditSourceVideo->setText("/v/clip one.mp4");
    Form().lineEditTrackingPathFile->setText("/t/T.dat");
    window->ReadSettingsTab();
    EXPECT_DOUBLE_EQ(window->Project().ExportParameters.CropFactor, 1.5);
    EXPECT_EQ(window->Project().SourceFile, "/v/clip one.mp4");
    EXPECT_STREQ(window->Project().PathBuffers.SourcePath, "/v/clip one.mp4");
    EXPECT_STREQ(window->Project().PathBuffers.TrackingCfgPath, "/t/T.dat.cfg");
}

TEST_F(SettingsTab, SettingsToPlayerToHorizontalReadsTheTabTwiceAndEndsOnTheGraphTab)
{
    Start();
    window->show();
    Form().spinBoxMaxTrackingPoints->setValue(300);
    ClickTab(4);
    EXPECT_EQ(window->Project().AnalysisParameters.MaxTrackingPoints, 300);
    EXPECT_EQ(window->CurrentTab(), 0);  // entering the player keeps the tab before it

    // Leaving the player stores the settings tab once more.
    Form().spinBoxMaxTrackingPoints->setValue(400);
    ClickTab(1);
    EXPECT_EQ(window->Project().AnalysisParameters.MaxTrackingPoints, 400);
    EXPECT_EQ(window->CurrentTab(), 1);

    // Back on the settings tab it is filled from the project.
    Form().spinBoxMaxTrackingPoints->setValue(500);
    ClickTab(0);
    EXPECT_EQ(Form().spinBoxMaxTrackingPoints->value(), 400);
}

TEST_F(SettingsTab, WorkerIsCreatedOnceAndJoinedToTheWindow)
{
    Start();
    ASSERT_NE(WorkerHolder.thread, nullptr);
    ASSERT_NE(WorkerHolder.stabilizer, nullptr);
    Stabilize* const stabilizer = WorkerHolder.stabilizer;
    window->ReadSettingsTab();
    window->ReadSettingsTab();
    EXPECT_EQ(WorkerHolder.stabilizer, stabilizer);
    // Exactly one connection: the first disconnect finds it, the second nothing.
    EXPECT_EQ(QObject::disconnect(WorkerHolder.thread, &OpCVThread::SignalFinished, window.get(),
                                  &MainWindow::ProcessUpdate),
              true);
    EXPECT_EQ(QObject::disconnect(WorkerHolder.thread, &OpCVThread::SignalFinished, window.get(),
                                  &MainWindow::ProcessUpdate),
              false);
}

// A window built where a gone one lay finds the worker's project pointer
// already on its own record: it must still join the worker's end signal, or
// its first job never ends for it.
TEST_F(SettingsTab, AWindowWhoseRecordLiesWhereTheOldOneLayStillJoinsTheWorker)
{
    Start();
    ASSERT_NE(WorkerHolder.thread, nullptr);
    ASSERT_TRUE(QObject::disconnect(WorkerHolder.thread, &OpCVThread::SignalFinished, window.get(),
                                    &MainWindow::ProcessUpdate));
    window->ReadSettingsTab();
    EXPECT_TRUE(QObject::disconnect(WorkerHolder.thread, &OpCVThread::SignalFinished, window.get(),
                                    &MainWindow::ProcessUpdate));
}

struct PathCase {
    const char* name;
    bool useFlowV, useFlowRot;
    double expAngle;
    int angleMargin;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class PathSettings : public SettingsTab, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PathSettings, ChannelsGetTheirSettingsAndMargins)
{
    const PathCase c = GetParam();
    OpenWith([&](ProjectSettings& p) {
        p.UseFlowVSettings = c.useFlowV;
        p.UseFlowRotSettings = c.useFlowRot;
        p.ExportParameters.ExpAngle = c.expAngle;
        p.ExportParameters.ExpOffH = 3;
        p.ExportParameters.ExpOffV = 4;
        p.FlowH.StartValue = 90.0;
        p.FlowH.UseStartValue = true;
        p.FlowV.AvgPathImages = 33;
        p.FlowAngle.StartValue = 45.0;
        p.FlowAngle.EnableIgnoreSections = true;
        p.FlowAngle.IgnoreSections = {IgnoreSection{2, 6, 0.0}};
        p.FlowAngle.EnableManualPath = true;
        p.FlowAngle.ManualPath.resize(1);
        p.FlowAngle.ManualPath[0].Points = {{1, 30.0}};
    });
    window->ApplyPathSettings();
    const ProjectSettings& p = window->Project();
    EXPECT_EQ(CameraPathX.Flow, &p.FlowH);
    EXPECT_EQ(CameraPathX.ExtraMargin, 3);
    EXPECT_EQ(CameraPathY.Flow, c.useFlowV ? &p.FlowV : &p.FlowH);
    EXPECT_EQ(CameraPathY.ExtraMargin, 4);
    EXPECT_EQ(p.FlowV.AvgPathImages, 33);  // unchanged either way

    const FlowSettings& r = c.useFlowRot ? p.FlowAngle : p.FlowH;
    EXPECT_EQ(CameraPathAngleDeg.Flow, &r);
    EXPECT_EQ(CameraPathAngleDeg.ExtraMargin, c.angleMargin);
    EXPECT_EQ(CameraPathAngle.Flow, &p.FlowAngleRad);
    EXPECT_EQ(CameraPathAngle.ExtraMargin, 0);
    const FlowSettings& rad = p.FlowAngleRad;
    EXPECT_DOUBLE_EQ(rad.StartValue, r.StartValue * M_PI / 180.0);
    EXPECT_EQ(rad.UseStartValue, r.UseStartValue);
    EXPECT_EQ(rad.EnableIgnoreSections, r.EnableIgnoreSections);
    EXPECT_EQ(rad.EnableManualPath, r.EnableManualPath);
    ASSERT_EQ(rad.IgnoreSections.size(), r.IgnoreSections.size());
    ASSERT_EQ(rad.ManualPath.size(), r.ManualPath.size());
    if (c.useFlowRot) {
        EXPECT_EQ(rad.IgnoreSections[0].End, 6);
        EXPECT_DOUBLE_EQ(rad.ManualPath[0].Points.front().Value, 30.0 * M_PI / 180.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, PathSettings,
                         ::testing::Values(PathCase{"own_settings", true, true, 2.9, 2},
                                           PathCase{"horizontal_for_all", false, false, -2.9, -2},
                                           PathCase{"own_rotation_only", false, true, 0.4, 0}),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// The global ignore sections are one list of the project: what was edited on
// one graph tab survives every window being collected, from any tab.
struct GlobalListCase {
    const char* name;
    int editTab;
    bool remove;         // removes the stored section, else adds 10-20
    int collectFromTab;  // the tab the user goes to before collecting
    int action;          // 0 Save, 1 Yes on exit, 2 Generate All
    const char* expected;
};

void PrintTo(const GlobalListCase& c, std::ostream* os) { *os << c.name; }

class GlobalIgnoreList : public SettingsTab, public ::testing::WithParamInterface<GlobalListCase> {};

TEST_P(GlobalIgnoreList, EditOnOneTabSurvivesCollectingAllWindows)
{
    const GlobalListCase c = GetParam();
    OpenWith([](ProjectSettings& p) {
        p.EnGlobalIgnoreList = true;
        p.IgnoreSections = {IgnoreSection{5, 9, 0.0}};
    });
    window->show();
    ClickTab(c.editTab);
    QTreeWidget* tree = window->Graph(c.editTab).Ui->treeWidgetGlobalIgnore;
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    if (c.remove)
        GlobalListMenu(c.editTab, tree->topLevelItem(0), "Remove ignore section");
    else
        AddGlobalSection(c.editTab, "10", "20");
    ClickTab(c.collectFromTab);

    if (c.action == 0) {
        Form().actionsave_project->trigger();
    } else if (c.action == 1) {
        AnswerQuestion(QMessageBox::Yes);
        window->close();
        EXPECT_FALSE(window->isVisible());
    } else {
        Form().pushButtonGenerateAll->click();
        ASSERT_TRUE(WaitFor([&] { return !window->JobRunning(); }));
        window->ProcessUpdate(JobStop);
        Form().actionsave_project->trigger();
    }
    EXPECT_EQ(GlobalSectionsOnDisk(Path()).join(' '), c.expected);

    // Every graph tab shows the list again as the project holds it.
    for (int tab : {1, 2, 3}) {
        if (c.action == 1)
            break;
        ClickTab(tab);
        EXPECT_EQ(window->Graph(tab).Ui->treeWidgetGlobalIgnore->topLevelItemCount(),
                  QString(c.expected).isEmpty() ? 0 : QString(c.expected).count(' ') + 1)
            << "tab " << tab;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tabs, GlobalIgnoreList,
    ::testing::Values(GlobalListCase{"add_on_horizontal_save_on_settings", 1, false, 0, 0, "5-9 10-20"},
                      GlobalListCase{"add_on_horizontal_exit_on_player", 1, false, 4, 1, "5-9 10-20"},
                      GlobalListCase{"add_on_horizontal_generate_all", 1, false, 0, 2, "5-9 10-20"},
                      GlobalListCase{"remove_on_vertical_exit_on_player", 2, true, 4, 1, ""},
                      GlobalListCase{"remove_on_rotation_save_on_settings", 3, true, 0, 0, ""}),
    [](const ::testing::TestParamInfo<GlobalListCase>& info) { return std::string(info.param.name); });

// A value that several editors share keeps what the user set last, wherever
// it was set: collecting every graph window (a calculation, a job or a save
// from the settings tab) must not put back the older copy of a window the
// user has not looked at since.  The channels follow the horizontal settings,
// so all three windows edit FlowH's lists.
enum class SharedEdit { GlobalSwitchOn, GlobalSwitchOff, ListsOnHorizontal, LocalSwitchOnVertical };
enum class Collect { Calculate, GenerateAll, Save };

struct SharedValueCase {
    const char* name;
    SharedEdit edit;
    Collect action;
};

void PrintTo(const SharedValueCase& c, std::ostream* os) { *os << c.name; }

class SharedValues : public SettingsTab, public ::testing::WithParamInterface<SharedValueCase> {};

TEST_P(SharedValues, TheLastChangeIsKept)
{
    const SharedValueCase c = GetParam();
    OpenWith([&](ProjectSettings& p) {
        p.UseFlowVSettings = false;
        p.UseFlowRotSettings = false;
        p.EnGlobalIgnoreList = c.edit == SharedEdit::GlobalSwitchOff;
        p.FlowH.EnableIgnoreSections = true;
        p.FlowV.EnableIgnoreSections = true;
        p.FlowH.EnableManualPath = true;
    });
    window->show();
    switch (c.edit) {
    case SharedEdit::GlobalSwitchOn:
    case SharedEdit::GlobalSwitchOff:
        ClickTab(1);
        window->Graph(1).Ui->checkBoxEnIgnSectionsGlobal->click();
        break;
    case SharedEdit::ListsOnHorizontal: {
        ClickTab(1);
        GraphWindow& graph = window->Graph(1);
        TreeMenu(1, graph.Ui->treeWidgetIgnore, nullptr, "Add Ignore section");
        ASSERT_EQ(graph.Ui->treeWidgetIgnore->topLevelItemCount(), 1);
        graph.Ui->treeWidgetIgnore->topLevelItem(0)->setText(0, "10");
        graph.Ui->treeWidgetIgnore->topLevelItem(0)->setText(1, "20");
        TreeMenu(1, graph.Ui->treeWidgetManualPathList, nullptr, "Start Flat In Section");
        break;
    }
    case SharedEdit::LocalSwitchOnVertical:
        // The box shows the vertical record's switch, the click sets the
        // switch of the record its camera path uses: FlowH's.
        ClickTab(2);
        window->Graph(2).Ui->checkBoxEnIgnSections->click();
        ASSERT_FALSE(window->Project().FlowH.EnableIgnoreSections);
        break;
    }

    ClickTab(0);
    switch (c.action) {
    case Collect::Calculate:
        window->ProcessUpdate(JobPathCalculated);  // as after an earlier calculation
        Form().pushButtonCalculateTrack->click();
        break;
    case Collect::GenerateAll:
        Form().pushButtonGenerateAll->click();  // collects, then finds no source
        ASSERT_TRUE(WaitFor([&] { return !window->JobRunning(); }));
        break;
    case Collect::Save:
        Form().actionsave_project->trigger();
        break;
    }

    const ProjectSettings& p = window->Project();
    switch (c.edit) {
    case SharedEdit::GlobalSwitchOn:
    case SharedEdit::GlobalSwitchOff:
        EXPECT_EQ(p.EnGlobalIgnoreList, c.edit == SharedEdit::GlobalSwitchOn);
        for (int tab : {1, 2, 3}) {
            ClickTab(tab);
            EXPECT_EQ(window->Graph(tab).Ui->checkBoxEnIgnSectionsGlobal->isChecked(), p.EnGlobalIgnoreList)
                << "tab " << tab;
        }
        break;
    case SharedEdit::ListsOnHorizontal:
        ASSERT_EQ(p.FlowH.IgnoreSections.size(), 1u);
        EXPECT_EQ(p.FlowH.IgnoreSections[0].Start, 10);
        EXPECT_EQ(p.FlowH.IgnoreSections[0].End, 20);
        EXPECT_EQ(p.FlowH.ManualPath.size(), 1u);
        for (int tab : {1, 2, 3}) {
            ClickTab(tab);
            EXPECT_EQ(window->Graph(tab).Ui->treeWidgetIgnore->topLevelItemCount(), 1) << "tab " << tab;
            EXPECT_EQ(window->Graph(tab).Ui->treeWidgetManualPathList->topLevelItemCount(), 1) << "tab " << tab;
        }
        break;
    case SharedEdit::LocalSwitchOnVertical:
        EXPECT_FALSE(p.FlowH.EnableIgnoreSections);
        EXPECT_FALSE(CameraPathX.Smoothing.EnableIgnoreSections);  // what the next run smooths with
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Editors, SharedValues,
    ::testing::Values(SharedValueCase{"global_on_calculate", SharedEdit::GlobalSwitchOn, Collect::Calculate},
                      SharedValueCase{"global_off_generate_all", SharedEdit::GlobalSwitchOff, Collect::GenerateAll},
                      SharedValueCase{"lists_calculate", SharedEdit::ListsOnHorizontal, Collect::Calculate},
                      SharedValueCase{"lists_generate_all", SharedEdit::ListsOnHorizontal, Collect::GenerateAll},
                      SharedValueCase{"lists_save", SharedEdit::ListsOnHorizontal, Collect::Save},
                      SharedValueCase{"local_switch_calculate", SharedEdit::LocalSwitchOnVertical,
                                      Collect::Calculate}),
    [](const ::testing::TestParamInfo<SharedValueCase>& info) { return std::string(info.param.name); });

// The crop zoom is on the Settings tab and on every graph tab: set on a
// graph tab, it is what a save from the Player or another graph tab keeps,
// not the older value the Settings tab held.
class CropOnAGraphTab : public SettingsTab, public ::testing::WithParamInterface<int> {};

TEST_P(CropOnAGraphTab, IsKeptWhenSavedFromAnotherTab)
{
    Start();
    window->show();
    ClickTab(0);
    ASSERT_DOUBLE_EQ(Form().doubleSpinBoxZoom->value(), 110.0);
    ClickTab(1);
    window->Graph(1).Ui->doubleSpinBoxCrop->setValue(125.0);
    ClickTab(GetParam());
    Form().actionsave_project->trigger();
    EXPECT_DOUBLE_EQ(window->Project().ExportParameters.CropFactor, 1.25);
    ClickTab(0);
    EXPECT_DOUBLE_EQ(Form().doubleSpinBoxZoom->value(), 125.0);
}

INSTANTIATE_TEST_SUITE_P(SavedFrom, CropOnAGraphTab, ::testing::Values(2, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 4 ? std::string("player") : std::string("vertical");
                         });

// A tab clicked while a job runs hands the settings over as at any other
// time: the graph tab entered shows the zoom set before the job, and no tab
// keeps an older one to write back when it is left after the job.
TEST_F(SettingsTab, ATabClickedDuringAJobKeepsTheZoomTheUserSet)
{
    const QString source = ShakyClip(20);
    ASSERT_FALSE(source.isEmpty());
    Start();
    window->show();
    ASSERT_DOUBLE_EQ(window->Project().ExportParameters.CropFactor, 1.1);  // the default project
    Form().lineEditSourceVideo->setText(source);
    Form().lineEditExportVideo->setText(Home("out.webm"));
    Form().doubleSpinBoxZoom->setValue(130.0);

    Form().pushButtonGenerateAll->click();
    ASSERT_TRUE(window->JobRunning());  // the click below runs without the event loop
    ClickTab(2);
    EXPECT_DOUBLE_EQ(window->Graph(2).Ui->doubleSpinBoxCrop->value(), 130.0);
    ASSERT_TRUE(WaitFor([&] { return !window->JobRunning(); }));
    EXPECT_TRUE(QFile::exists(Home("out.mkv")));  // the job ran to its end

    ClickTab(0);
    EXPECT_DOUBLE_EQ(Form().doubleSpinBoxZoom->value(), 130.0);
    EXPECT_DOUBLE_EQ(window->Project().ExportParameters.CropFactor, 1.3);
}

// Where the job buttons, the two boxes of the right column and the "Last
// Action" label sit in the window.
std::vector<QRect> RightColumn(MainWindow& window, Ui_MainWindow& form)
{
    std::vector<QRect> places;
    for (QWidget* w : std::initializer_list<QWidget*>{
             form.groupBox_2, form.pushButtonAbort, form.pushButtonGenerateAll, form.pushButtonAnalyseTrack,
             form.pushButtonReadTrack, form.pushButtonCalculateTrack, form.pushButtonExportVideo, form.groupBoxLog,
             TheLog.Form()->labelLog})
        places.push_back(QRect(w->mapTo(&window, QPoint()), w->size()));
    return places;
}

// The label shows a line wider than itself cut with an ellipsis, the whole
// line as its tooltip; a line that fits is shown whole, without a tooltip.
void ExpectShownIn(const QLabel* label, const QString& line)
{
    const int room = label->contentsRect().width();
    const int used = label->fontMetrics().horizontalAdvance(label->text());
    EXPECT_LE(used, room) << label->text().toStdString();
    if (label->fontMetrics().horizontalAdvance(line) <= room) {
        EXPECT_EQ(label->text(), line);
        EXPECT_TRUE(label->toolTip().isEmpty());
        return;
    }
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
    EXPECT_TRUE(line.startsWith(label->text().chopped(1))) << label->text().toStdString();
    EXPECT_GT(used, room / 2) << "cut far shorter than the label";
    EXPECT_EQ(label->toolTip(), line);
}

// A log line wider than the right column is cut in the "Last Action" label:
// the column keeps its width and no button moves under the user's mouse.
TEST_F(SettingsTab, ALongLogLineMovesNoButton)
{
    Start();
    window->show();  // at its own size, where the column is narrower than it may grow
    const QLabel* label = TheLog.Form()->labelLog;
    const QString longLine =
        "Could not open project file: ...WWWWWWWWWWWWWWWWWWWWWWWW/Wide/Wide.kvprj (Permission denied)";
    TheLog.Add(1, "Ready");
    QApplication::processEvents();
    const std::vector<QRect> before = RightColumn(*window, Form());
    ExpectShownIn(label, "Ready");

    TheLog.Add(3, longLine);
    QApplication::processEvents();
    EXPECT_EQ(RightColumn(*window, Form()), before);
    ExpectShownIn(label, longLine);

    // Progress lines reach only the label, one after the other.
    for (int i = 0; i < 3; ++i) {
        TheLog.Add(4, QString("Frame %1 of 300: ").arg(i) + QString(120, 'M'));
        QApplication::processEvents();
    }
    EXPECT_EQ(RightColumn(*window, Form()), before);
    ExpectShownIn(label, QString("Frame 2 of 300: ") + QString(120, 'M'));

    // A wider window gives the column more room: the line is cut anew.
    const int narrower = label->width();
    const QString cut = label->text();
    window->resize(window->width() + 300, window->height());
    QApplication::processEvents();
    EXPECT_GT(label->width(), narrower);
    EXPECT_GT(label->text().size(), cut.size());
    ExpectShownIn(label, QString("Frame 2 of 300: ") + QString(120, 'M'));

    TheLog.Add(1, "Ready");
    QApplication::processEvents();
    ExpectShownIn(label, "Ready");
}

// Save while a job runs writes what every tab's editors hold, through a copy:
// the record the job reads keeps its values until the job has ended.
TEST_F(SettingsTab, SaveDuringAJobWritesEveryTabsEditorsAndLeavesTheJobsRecord)
{
    const QString source = ShakyClip(400);
    ASSERT_FALSE(source.isEmpty());
    OpenWith([&](ProjectSettings& p) {
        p.SourceFile = source;
        p.EnGlobalIgnoreList = true;
    });
    window->show();
    const QByteArray before = ReadAll(Path());
    ASSERT_EQ(window->Project().FlowH.AvgPathImages, 12);

    Form().pushButtonAnalyseTrack->click();
    Form().spinBoxMaxTrackingPoints->setValue(300);
    ClickTab(1);
    window->Graph(1).Ui->spinBoxAvgFrames->setValue(77);
    AddGlobalSection(1, "10", "20");
    ClickTab(3);
    window->Graph(3).Ui->doubleSpinBoxStartVal->setValue(3.0);

    ASSERT_TRUE(window->JobRunning());  // the save below runs without the event loop
    Form().actionsave_project->trigger();
    const QJsonObject saved = ReadJson(Path());
    EXPECT_NE(ReadAll(Path()), before);
    EXPECT_EQ(saved.value("FlowH").toObject().value("AvgPathImages").toInt(), 77);
    EXPECT_EQ(saved.value("FlowAngle").toObject().value("StartValue").toDouble(), 3.0);
    EXPECT_EQ(saved.value("MaxTrackingPoints").toInt(), 300);
    EXPECT_EQ(GlobalSectionsOnDisk(Path()), QStringList{"10-20"});
    const ProjectSettings& job = window->Project();
    EXPECT_EQ(job.FlowH.AvgPathImages, 12);
    EXPECT_EQ(job.FlowAngle.StartValue, 0.0);
    EXPECT_TRUE(job.IgnoreSections.empty());

    Form().pushButtonAbort->click();
    ASSERT_TRUE(WaitFor([&] { return !window->JobRunning(); }));
    EXPECT_EQ(window->Project().FlowH.AvgPathImages, 77);  // stored once the job has ended
    ASSERT_EQ(window->Project().IgnoreSections.size(), 1u);
    EXPECT_EQ(window->Project().IgnoreSections[0].End, 20);
}

}  // namespace
