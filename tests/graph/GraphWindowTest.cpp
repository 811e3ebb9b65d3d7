// The graph window: its form, loading and storing the settings with the
// controls' ranges, the lists of the active record, list visibility and the
// display switches.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QSignalSpy>
#include <QTimer>
#include <functional>
#include <qwt_plot_magnifier.h>
#include <qwt_plot_panner.h>
#include <qwt_plot_picker.h>

#include "graph/GridAndPos.h"
#include "graph/SimplePlot.h"
#include "tests/graph/GraphWindowFixture.h"

namespace {

// Reads the form back as SetUp left it, before any LoadSettings: limits, decimals and texts of the
// controls, and that the plot widget itself is the scroll area's content and the plot's margin
// label is the form's label.
TEST_F(GraphWindowFixture, FormHoldsTheControlsWithTheirRangesAndTexts)
{
    EXPECT_EQ(window->objectName(), QString("GraphWindow"));
    EXPECT_EQ(ui->spinBoxAvgFrames->minimum(), 3);
    EXPECT_EQ(ui->spinBoxAvgFrames->maximum(), 500);
    EXPECT_EQ(ui->spinBoxAvgOrder->maximum(), 5);
    EXPECT_EQ(ui->spinBoxIgnMargin->minimum(), -1);
    EXPECT_EQ(ui->doubleSpinBoxCrop->decimals(), 2);
    EXPECT_EQ(ui->doubleSpinBoxStartVal->minimum(), -150000.0);
    EXPECT_EQ(ui->doubleSpinBoxStartVal->decimals(), 0);
    EXPECT_EQ(ui->checkBoxTime->text(), QString(" Time / Frame No."));
    EXPECT_EQ(ui->comboBoxGraphMouse->count(), 5);
    EXPECT_EQ(ui->comboBoxGraphMouse->itemText(4), QString("Add Global Ignore Section"));
    EXPECT_EQ(ui->treeWidgetIgnore->headerItem()->text(2), QString("Offset"));
    EXPECT_EQ(ui->treeWidgetManualPathList->headerItem()->text(1), QString("Flow Path Value"));
    EXPECT_EQ(ui->scrollArea->widget(), window->Plot.PlotWidget);
    EXPECT_EQ(window->Plot.MarginLabel, ui->labelMargin);
    // The grid draws clicked points but no position readout while the window is freshly built.
    EXPECT_TRUE(window->Plot.PlotWidget->Grid->ShowPoints);
    EXPECT_FALSE(window->Plot.PlotWidget->Grid->ShowPosition);
}

// ---------------------------------------------------------------- load and store

struct RoundTrip {
    // Name of the case, printed by PrintTo in gtest's failure output.
    const char* what;
    // Prepares the project record before LoadSettings runs.
    std::function<void(ProjectSettings&)> set;
    // Reads the control after loading, in the control's own units; the crop box shows percent, so
    // a factor of 1.25 reads as 125.
    std::function<double(const Ui_GraphWindow&)> shown;
    // Reads the project after ApplySettings has written the controls back.
    std::function<double(const ProjectSettings&)> stored;
    double expectShown;
    double expectStored;
};

void PrintTo(const RoundTrip& c, std::ostream* os)
{
    *os << c.what;
}

struct GraphWindowRoundTrip : GraphWindowFixture, ::testing::WithParamInterface<RoundTrip> {};

TEST_P(GraphWindowRoundTrip, ShowsAndStoresTheControlsValue)
{
    // Loading pushes the stored value into a control whose range and decimals clamp or round it,
    // and ApplySettings then stores the control's value, so the clamped value replaces the stored
    // one.
    GetParam().set(project);
    window->LoadSettings();
    EXPECT_DOUBLE_EQ(GetParam().shown(*ui), GetParam().expectShown);
    window->ApplySettings();
    EXPECT_DOUBLE_EQ(GetParam().stored(project), GetParam().expectStored);
}

// Shared by the four crop cases so that each case only differs in its set step and expectations.
double Crop(const ProjectSettings& p)
{
    return p.ExportParameters.CropFactor;
}
double CropBox(const Ui_GraphWindow& u)
{
    return u.doubleSpinBoxCrop->value();
}

INSTANTIATE_TEST_SUITE_P(
    Clamping, GraphWindowRoundTrip,
    ::testing::Values(
        RoundTrip{"crop 1.0", [](ProjectSettings& p) { p.ExportParameters.CropFactor = 1.0; }, CropBox, Crop, 100.0, 1.0},
        RoundTrip{"crop 1.25", [](ProjectSettings& p) { p.ExportParameters.CropFactor = 1.25; }, CropBox, Crop, 125.0,
                  1.25},
        RoundTrip{"crop too big", [](ProjectSettings& p) { p.ExportParameters.CropFactor = 12.0; }, CropBox, Crop,
                  800.0, 8.0},
        RoundTrip{"crop too small", [](ProjectSettings& p) { p.ExportParameters.CropFactor = 0.001; }, CropBox, Crop,
                  1.0, 0.01},
        RoundTrip{"start value 12.7", [](ProjectSettings& p) { p.FlowH.StartValue = 12.7; },
                  [](const Ui_GraphWindow& u) { return u.doubleSpinBoxStartVal->value(); },
                  [](const ProjectSettings& p) { return p.FlowH.StartValue; }, 13.0, 13.0},
        RoundTrip{"depth 1", [](ProjectSettings& p) { p.FlowH.AvgPathImages = 1; },
                  [](const Ui_GraphWindow& u) { return double(u.spinBoxAvgFrames->value()); },
                  [](const ProjectSettings& p) { return double(p.FlowH.AvgPathImages); }, 3.0, 3.0},
        RoundTrip{"type 0", [](ProjectSettings& p) { p.FlowH.AvgPathOrder = 0; },
                  [](const Ui_GraphWindow& u) { return double(u.spinBoxAvgOrder->value()); },
                  [](const ProjectSettings& p) { return double(p.FlowH.AvgPathOrder); }, 1.0, 1.0},
        RoundTrip{"start margin -7", [](ProjectSettings& p) { p.FlowH.IgnoreStartFramesMargin = -7; },
                  [](const Ui_GraphWindow& u) { return double(u.spinBoxIgnMargin->value()); },
                  [](const ProjectSettings& p) { return double(p.FlowH.IgnoreStartFramesMargin); }, -1.0, -1.0}));

// Values that have no clamping control or that live in the lists must survive a load followed by
// an apply without change.
TEST_F(GraphWindowFixture, SwitchesAndListsGoBackUnchanged)
{
    project.FlowH.Lock = true;
    project.FlowH.UseEndValue = true;
    project.FlowH.EndValue = -40.0;
    project.EnGlobalIgnoreList = true;
    project.IgnoreSections = {{5, 9, 0.0}};
    project.FlowH.IgnoreSections = {{20, 30, 1.5}, {2, 3, 0.0}};
    PathSection section;
    section.Points = {{10, 1.5}, {40, -2.0}};
    project.FlowH.ManualPath = {section};

    window->LoadSettings();
    EXPECT_EQ(Rows(ui->treeWidgetIgnore), (QStringList{"20|30|1.5", "2|3|0"}));  // as stored, not sorted
    EXPECT_EQ(Rows(ui->treeWidgetGlobalIgnore), (QStringList{"5|9"}));
    // A manual section row shows the frame range of its first and last point, here [10:40], with
    // one child row per point.
    EXPECT_EQ(Rows(ManualTree()), (QStringList{"[10:40]|Section", "  10|1.5", "  40|-2"}));

    // A copy taken after loading, so the check below can show that the filter depth goes back
    // exactly as it was loaded.
    const ProjectSettings before = project;
    window->ApplySettings();
    EXPECT_TRUE(project.FlowH.Lock);
    EXPECT_TRUE(project.FlowH.UseEndValue);
    EXPECT_EQ(project.FlowH.EndValue, -40.0);
    EXPECT_TRUE(project.EnGlobalIgnoreList);
    ASSERT_EQ(project.FlowH.IgnoreSections.size(), 2u);
    EXPECT_EQ(project.FlowH.IgnoreSections[0].Offset, 1.5);
    EXPECT_EQ(project.IgnoreSections.size(), 1u);
    ASSERT_EQ(project.FlowH.ManualPath.size(), 1u);
    EXPECT_EQ(project.FlowH.ManualPath[0].Points.size(), 2u);
    EXPECT_EQ(project.FlowH.ManualPath[0].Points.back().Value, -2.0);
    EXPECT_EQ(project.FlowH.AvgPathImages, before.FlowH.AvgPathImages);
}

// Filter values and the two enable boxes belong to the window's own record;
// the lists and the enable slots to the record its camera path uses.
TEST_F(GraphWindowFixture, VerticalWindowWithSharedSettingsEditsTheHorizontalLists)
{
    // With UseFlowVSettings off, the vertical camera path works from FlowH, while the window's own
    // record is FlowV.
    project.UseFlowVSettings = false;
    project.FlowH.IgnoreSections = {{1, 2, 0.0}};
    project.FlowV.IgnoreSections = {{7, 8, 0.0}};
    project.FlowV.AvgPathImages = 33;
    project.FlowV.EnableIgnoreSections = false;
    project.FlowH.EnableIgnoreSections = false;
    ApplyPathSettings(project);
    CameraPathY.Smooth(ShakyMotion(200), 1080.0, 25.0);
    Open(&CameraPathY, &project.FlowV);

    window->LoadSettings();
    // The depth comes from FlowV, the window's own record, but the ignore list below comes from
    // FlowH.
    EXPECT_EQ(ui->spinBoxAvgFrames->value(), 33);
    EXPECT_EQ(Rows(ui->treeWidgetIgnore), QStringList{"1|2|0"});

    // The enable slot writes into FlowH, the record the path uses, and asks for one new camera
    // path.
    QSignalSpy calculate(window.get(), &GraphWindow::CalculateCameraPath);
    ui->checkBoxEnIgnSections->click();
    EXPECT_TRUE(project.FlowH.EnableIgnoreSections);
    EXPECT_FALSE(project.FlowV.EnableIgnoreSections);
    EXPECT_EQ(calculate.count(), 1);

    ui->treeWidgetIgnore->topLevelItem(0)->setText(1, "60");
    ui->spinBoxAvgFrames->setValue(40);
    window->ApplySettings();
    EXPECT_EQ(project.FlowH.IgnoreSections[0].End, 60);
    EXPECT_EQ(project.FlowV.IgnoreSections[0].End, 8);
    EXPECT_EQ(project.FlowV.AvgPathImages, 40);
    // FlowH's depth is not written by the vertical window; the test expects it to keep 12.
    EXPECT_EQ(project.FlowH.AvgPathImages, 12);
    EXPECT_TRUE(project.FlowV.EnableIgnoreSections);  // the box's state, stored into the own record
}

// Storing into a copy of the project takes the same channels of the copy and
// leaves the window's own record as it was.
TEST_F(GraphWindowFixture, StoringIntoACopyFillsTheCopysChannelsOnly)
{
    project.UseFlowVSettings = false;
    project.EnGlobalIgnoreList = true;
    project.IgnoreSections = {{3, 4, 0.0}};
    ApplyPathSettings(project);
    CameraPathY.Smooth(ShakyMotion(200), 1080.0, 25.0);
    Open(&CameraPathY, &project.FlowV);
    window->LoadSettings();

    ui->spinBoxAvgFrames->setValue(40);
    // Editing the local list through its menu marks it as changed, so storing writes it; the
    // global list stays unedited.
    Menu(ui->treeWidgetIgnore, nullptr, "Add Ignore section");
    ui->treeWidgetIgnore->topLevelItem(0)->setText(1, "60");
    const ProjectSettings before = project;
    ProjectSettings copy = project;
    copy.IgnoreSections = {{5, 6, 0.0}};  // changed in the copy meanwhile: an unedited list takes it
    // StoreSettings writes into the copy given, not into the window's project.
    window->StoreSettings(copy);

    EXPECT_EQ(copy.FlowV.AvgPathImages, 40);
    ASSERT_EQ(copy.FlowH.IgnoreSections.size(), 1u);
    EXPECT_EQ(copy.FlowH.IgnoreSections[0].End, 60);
    // The edited list lands in FlowH, the record CameraPathY uses, and FlowV's list stays empty.
    EXPECT_TRUE(copy.FlowV.IgnoreSections.empty());
    ASSERT_EQ(copy.IgnoreSections.size(), 1u);
    EXPECT_EQ(copy.IgnoreSections[0].Start, 5);

    EXPECT_EQ(project.FlowV.AvgPathImages, before.FlowV.AvgPathImages);
    // The edit exists only in the tree until it is stored, so the project's own FlowH list stays
    // empty.
    EXPECT_TRUE(project.FlowH.IgnoreSections.empty());
    ASSERT_EQ(project.IgnoreSections.size(), 1u);
    EXPECT_EQ(project.IgnoreSections[0].Start, 3);
}

// The project's crop factor, global switch and global list, and the lists and
// switches of a record that two windows' camera paths use (FlowH, while the
// vertical channel follows the horizontal settings): a window not touched
// since it was loaded stores what the other one changed meanwhile, not its
// older copy, whichever of the two is stored last.
struct SharedCase {
    // Case name, also used as the gtest instance suffix.
    const char* name;
    bool onVertical;  // the change is made in the vertical window, else in the horizontal one
    // Acts on the window chosen by onVertical, as a user does.
    std::function<void(GraphWindowFixture&, GraphWindow&)> change;
    // True when the project still holds the change after both windows have stored.
    std::function<bool(const ProjectSettings&)> kept;
};

void PrintTo(const SharedCase& c, std::ostream* os) { *os << c.name; }

struct GraphWindowShared : GraphWindowFixture, ::testing::WithParamInterface<SharedCase> {};

TEST_P(GraphWindowShared, AnUntouchedWindowStoresWhatTheOtherChanged)
{
    // Both windows load from the same project before either one changes anything.
    const SharedCase& c = GetParam();
    project.UseFlowVSettings = false;
    project.FlowV.EnableIgnoreSections = true;
    ApplyPathSettings(project);
    CameraPathY.Smooth(ShakyMotion(200), 1080.0, 25.0);
    GraphWindow vertical(&project, &CameraPathY, "down <- Vertical pixel movement -> up", &project.FlowV);
    window->LoadSettings();
    vertical.LoadSettings();

    GraphWindow& changed = c.onVertical ? vertical : *window;
    GraphWindow& untouched = c.onVertical ? *window : vertical;
    // The changed window stores first and the untouched one second, so a stale copy held by the
    // untouched window would overwrite the change.
    c.change(*this, changed);
    changed.ApplySettings();
    untouched.ApplySettings();
    EXPECT_TRUE(c.kept(project));
}

INSTANTIATE_TEST_SUITE_P(
    Values, GraphWindowShared,
    ::testing::Values(
        SharedCase{"crop", false, [](GraphWindowFixture&, GraphWindow& w) { w.Ui->doubleSpinBoxCrop->setValue(120.0); },
                   [](const ProjectSettings& p) { return p.ExportParameters.CropFactor == 1.2; }},
        SharedCase{"global_switch", true,
                   [](GraphWindowFixture&, GraphWindow& w) { w.Ui->checkBoxEnIgnSectionsGlobal->click(); },
                   [](const ProjectSettings& p) { return p.EnGlobalIgnoreList; }},
        SharedCase{"local_list", false,
                   [](GraphWindowFixture& f, GraphWindow& w) {
                       // The new row reads 0 to -1; storing sorts it with 200 frames, so -1
                       // becomes the End of 200 checked below.
                       f.Menu(w.Ui->treeWidgetIgnore, nullptr, "Add Ignore section");
                   },
                   [](const ProjectSettings& p) {
                       return p.FlowH.IgnoreSections.size() == 1 && p.FlowH.IgnoreSections[0].End == 200;
                   }},
        SharedCase{"manual_list", false,
                   [](GraphWindowFixture& f, GraphWindow& w) {
                       // Adds one manual section from the empty space under the rows.
                       f.Menu(w.Ui->treeWidgetManualPathList, nullptr, "Start Flat In Section");
                   },
                   [](const ProjectSettings& p) { return p.FlowH.ManualPath.size() == 1; }},
        SharedCase{"local_switch", true,
                   [](GraphWindowFixture&, GraphWindow& w) { w.Ui->checkBoxEnIgnSections->click(); },
                   [](const ProjectSettings& p) { return !p.FlowH.EnableIgnoreSections; }}),
    [](const ::testing::TestParamInfo<SharedCase>& info) { return std::string(info.param.name); });

TEST_F(GraphWindowFixture, WithoutAnActiveRecordLoadingEmptiesTheSections)
{
    // A camera path built this way gives the window no active record to load from or store into.
    CameraPath unconfigured(true);
    Open(&unconfigured, &project.FlowH);
    // Leftover sections, so the test can see that loading clears them instead of keeping them.
    window->Sections.resize(2);
    window->LoadSettings();
    EXPECT_TRUE(window->Sections.empty());
    window->ApplySettings();  // skips the stores into the missing record
}

// ---------------------------------------------------------------- visibility

struct Visibility {
    // Flags for the global list, the local list and the manual path, and whether all lists and
    // labels should be visible.
    bool g, l, m;
    bool shown;
};

void PrintTo(const Visibility& v, std::ostream* os)
{
    *os << "global " << v.g << " local " << v.l << " manual " << v.m;
}

struct GraphWindowLists : GraphWindowFixture, ::testing::WithParamInterface<Visibility> {};

// Each label and list is visible as soon as any of the three flags is set, while each tree is
// enabled only by its own flag.
TEST_P(GraphWindowLists, ShownByAnyFlagEnabledByItsOwn)
{
    project.EnGlobalIgnoreList = GetParam().g;
    project.FlowH.EnableIgnoreSections = GetParam().l;
    project.FlowH.EnableManualPath = GetParam().m;
    window->UpdateListVisibility();
    for (QWidget* w : std::initializer_list<QWidget*>{ui->labelIgnStabListGlobal, ui->labelIgnStabList,
                                                      ui->labelManPathList, ui->treeWidgetGlobalIgnore,
                                                      ui->treeWidgetIgnore, ui->treeWidgetManualPathList})
        EXPECT_EQ(w->isVisible(), GetParam().shown) << w->objectName().toStdString();
    EXPECT_EQ(ui->treeWidgetGlobalIgnore->isEnabled(), GetParam().g);
    EXPECT_EQ(ui->treeWidgetIgnore->isEnabled(), GetParam().l);
    EXPECT_EQ(ui->treeWidgetManualPathList->isEnabled(), GetParam().m);
}

// All flags off hides everything; any single flag, or all three, shows all six widgets.
INSTANTIATE_TEST_SUITE_P(Flags, GraphWindowLists,
                         ::testing::Values(Visibility{false, false, false, false}, Visibility{true, false, false, true},
                                           Visibility{false, true, false, true}, Visibility{false, false, true, true},
                                           Visibility{true, true, true, true}));

TEST_F(GraphWindowFixture, GlobalBoxSwitchesTheProjectAndAsksForACameraPath)
{
    QSignalSpy calculate(window.get(), &GraphWindow::CalculateCameraPath);
    project.FlowH.EnableIgnoreSections = false;
    project.FlowH.EnableManualPath = false;
    window->UpdateListVisibility();
    // A click rather than setChecked, so the box's slot runs, writes the project flag and asks for
    // a camera path.
    ui->checkBoxEnIgnSectionsGlobal->click();
    EXPECT_TRUE(project.EnGlobalIgnoreList);
    // The global flag alone makes the manual list visible, but its own flag is off, so it stays
    // disabled.
    EXPECT_TRUE(ui->treeWidgetManualPathList->isVisible());
    EXPECT_FALSE(ui->treeWidgetManualPathList->isEnabled());
    ui->pushButtonCalc->click();
    // One request from the global box and one from the Calc button.
    EXPECT_EQ(calculate.count(), 2);
}

// ---------------------------------------------------------------- display switches

struct DisplayBox {
    // Pointers to members, so one test body covers each box together with its Plot flag.
    QCheckBox* Ui_GraphWindow::*box;
    bool FlowPlot::*flag;
    const char* curve;  // a curve that the switch adds or removes
};

void PrintTo(const DisplayBox& d, std::ostream* os)
{
    *os << d.curve;
}

struct GraphWindowDisplay : GraphWindowFixture, ::testing::WithParamInterface<DisplayBox> {};

// Matches by title among the curves the plot widget holds at the moment of the call.
bool HasCurve(const GraphWindow& w, const QString& title)
{
    for (const PlotCurve* c : w.Plot.PlotWidget->Curves)
        if (c->Title == title)
            return true;
    return false;
}

TEST_P(GraphWindowDisplay, BoxSwitchesItsCurvesAndRedraws)
{
    // Draws first, so the curves present match the boxes' starting states.
    window->PlotUpdate();
    QCheckBox* box = ui->*GetParam().box;
    const bool before = HasCurve(*window, GetParam().curve);
    EXPECT_EQ(before, box->isChecked());
    box->click();
    // The click copies the box's new state into the Plot flag and redraws, so the curve appears or
    // disappears.
    EXPECT_EQ(window->Plot.*GetParam().flag, box->isChecked());
    EXPECT_EQ(HasCurve(*window, GetParam().curve), !before);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, GraphWindowDisplay,
    ::testing::Values(DisplayBox{&Ui_GraphWindow::checkBoxCamFlow, &FlowPlot::ShowCamFlow, "Smoothed Path"},
                      DisplayBox{&Ui_GraphWindow::checkBoxDeviation, &FlowPlot::ShowDeviation, "Detected Shakiness"},
                      DisplayBox{&Ui_GraphWindow::checkBoxShowCorrection, &FlowPlot::ShowCorrection, "Correction"},
                      DisplayBox{&Ui_GraphWindow::checkBoxShowMargin, &FlowPlot::ShowMargin, "Margin"}));

TEST_F(GraphWindowFixture, ShadowAndTimeBoxesSwitchThePlot)
{
    window->PlotUpdate();
    // The shadow box starts checked in SetUp's window, so the grid draws the shadow after the
    // first update.
    EXPECT_TRUE(window->Plot.PlotWidget->Grid->ShowShadow);
    ui->checkBoxMarginShadow->click();
    EXPECT_FALSE(window->Plot.PlotWidget->Grid->ShowShadow);
    // Switching to time moves the bottom axis title from frame numbers to a minutes, seconds and
    // milliseconds scale.
    ui->checkBoxTime->click();
    EXPECT_EQ(window->Plot.PlotWidget->axisTitle(QwtPlot::xBottom).text(), QString("Time [min:sec:ms]"));
}

TEST_F(GraphWindowFixture, ZoomBoxesSwitchTheMagnifierAxes)
{
    // The deviation zoom box turns off magnifying along the vertical axis only; the timeline box
    // does the same for the horizontal axis.
    ui->checkBoxZoomDeviation->click();
    EXPECT_FALSE(window->Plot.PlotWidget->Magnifier->isAxisEnabled(QwtPlot::yLeft));
    EXPECT_TRUE(window->Plot.PlotWidget->Magnifier->isAxisEnabled(QwtPlot::xBottom));
    ui->checkBoxZoomTimeline->click();
    EXPECT_FALSE(window->Plot.PlotWidget->Magnifier->isAxisEnabled(QwtPlot::xBottom));
}

TEST_F(GraphWindowFixture, PlotUpdateReadsTheBoxesAndReturnsToPanning)
{
    // setChecked instead of click, so the slots do not run and only PlotUpdate can carry the
    // states into the plot.
    ui->checkBoxDeviation->setChecked(false);
    ui->checkBoxShowMargin->setChecked(true);
    ui->comboBoxGraphMouse->setCurrentIndex(1);
    window->Plot.PlotWidget->Grid->ClickedPoints = {{1, 1}, {2, 2}};
    // Besides reading the boxes, PlotUpdate drops clicked points and returns to mouse mode 0,
    // panning, although the combo was set to index 1.
    window->PlotUpdate();
    EXPECT_FALSE(window->Plot.ShowDeviation);
    EXPECT_TRUE(window->Plot.ShowMargin);
    EXPECT_TRUE(window->Plot.PlotWidget->Grid->ClickedPoints.isEmpty());
    EXPECT_EQ(window->MouseMode, 0);
    EXPECT_TRUE(window->Plot.PlotWidget->Panner->isEnabled());
    EXPECT_FALSE(window->Plot.PlotWidget->ClickPicker->isEnabled());
    EXPECT_TRUE(HasCurve(*window, "Margin"));
}

// Right-clicks a list as a user does and closes the menu from a timer once it
// shows; the number of entries it offered.
int OpenAndCloseContextMenu(QTreeWidget* tree, const QPoint& pos)
{
    // Stays -1 when no popup menu became active.
    int offered = -1;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            offered = menu->actions().size();
            menu->close();
        }
    });
    // sendEvent returns only after the menu closes, so this zero timer, started beforehand, is
    // what closes it once it shows.
    closer.start(0);
    // A real context menu event on the viewport, unlike Menu in the fixture, which replaces
    // ExecMenu and emits the signal.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, tree->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(tree->viewport(), &event);
    return offered;
}

