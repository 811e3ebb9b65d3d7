// Mouse modes on the graph window's plot, the manual path list with its
// context menu, and SortManList reading the list back.
#include <gtest/gtest.h>

#include <QTest>
#include <qwt_plot_panner.h>
#include <qwt_plot_picker.h>

#include "graph/GridAndPos.h"
#include "graph/SimplePlot.h"
#include "tests/graph/GraphWindowFixture.h"

namespace {

// Fixture helpers that drive the graph window as a user would. Click and Drag emit the pickers'
// selected signals by name, with plot coordinates rather than pixels, so they reach the window's
// slots without any canvas geometry. Mode changes the combo box and leaves the window to react to
// the index change.
struct ManualPath : GraphWindowFixture {
    // A click of the click picker, as the plot reports it.
    void Click(double x, double y)
    {
        QMetaObject::invokeMethod(window->Plot.PlotWidget->ClickPicker, "selected", Q_ARG(QPointF, QPointF(x, y)));
    }
    // The rectangle spans x0..x1 and has a fixed y range of -5..5; the ignore rows read only its x
    // extent, so Drag(10.7, 55.2) yields the row "10|55|0".
    void Drag(double x0, double x1)
    {
        QMetaObject::invokeMethod(window->Plot.PlotWidget->RectPicker, "selected",
                                  Q_ARG(QRectF, QRectF(x0, -5.0, x1 - x0, 10.0)));
    }
    void Mode(int index) { ui->comboBoxGraphMouse->setCurrentIndex(index); }
    // Builds a PathSection from literal points, for tests that set window->Sections directly
    // instead of going through the list.
    PathSection Section(std::initializer_list<PathPoint> points)
    {
        PathSection s;
        s.Points = points;
        return s;
    }
};

// ---------------------------------------------------------------- modes

struct Tools {
    // One row of the mode table: a combo index and the enabled state expected of each of the four
    // plot tools.
    int mode;
    bool panner, tracker, click, rect;
};

// gtest uses this to name a failing parameter; only the mode is printed.
void PrintTo(const Tools& t, std::ostream* os)
{
    *os << "mode " << t.mode;
}

struct MouseModes : ManualPath, ::testing::WithParamInterface<Tools> {};

TEST_P(MouseModes, SwitchThePlotTools)
{
    // QComboBox reports only real index changes, so a parameter equal to the current index would
    // test nothing; stepping to 3 first makes every parameter, mode 0 included, an actual switch.
    Mode(3);  // away from the start state first
    Mode(GetParam().mode);
    const SimplePlot* plot = window->Plot.PlotWidget;
    EXPECT_EQ(window->MouseMode, GetParam().mode);
    EXPECT_EQ(plot->Panner->isEnabled(), GetParam().panner);
    EXPECT_EQ(plot->Tracker->isEnabled(), GetParam().tracker);
    EXPECT_EQ(plot->ClickPicker->isEnabled(), GetParam().click);
    EXPECT_EQ(plot->RectPicker->isEnabled(), GetParam().rect);
}

// Mode 0 pans with the tracker on, modes 1 and 2 use the click picker, and mode 4 uses the
// rectangle picker.
INSTANTIATE_TEST_SUITE_P(Table, MouseModes,
                         ::testing::Values(Tools{0, true, true, false, false}, Tools{1, false, false, true, false},
                                           Tools{2, false, false, true, false}, Tools{4, false, false, false, true}));

TEST_F(ManualPath, ClickOnTheCanvasInModeOneAddsThePointUnderTheCursor)
{
    // PlotUpdate is called first so that the axes cover the camera path and the scale maps turn
    // plot values into meaningful canvas pixels.
    window->PlotUpdate();
    Mode(1);
    QWidget* canvas = window->Plot.PlotWidget->canvas();
    const QwtScaleMap xMap = window->Plot.PlotWidget->canvasMap(QwtPlot::xBottom);
    const QwtScaleMap yMap = window->Plot.PlotWidget->canvasMap(QwtPlot::yLeft);
    // The x value is placed half a frame past 120 so that rounding to a whole pixel still
    // truncates to frame 120; the checks below allow one frame of slack.
    const QPoint at(qRound(xMap.transform(120.5)), qRound(yMap.transform(CameraPathX.CamPath[120])));
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, at);

