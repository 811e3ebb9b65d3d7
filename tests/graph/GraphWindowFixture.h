#pragma once
// A graph window standing alone: a project record, the engine's camera-path
// globals configured from it and smoothed over a short shaky motion, and
// helpers that act on the window as a user does.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QStringList>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "forms/GraphWindowForm.h"
#include "graph/GraphWindow.h"
#include "graph/IgnoreList.h"
#include "project/ProjectSettings.h"
#include "stabilizer/CameraPath.h"
#include "stabilizer/CameraPathSetup.h"
#include "tests/graph/ShakyMotion.h"
#include "tests/support/Environment.h"

struct GraphWindowFixture : ::testing::Test {
    QTemporaryDir home;
    std::optional<testsupport::ScopedEnvironment> homeVariable;
    ProjectSettings project;
    std::unique_ptr<GraphWindow> window;
    Ui_GraphWindow* ui = nullptr;
    QStringList offered;  // entries of the last context menu

    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        homeVariable.emplace(testsupport::Variables{{"HOME", home.path().toUtf8().constData()}});
        project.EnGlobalIgnoreList = false;
        project.FlowH.EnableIgnoreSections = true;
        project.FlowH.EnableManualPath = true;
        Smooth(200);
        Open(&CameraPathX, &project.FlowH);
    }

    void Open(CameraPath* path, FlowSettings* own)
    {
        window = std::make_unique<GraphWindow>(&project, path, "right <- Horizontal pixel movement -> left", own);
        ui = window->Ui;
        window->resize(1148, 885);
        window->show();
    }

    // Configures the four camera paths from the project and smooths the horizontal one.
    void Smooth(size_t frames)
    {
        ApplyPathSettings(project);
        CameraPathX.Smooth(ShakyMotion(frames), 1920.0, 25.0);
    }

    // Opens a tree's context menu over row (empty space when null) and
    // chooses the entry named choice (none when empty).
    void Menu(QTreeWidget* tree, QTreeWidgetItem* row, const QString& choice = QString())
    {
        QPoint pos(5, tree->viewport()->height() - 3);
        if (row) {
            tree->scrollToItem(row);
            pos = tree->visualItemRect(row).center();
        }
        offered.clear();
        window->ExecMenu = [&](QMenu& menu, const QPoint&) {
            QAction* chosen = nullptr;
            for (QAction* action : menu.actions()) {
                offered << action->text();
                if (action->text() == choice)
                    chosen = action;
            }
            if (chosen)
                chosen->trigger();
        };
        emit tree->customContextMenuRequested(pos);
    }

    // The shown texts of a tree: one line per row, children indented by two blanks.
    static QStringList Rows(const QTreeWidget* tree)
    {
        const int columns = tree->columnCount();
        QStringList rows;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = tree->topLevelItem(i);
            rows << Texts(row, columns);
            for (int j = 0; j < row->childCount(); ++j)
                rows << "  " + Texts(row->child(j), columns);
        }
        return rows;
    }
    static QString Texts(const QTreeWidgetItem* row, int columns)
    {
        QStringList cells;
        for (int c = 0; c < columns; ++c)
            cells << row->text(c).trimmed();
        return cells.join('|');
    }

    QTreeWidget* ManualTree() const { return ui->treeWidgetManualPathList; }

    // A section row with point rows (frame text, value text) as a user's
    // clicks and edits leave it, appended to the list.
    QTreeWidgetItem* AddSection(const std::vector<std::pair<QString, QString>>& points)
    {
        auto* section = new QTreeWidgetItem();
        for (const auto& p : points) {
            auto* row = new QTreeWidgetItem(QStringList{p.first, p.second});
            row->setFlags(row->flags() | Qt::ItemIsEditable);
            section->addChild(row);
        }
        window->UpdateSectionItem(section);
        ManualTree()->addTopLevelItem(section);
        return section;
    }
};

QT_BEGIN_NAMESPACE
// Readable failure messages for lists of texts.
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '{' << list.join(" / ").toStdString() << '}';
}
QT_END_NAMESPACE
