/*
 * Runs the quick-access directory dialog. FillTree loads rows from Config->DirList or the
 * defaults, and the context-menu slots edit rows through the shared ContextItem pointer. accept
 * drops empty rows and writes the row texts back to DirList unresolved. It then rebuilds the
 * global QuickAccessUrls with each placeholder resolved by ResolveEntry against the project's
 * files. Every routine that deletes rows also resets ContextItem, so a later Choose or Remove does
 * not act on a deleted row.
 */
#include "app/DirSettings.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>

#include "app/FileDialogs.h"
#include "forms/DirSettingsForm.h"
#include "graph/MenuAction.h"
#include "project/Configuration.h"
#include "project/ProjectLocations.h"
#include "project/ProjectSettings.h"

namespace {

// Placeholders are stored verbatim in DirList and replaced only when the sidebar URLs are built.
const QString kProjectFilesDir = QStringLiteral("#ProjectFilesDir");
const QString kSrcVideoFileDir = QStringLiteral("#SrcVideoFileDir");
const QString kExportVideoFileDir = QStringLiteral("#ExportVideoFileDir");
// The row text of an Add whose chooser was cancelled.
const QString kCancelledMark = QStringLiteral("#########");
// A separator drawn as an ordinary menu entry whose slot does nothing.
const QString kLine = QStringLiteral("------------");

// Parentless chooser that returns an empty string on Cancel.
QString ChooseDirectory(const QString& title, const QString& start)
{
    return QFileDialog::getExistingDirectory(nullptr, title, start, QFileDialog::ShowDirsOnly);
}

}  // namespace

DirSettings::DirSettings(QWidget* parent, ProjectSettings* project, Configuration* config)
    : QDialog(parent), form(new Ui_DirSettings), Project(project), Config(config)
{
    form->setupUi(this);
}

DirSettings::~DirSettings() { delete form; }

void DirSettings::FillTree()
{
    ClearTree();
    if (Config->DirList.isEmpty()) {
        // The defaults are the home folder's Kavoret directory plus one row per placeholder, all
        // editable.
        AddDirRow(QStringLiteral("%1/Kavoret").arg(QDir::homePath()));
        AddDirRow(kProjectFilesDir);
        AddDirRow(kSrcVideoFileDir);
        AddDirRow(kExportVideoFileDir);
        return;
    }
    // Rows from a stored list get no Qt::ItemIsEditable, unlike AddDirRow's, so their text changes
    // only through Choose.
    for (const QString& entry : Config->DirList) {
        auto* item = new QTreeWidgetItem(form->treeWidget);
        item->setText(0, entry);
    }
}

void DirSettings::AddDirRow(const QString& text)
{
    auto* item = new QTreeWidgetItem(form->treeWidget);
    item->setText(0, text);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
}

void DirSettings::ClearTree()
{
    ContextItem = nullptr;
    form->treeWidget->clear();
}

void DirSettings::RemoveEmptyRows()
{
    ContextItem = nullptr;
    QTreeWidget* tree = form->treeWidget;
    // Runs backwards so that taking a row does not shift the indices still to be visited.
    for (int i = tree->topLevelItemCount() - 1; i >= 0; --i) {
        QString text = tree->topLevelItem(i)->text(0);
        // Only this copy is stripped. "  #########  " becomes "" and its row goes, while "/a b"
        // gives "/ab" and its row stays as "/a b".
        text.remove(kCancelledMark).remove(' ');
        if (text.isEmpty())
            delete tree->takeTopLevelItem(i);
    }
}

QString DirSettings::ResolveEntry(const QString& entry, const QString& projectFile, const QString& sourceFile,
                                  const QString& exportFile)
{
    QString text = entry;
    // Only the first placeholder kind found, in this order, is resolved, but every occurrence of
    // that kind is replaced.
    if (text.contains(kProjectFilesDir)) {
        const QString projectDir = DirectoryOfPath(projectFile);
        const int slash = projectDir.lastIndexOf('/');
        // The text before the last '/' of DirectoryOfPath's result replaces the placeholder. A
        // result of "/v/Proj" gives "/v"; a result with no '/' gives an empty replacement.
        text.replace(kProjectFilesDir, slash < 0 ? QString() : projectDir.left(slash));
    } else if (text.contains(kSrcVideoFileDir)) {
        text.replace(kSrcVideoFileDir, DirectoryOfPath(sourceFile));
    } else if (text.contains(kExportVideoFileDir)) {
        text.replace(kExportVideoFileDir, DirectoryOfPath(exportFile));
    }
    return text;
}