    ASSERT_EQ(ManualTree()->topLevelItemCount(), 1);
    const QTreeWidgetItem* point = ManualTree()->topLevelItem(0)->child(0);
    EXPECT_NEAR(point->text(0).toInt(), 120, 1);
    EXPECT_NEAR(point->text(1).toDouble(), CameraPathX.CamPath[120], 0.5);
    EXPECT_EQ(window->Plot.PlotWidget->Grid->ClickedPoints.size(), 1);  // the marker
}

TEST_F(ManualPath, ClicksInModesOneAndTwo)
{
    // In mode 0 (panning) a click adds nothing.
    Mode(0);
    Click(12.9, 3.25);
    EXPECT_EQ(ManualTree()->topLevelItemCount(), 0);

    Mode(1);
    Click(12.9, 3.25);
    // Rows joins an item's columns with "|" and indents children by two spaces. Mode 1 keeps the
    // clicked value, so x 12.9 becomes frame 12 with value 3.25 under the header [12:12].
    EXPECT_EQ(Rows(ManualTree()), (QStringList{"[12:12]|Section", "  12|3.25"}));

    // Mode 2 stores "X" instead of the clicked value, and the header range takes -1 as 0, which
    // gives [0:12].
    Mode(2);
    Click(-0.5, 7.0);  // truncated toward zero: frame 0
    Click(-1.5, 7.0);  // frame -1, shown as it is and counted as 0 in the range
    EXPECT_EQ(Rows(ManualTree()), (QStringList{"[0:12]|Section", "  12|3.25", "  0|X", "  -1|X"}));
}

TEST_F(ManualPath, ClickGoesToTheNearestSectionAndTiesToTheEarlier)
{
    Mode(1);
    AddSection({{"10", "1"}, {"20", "1"}});
    AddSection({{"30", "1"}, {"40", "1"}});
    // Frame 25 is 5 from the first section's end at 20 and 5 from the second's start at 30; the
    // tie goes to the first section, so it gets 25 and its header becomes [10:25], while 38 goes
    // to the second section.
    Click(25.0, 0.0);  // 5 from both
    Click(38.0, 0.0);
    EXPECT_EQ(ManualTree()->topLevelItem(0)->childCount(), 3);
    EXPECT_EQ(ManualTree()->topLevelItem(1)->childCount(), 3);
    EXPECT_EQ(ManualTree()->topLevelItem(0)->child(2)->text(0), QString("25"));
    EXPECT_EQ(ManualTree()->topLevelItem(0)->text(0), QString("[10:25]"));
}

TEST_F(ManualPath, UnreadableFrameCountsAsDistanceZero)
{
    Mode(1);
    AddSection({{"10", "1"}});
    AddSection({{"abc", "1"}});
    // Frame 11 is 1 from the first section, but the "abc" row counts as distance 0, so the second
    // section takes the point.
    Click(11.0, 0.0);
    EXPECT_EQ(ManualTree()->topLevelItem(1)->childCount(), 2);
}

TEST_F(ManualPath, EmptySectionTakesTheNextClickWhateverItsDistance)
{
    Mode(1);
    AddSection({{"10", "1"}});
    // A null item stands for a right click on empty space. "Start Section" adds an empty section,
    // whose header shows "-", and the next click goes there even though the section at 10 is only
    // 1 away.
    Menu(ManualTree(), nullptr, "Start Section");
    EXPECT_EQ(Rows(ManualTree()).last(), QString("-|Section"));
    Click(11.0, 0.0);
    EXPECT_EQ(ManualTree()->topLevelItem(1)->childCount(), 1);
}

