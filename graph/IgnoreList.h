#pragma once
// One editable list of ignore sections on a tree: the rows are the working
// copy, SortList validates them into Sections and rewrites the tree.
#include <QObject>
#include <cstdint>
#include <functional>
#include <vector>

#include "project/FlowSettings.h"

class GraphWindow;
class QPoint;
class QTreeWidget;
class QTreeWidgetItem;

// Runs edited on every change of the tree's rows (added, removed or a cell
// changed, by menu, mouse or edit) for as long as receiver lives.
void WatchRows(QTreeWidget* tree, QObject* receiver, const std::function<void()>& edited);

class IgnoreList : public QObject {
    Q_OBJECT
public:
    IgnoreList(GraphWindow* window, QTreeWidget* tree);
    ~IgnoreList() override;

    void ShowContextMenu(const QPoint& pos);
    // Appends a row showing the section (not validated until SortList).
    void AddSectionRow(const IgnoreSection& section);
    // Shows the sections as the rows; the list counts as not edited.
    void Fill(const std::vector<IgnoreSection>& sections);

    GraphWindow* Window;
    QTreeWidget* Tree;
    QTreeWidgetItem* MenuRow = nullptr;
    int32_t FrameCount = 0;
    std::vector<IgnoreSection> Sections;
    // Rows added, removed or changed since the last Fill (SortList keeps it).
    bool Edited = false;

public slots:
    void SortList();
    void Add();
    void Remove();
    void Clear();
    void DoNothing();
};
