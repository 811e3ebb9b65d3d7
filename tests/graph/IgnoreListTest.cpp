// Ignore-section lists: the context menu, SortList's validation of the rows,
// and what is kept before the first analysis.
#include <gtest/gtest.h>

#include "tests/graph/GraphWindowFixture.h"

namespace {

struct IgnoreLists : GraphWindowFixture {
    IgnoreList* list = nullptr;
    QTreeWidget* tree = nullptr;

    void SetUp() override
    {
        GraphWindowFixture::SetUp();
        list = window->LocalList;
        tree = ui->treeWidgetIgnore;
    }
    void Row(const QString& start, const QString& end, const QString& offset = "0")
    {
        auto* row = new QTreeWidgetItem(QStringList{start, end, offset});
        row->setFlags(row->flags() | Qt::ItemIsEditable);
        tree->addTopLevelItem(row);
    }
    QStringList Sorted(int frames)
    {
        list->FrameCount = frames;
        list->SortList();
        QStringList sections;
        for (const IgnoreSection& s : list->Sections)
            sections << QString("%1 %2 %3").arg(s.Start).arg(s.End).arg(s.Offset);
        EXPECT_EQ(Rows(tree), QStringList(sections).replaceInStrings(" ", "|"));  // the tree shows the kept sections
        return sections;
    }
};

TEST_F(IgnoreLists, RowFormatIsRightAlignedText)
{
    list->AddSectionRow({12, 3400, 1.5});
    const QTreeWidgetItem* row = tree->topLevelItem(0);
    EXPECT_EQ(row->text(0), QString("    12"));
    EXPECT_EQ(row->text(1), QString("  3400"));
    EXPECT_EQ(row->text(2), QString(" 1.5"));
    EXPECT_TRUE(row->flags() & Qt::ItemIsEditable);
}

TEST_F(IgnoreLists, SortListValidatesEveryRowInOrder)
{
    Row("50", "20");     // start after end: dropped
    Row("-5", "10");     // start raised to 0
    Row("10", "10");     // one frame: kept
    Row("7", "end");     // unreadable end: dropped
    Row("30", "-1");     // -1 stands for the frame count
    Row("100", "900");   // beyond the frames: unchanged
    Row("1", "5", "x");  // unreadable offset: dropped
    Row("10", "10");     // duplicates stay, in order
    Row(" 2", "6", "0.5");
    EXPECT_EQ(Sorted(500), (QStringList{"0 10 0", "10 10 0", "30 500 0", "100 900 0", "10 10 0", "2 6 0.5"}));
}

TEST_F(IgnoreLists, AddedSectionCoversAllFramesAfterSorting)
{
    Menu(tree, nullptr, "Add Ignore section");
    EXPECT_EQ(Rows(tree), QStringList{"0|-1|0"});
    EXPECT_EQ(Sorted(500), QStringList{"0 500 0"});
}

TEST_F(IgnoreLists, MenuOffersRemoveOnlyOverARowAndRemovesThatRow)
{
    Row("1", "2");
    Row("3", "4");
    Row("5", "6");
    Menu(tree, nullptr);
    EXPECT_EQ(offered, (QStringList{"Add Ignore section", "------------", "Clear all ignore sections"}));
    Menu(tree, tree->topLevelItem(1), "Remove ignore section");
    EXPECT_EQ(offered,
              (QStringList{"Add Ignore section", "------------", "Remove ignore section", "Clear all ignore sections"}));
    EXPECT_EQ(Rows(tree), (QStringList{"1|2|0", "5|6|0"}));
}

TEST_F(IgnoreLists, ClearEmptiesTheTreeButNotTheSections)
{
    list->Sections = {{1, 2, 0.0}};
    Row("1", "2");
    Menu(tree, nullptr, "Clear all ignore sections");
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_EQ(list->Sections.size(), 1u);
}

TEST_F(IgnoreLists, GlobalListReadsItsHiddenOffsetToo)
{
    window->GlobalList->AddSectionRow({4, 8, 2.5});
    window->ApplySettings();
    ASSERT_EQ(project.IgnoreSections.size(), 1u);
    EXPECT_EQ(project.IgnoreSections[0].End, 8);
    EXPECT_EQ(project.IgnoreSections[0].Offset, 2.5);
}

// Before the first analysis there are no frames; rows typed then are kept,
// with an End of -1 still meaning "to the last frame" for a later sort.
TEST_F(IgnoreLists, WithoutFramesTheRowsAreKept)
{
    Row("-5", "10");
    Row("20", "-1");
    Row("50", "20");  // start after end: dropped as always
    Row("x", "3");    // unreadable: dropped as always
    EXPECT_EQ(Sorted(0), (QStringList{"0 10 0", "20 -1 0"}));
    EXPECT_EQ(Sorted(300), (QStringList{"0 10 0", "20 300 0"}));
}

TEST_F(IgnoreLists, ApplySettingsWithoutFramesKeepsTheEdits)
{
    CameraPathX.Smooth({}, 1920.0, 25.0);
    Menu(tree, nullptr, "Add Ignore section");
    Menu(ui->treeWidgetGlobalIgnore, nullptr, "Add Ignore section");
    window->ApplySettings();
    ASSERT_EQ(project.FlowH.IgnoreSections.size(), 1u);
    EXPECT_EQ(project.FlowH.IgnoreSections[0].End, -1);
    EXPECT_EQ(project.IgnoreSections.size(), 1u);
}

}  // namespace