TEST_F(ManualPath, ClickFarFromEverySectionStartsANewOne)
{
    Mode(2);
    AddSection({{"10", "1"}});
    // No existing section takes a point this far away, so a new section is appended. Its point
    // keeps the frame as typed, while the header range is clamped to the last frame, 199.
    Click(20000000.0, 0.0);
    ASSERT_EQ(ManualTree()->topLevelItemCount(), 2);
    EXPECT_EQ(ManualTree()->topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(Rows(ManualTree()).mid(2), (QStringList{"[199:199]|Section", "  20000000|X"}));
}

// Mode 3 adds a row to the per-record ignore list and mode 4 adds one to the global list; after
// either drag the window is back in mode 0.
TEST_F(ManualPath, DraggedRectangleAddsAnIgnoreSectionAndReturnsToPanning)
{
    Mode(3);
    Drag(10.7, 55.2);
    EXPECT_EQ(Rows(ui->treeWidgetIgnore), QStringList{"10|55|0"});
    EXPECT_EQ(window->MouseMode, 0);

    Mode(4);
    Drag(3.2, 4.9);
    EXPECT_EQ(Rows(ui->treeWidgetGlobalIgnore), QStringList{"3|4"});
    EXPECT_EQ(Rows(ui->treeWidgetIgnore).size(), 1);
    EXPECT_EQ(window->MouseMode, 0);
}

// ---------------------------------------------------------------- context menu

TEST_F(ManualPath, MenuOffersRowEntriesOnlyOverARow)
{
    // Over empty space the menu lists only the section entries; "Add Point", "Flat Out" and the
    // remove entry appear only over a row.
    Menu(ManualTree(), nullptr);
    EXPECT_EQ(offered, (QStringList{"Start Section", "Start Flat In Section", "------------", "Clear all Sections"}));

    QTreeWidgetItem* section = AddSection({{"10", "1"}});
    ManualTree()->expandAll();
    Menu(ManualTree(), section);
    EXPECT_EQ(offered, (QStringList{"Add Point", "Flat Out", "Start Section", "Start Flat In Section", "------------",
                                    "Remove Section", "Clear all Sections"}));
    // Over a point row the menu offers "Remove Point" instead of "Remove Section", and
    // CurrentSection becomes the section that holds the point.
    Menu(ManualTree(), section->child(0));
    EXPECT_EQ(offered, (QStringList{"Add Point", "Flat Out", "Start Section", "Start Flat In Section", "------------",
                                    "Remove Point", "Clear all Sections"}));
    EXPECT_EQ(window->CurrentSection, section);
}

TEST_F(ManualPath, StartSectionTakesTheFollowingClicks)
{
    // "Start Section" switches to mode 1, so the following clicks fill the new section in order.
    Menu(ManualTree(), nullptr, "Start Section");
    EXPECT_EQ(window->MouseMode, 1);
    Click(50.0, 2.0);
    Click(60.0, 3.0);
    EXPECT_EQ(Rows(ManualTree()), (QStringList{"[50:60]|Section", "  50|2", "  60|3"}));
}

TEST_F(ManualPath, FlatInGivesOnePointAtFrameZeroOnThePath)
{
    // Flat In creates two identical "0|X" rows and leaves the mode at 0. SortManList merges them
    // into one point at frame 0, where "X" reads as the camera path value.
    Menu(ManualTree(), nullptr, "Start Flat In Section");
    EXPECT_EQ(Rows(ManualTree()), (QStringList{"[0:0]|Section", "  0|X", "  0|X"}));
    EXPECT_EQ(window->MouseMode, 0);
    window->SortManList();
    ASSERT_EQ(window->Sections.size(), 1u);
    ASSERT_EQ(window->Sections[0].Points.size(), 1u);
    EXPECT_EQ(window->Sections[0].Points.front().FrameNr, 0);
    EXPECT_EQ(window->Sections[0].Points.front().Value, CameraPathX.CamPath[0]);
}

TEST_F(ManualPath, FlatOutEndsTheSectionAtTheLastFrame)
{
    QTreeWidgetItem* near = AddSection({{"10", "1"}});
    AddSection({{"190", "1"}});
    ManualTree()->expandAll();
    // Flat Out on a point row appends "199|X" to that row's section and clears CurrentSection.
    Menu(ManualTree(), near->child(0), "Flat Out");
    EXPECT_EQ(Rows(ManualTree()).mid(0, 3), (QStringList{"[10:10]|Section", "  10|1", "  199|X"}));
    EXPECT_EQ(window->CurrentSection, nullptr);

    // The next click picks a section by distance again.
    Mode(1);
    // Frame 189 is 1 from the second section's 190, so the second section takes the point.
    Click(189.0, 0.0);
    EXPECT_EQ(ManualTree()->topLevelItem(1)->childCount(), 2);
}

TEST_F(ManualPath, AddPointUsesThePlotPosition)
{
    QTreeWidgetItem* section = AddSection({{"10", "1"}});
    // Add Point appends a "0|X" row here and leaves the header as it was.
    Menu(ManualTree(), section, "Add Point");
    EXPECT_EQ(Rows(ManualTree()), (QStringList{"[10:10]|Section", "  10|1", "  0|X"}));  // range text not rewritten
}

TEST_F(ManualPath, RemovePointKeepsTheRangeTextUntilTheNextRefill)
{
    QTreeWidgetItem* section = AddSection({{"10", "1"}, {"30", "2"}});
    // UpdateSectionItem writes the header [10:30]; removing the point at 30 does not rewrite it,
    // and MenuRow is cleared afterwards.
    window->UpdateSectionItem(section);
    ManualTree()->expandAll();
    Menu(ManualTree(), section->child(1), "Remove Point");
    EXPECT_EQ(Rows(ManualTree()), (QStringList{"[10:30]|Section", "  10|1"}));
    EXPECT_EQ(window->MenuRow, nullptr);
}

TEST_F(ManualPath, RemoveSectionAndClearAll)
{
    QTreeWidgetItem* first = AddSection({{"10", "1"}});
    AddSection({{"50", "1"}});
    // Removing the section that CurrentSection pointed to also clears CurrentSection.
    Menu(ManualTree(), first, "Remove Section");
    EXPECT_EQ(Rows(ManualTree()), (QStringList{"[50:50]|Section", "  50|1"}));
    EXPECT_EQ(window->CurrentSection, nullptr);  // it was the deleted row

    // Sections is shrunk to one entry first to show that "Clear all Sections" empties only the
    // tree and leaves Sections untouched.
    window->Sections.resize(1);
    Menu(ManualTree(), nullptr, "Clear all Sections");
    EXPECT_EQ(ManualTree()->topLevelItemCount(), 0);
    EXPECT_EQ(window->Sections.size(), 1u);
}

// ---------------------------------------------------------------- SortManList

TEST_F(ManualPath, SortManListCleansClampsAndOrders)
{
    // Expected result: "abc" frames are dropped, of two rows with frame 40 the upper wins, values
    // below 0.0001 become 0, and points come out sorted. In the second section 500 is clamped to
    // 199 and -3 to 0, and "abc" or "X" values read as the path value at that frame. The section
    // without a valid point and the empty section are both removed.
    AddSection({{"150", "4"}, {"40", "1"}, {"40", "2"}, {"abc", "9"}, {"60", "0.00005"}});
    AddSection({{"500", "abc"}, {"-3", "X"}});
    AddSection({{"zzz", "1"}});  // no valid point: the section goes
    AddSection({});
    window->SortManList();

    const double* path = CameraPathX.CamPath.data();
    ASSERT_EQ(window->Sections.size(), 2u);
    const std::vector<PathPoint> first(window->Sections[0].Points.begin(), window->Sections[0].Points.end());
    const std::vector<PathPoint> second(window->Sections[1].Points.begin(), window->Sections[1].Points.end());
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].FrameNr, 40);
    EXPECT_EQ(first[0].Value, 1.0);  // the upper of two rows with one frame wins
    EXPECT_EQ(first[1].FrameNr, 60);
    EXPECT_EQ(first[1].Value, 0.0);  // below 0.0001
    EXPECT_EQ(first[2].FrameNr, 150);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].FrameNr, 0);  // clamped
    EXPECT_EQ(second[0].Value, path[0]);
    EXPECT_EQ(second[1].FrameNr, 199);
    EXPECT_EQ(second[1].Value, path[199]);  // "abc" reads as the path value

    // The list is rewritten from the sections: ascending first frame.
    const QStringList rows = Rows(ManualTree());
    // The sections are ordered by their first frame, so [0:199] comes first. The [40:150] header
    // is rows[3] because the first section uses rows 0 to 2.
    EXPECT_EQ(rows[0], QString("[0:199]|Section"));
    EXPECT_EQ(rows[3], QString("[40:150]|Section"));
    EXPECT_EQ(rows[4], QString("  40|1"));
}