void DirSettings::on_treeWidget_customContextMenuRequested(const QPoint& pos)
{
    QTreeWidget* tree = form->treeWidget;
    // itemAt is null over empty space, and then only the whole-list actions are offered.
    ContextItem = tree->itemAt(pos);
    QMenu menu;
    const MenuActions entries{this, &menu};
    entries.AddMenuAction(tr("Add Directory"), SLOT(Add()));
    if (ContextItem) {
        entries.AddMenuAction(tr("Choose Directory"), SLOT(Choose()));
        entries.AddMenuAction(kLine, SLOT(DoNothing()));
        entries.AddMenuAction(tr("Remove Directory"), SLOT(Remove()));
    }
    entries.AddMenuAction(kLine, SLOT(DoNothing()));
    entries.AddMenuAction(tr("Remove Invalid Directories"), SLOT(ClearNonExisisting()));
    entries.AddMenuAction(kLine, SLOT(DoNothing()));
    entries.AddMenuAction(tr("Remove all Directories"), SLOT(ClearAll()));
    entries.AddMenuAction(kLine, SLOT(DoNothing()));
    // Item views report the position in their viewport's coordinates.
    menu.exec(tree->viewport()->mapToGlobal(pos));
}

void DirSettings::Add()
{
    const QString chosen = ChooseDirectory(tr("New quick access directory"), QString());
    // A cancelled chooser still adds a row, holding the mark, which RemoveEmptyRows drops at
    // accept or through ClearEmpty.
    AddDirRow(chosen.isEmpty() ? kCancelledMark : chosen);
}

void DirSettings::Choose()
{
    QTreeWidgetItem* item = ContextItem;
    if (!item)
        return;
    const QString chosen = ChooseDirectory(tr("Choose quick access directory"), item->text(0));
    // The row may have gone while the chooser ran; Cancel keeps the row's text.
    if (!chosen.isEmpty() && form->treeWidget->indexOfTopLevelItem(item) >= 0)
        item->setText(0, chosen);
}

void DirSettings::Remove()
{
    delete ContextItem;  // a deleted item leaves the tree
    ContextItem = nullptr;
}

void DirSettings::ClearAll() { ClearTree(); }

void DirSettings::ClearNonExisisting()
{
    ContextItem = nullptr;
    QTreeWidget* tree = form->treeWidget;
    // Row text is tested as it stands, so a placeholder row is checked as a path relative to the
    // working directory and normally goes.
    for (int i = tree->topLevelItemCount() - 1; i >= 0; --i)
        if (!QFileInfo::exists(tree->topLevelItem(i)->text(0)))
            delete tree->takeTopLevelItem(i);
}

void DirSettings::ClearEmpty() { RemoveEmptyRows(); }

void DirSettings::DoNothing() {}

void DirSettings::accept()
{
    // Empty rows go first, so neither DirList nor QuickAccessUrls gets blanks. Both lists are then
    // built in the same row order.
    RemoveEmptyRows();
    Config->DirList.clear();
    ContextItem = nullptr;
    QuickAccessUrls.clear();
    QTreeWidget* tree = form->treeWidget;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QString entry = tree->topLevelItem(i)->text(0);
        Config->DirList.append(entry);
        // QuickAccessUrls is the global sidebar list, read by every file dialog set up after this
        // point.
        QuickAccessUrls.append(QUrl::fromLocalFile(
            ResolveEntry(entry, Config->ProjectFile, Project->SourceFile, Project->ExportFile)));
    }
    // Writes the configuration, so the unresolved entries persist.
    Config->Write();
    hide();
}

void DirSettings::reject() { hide(); }
