/*
 * Edits one ignore-section list in a tree. Fill loads records into the rows and clears Edited. The
 * user changes rows through the context menu or by cell edits, and WatchRows marks Edited on each
 * change. SortList then reads the rows back into Sections, drops invalid rows and rewrites the
 * tree. FrameCount is set from outside and lets an End below 0 be resolved.
 */
#include "graph/IgnoreList.h"

#include <QAbstractItemModel>
#include <QMenu>
#include <QTreeWidget>

#include "graph/GraphWindow.h"
#include "graph/MenuAction.h"

IgnoreList::IgnoreList(GraphWindow* window, QTreeWidget* tree)
    : QObject(nullptr)
    , Window(window)
    , Tree(tree)
{
    // With the custom policy the tree emits customContextMenuRequested instead of showing its own
    // menu, and ShowContextMenu answers it.
    Tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Tree, &QTreeWidget::customContextMenuRequested, this, &IgnoreList::ShowContextMenu);
    // Every change of the rows, by menu, mouse or cell edit, marks the list.
    WatchRows(Tree, this, [this] { Edited = true; });
}

// dataChanged covers cell edits; rowsInserted and rowsRemoved cover whole rows, including the ones
// Fill, SortList and Clear rewrite.
void WatchRows(QTreeWidget* tree, QObject* receiver, const std::function<void()>& edited)
{
    QAbstractItemModel* model = tree->model();
    QObject::connect(model, &QAbstractItemModel::rowsInserted, receiver, edited);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, receiver, edited);
    QObject::connect(model, &QAbstractItemModel::dataChanged, receiver, edited);
}

IgnoreList::~IgnoreList() = default;

void IgnoreList::ShowContextMenu(const QPoint& pos)
{
    // This is null when the click missed every row; then no remove entry is offered.
    MenuRow = Tree->itemAt(pos);
    QMenu menu(Window);
    const MenuActions entries{this, &menu};
    entries.AddMenuAction(tr("Add Ignore section"), SLOT(Add()));
    entries.AddMenuAction(tr("------------"), SLOT(DoNothing()));
    if (MenuRow)
        entries.AddMenuAction(tr("Remove ignore section"), SLOT(Remove()));
    entries.AddMenuAction(tr("Clear all ignore sections"), SLOT(Clear()));
    Window->ExecMenu(menu, Tree->viewport()->mapToGlobal(pos));
}

void IgnoreList::AddSectionRow(const IgnoreSection& section)
{
    auto* row = new QTreeWidgetItem();
    row->setText(0, QString("%1").arg(section.Start, 6));
    row->setText(1, QString("%1").arg(section.End, 6));
    row->setText(2, QString("%1").arg(section.Offset, 4, 'g', 6));
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    Tree->addTopLevelItem(row);
}

void IgnoreList::Fill(const std::vector<IgnoreSection>& sections)
{
    Sections = sections;
    Clear();
    for (const IgnoreSection& section : Sections)
        AddSectionRow(section);
    // Edited is reset after the rows are added, since adding them fires the signals that mark the
    // list.
    Edited = false;
}

void IgnoreList::SortList()
{
    const bool edited = Edited;  // rewriting the rows is no edit
    // Without frames (before the first analysis) the rows are still read
    // back, so edits are not lost; an End below 0 then stays as the "to the
    // last frame" mark until a sort with frames turns it into the count.
    const bool framed = FrameCount >= 1;
    Sections.clear();
    while (QTreeWidgetItem* row = Tree->takeTopLevelItem(0)) {
        bool startOk = false;
        bool endOk = false;
        bool offsetOk = false;
        IgnoreSection section;
        section.Start = row->text(0).toInt(&startOk, 10);
        section.End = row->text(1).toInt(&endOk, 10);
        section.Offset = row->text(2).toDouble(&offsetOk);
        // With FrameCount 100, a row "5", "-1", "0.5" becomes {5, 100, 0.5} and a Start of -3
        // becomes 0. A row with a cell that does not parse, or with Start 20 and End 10, is
        // dropped.
        if (section.End < 0 && framed)
            section.End = FrameCount;
        if (section.Start < 0)
            section.Start = 0;
        const bool ordered = section.Start <= section.End || (!framed && section.End < 0);
        if (startOk && endOk && offsetOk && ordered)
            Sections.push_back(section);
        delete row;
    }
    // Clear and AddSectionRow fire rowsRemoved and rowsInserted, which set Edited through
    // WatchRows; the saved value is restored below.
    Clear();
    for (const IgnoreSection& section : Sections)
        AddSectionRow(section);
    Edited = edited;
}

void IgnoreList::Add()
{
    AddSectionRow(IgnoreSection{0, -1, 0.0});
}

void IgnoreList::Remove()
{
    // indexOfTopLevelItem gives -1 for a null MenuRow, so nothing is deleted then.
    const int index = Tree->indexOfTopLevelItem(MenuRow);
    if (index >= 0)
        delete Tree->takeTopLevelItem(index);
    MenuRow = nullptr;
}

void IgnoreList::Clear()
{
    while (QTreeWidgetItem* row = Tree->takeTopLevelItem(0))
        delete row;
    // MenuRow may point at a row just deleted, so it is reset.
    MenuRow = nullptr;
}

void IgnoreList::DoNothing() {}