TEST_F(ManualPath, ApplySettingsStoresTheListIntoTheActiveRecord)
{
    Mode(1);
    Click(12.9, 3.25);
    // ApplySettings runs the list through the same reading and stores the result in
    // project.FlowH.ManualPath.
    window->ApplySettings();
    ASSERT_EQ(project.FlowH.ManualPath.size(), 1u);
    EXPECT_EQ(project.FlowH.ManualPath[0].Points.front().FrameNr, 12);
    EXPECT_EQ(project.FlowH.ManualPath[0].Points.front().Value, 3.25);
}

// Before the first analysis there are no frames: the rows are kept as typed.
TEST_F(ManualPath, WithoutFramesTheRowsAreKeptAsTheyStand)
{
    // Smoothing an empty motion leaves a camera path with no frames. Frames are then neither
    // clamped nor filled from the path: "X" reads as 0, "oops" is dropped, and the header still
    // counts -4 as 0.
    CameraPathX.Smooth({}, 1920.0, 25.0);
    AddSection({{"5000", "2"}, {"-4", "X"}, {"oops", "1"}});
    window->ApplySettings();
    ASSERT_EQ(project.FlowH.ManualPath.size(), 1u);
    const std::vector<PathPoint> points(project.FlowH.ManualPath[0].Points.begin(),
                                        project.FlowH.ManualPath[0].Points.end());
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].FrameNr, -4);
    EXPECT_EQ(points[0].Value, 0.0);  // no camera path yet
    EXPECT_EQ(points[1].FrameNr, 5000);
    EXPECT_EQ(points[1].Value, 2.0);
    EXPECT_EQ(Rows(ManualTree()), (QStringList{"[0:5000]|Section", "  -4|0", "  5000|2"}));
}

// A section whose first frame is negative (a project file can hold one)
// keeps its place by its first frame and is not lost.
TEST_F(ManualPath, SectionsWithANegativeFirstFrameAreKept)
{
    // The expected order: the two sections starting at -20 come first in their given order, then
    // the empty one, then the one at 30. Headers show negative first frames as 0.
    window->Sections = {Section({{30, 1.0}}), Section({{-20, 2.0}, {5, 2.0}}), Section({}), Section({{-20, 3.0}})};
    window->FillManualList();
    EXPECT_EQ(Rows(ManualTree()), (QStringList{"[0:5]|Section", "  -20|2", "  5|2", "[0:0]|Section", "  -20|3",
                                               "-|Section", "[30:30]|Section", "  30|1"}));
}

}  // namespace