TEST_F(GraphWindowFixture, ContextMenusOfTheListsLeaveNoActionsBehind)
{
    // One row in each of the three lists, so the menu can be opened over a row as well as over
    // empty space.
    AddSection({{"10", "1.5"}, {"40", "-2"}});
    window->GlobalList->AddSectionRow(IgnoreSection{5, 9, 0.0});
    window->LocalList->AddSectionRow(IgnoreSection{20, 30, 0.0});
    for (QTreeWidget* tree : {ManualTree(), window->GlobalList->Tree, window->LocalList->Tree}) {
        tree->show();
        const QPoint overRow = tree->visualItemRect(tree->topLevelItem(0)).center();
        const QPoint below(5, tree->viewport()->height() - 3);
        // The count of actions the window owns before any menu, to compare against after each menu
        // closes.
        const int before = window->findChildren<QAction*>().size();
        for (const QPoint& pos : {overRow, below, overRow}) {
            // Each menu offers more than two entries, and opening it over a row, then below the
            // rows, then over a row again must leave the window's action count where it was.
            ASSERT_GT(OpenAndCloseContextMenu(tree, pos), 2) << tree->objectName().toStdString();
            EXPECT_EQ(window->findChildren<QAction*>().size(), before) << tree->objectName().toStdString();
        }
    }
}

}  // namespace
