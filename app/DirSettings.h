#pragma once
// The quick-access directory dialog: the user's list of folders for the
// sidebar of every file dialog.  An entry is a folder path, or holds one of
// the placeholders "#ProjectFilesDir", "#SrcVideoFileDir" and
// "#ExportVideoFileDir", resolved against the open project at each accept.
// The entries are kept unresolved in the configuration's DirList.  GUI thread.
#include <QDialog>
#include <QString>

class Configuration;
class ProjectSettings;
class QPoint;
class QTreeWidgetItem;
class Ui_DirSettings;

class DirSettings : public QDialog {
    Q_OBJECT
public:
    DirSettings(QWidget* parent, ProjectSettings* project, Configuration* config);
    ~DirSettings() override;

    // One row per DirList entry, or the four editable default rows when the
    // list is empty.
    void FillTree();
    // Appends an editable row.
    void AddDirRow(const QString& text);
    void ClearTree();
    // Removes the rows left empty once every "#########" (the mark of a
    // cancelled Add) and then every blank is taken out of them.
    void RemoveEmptyRows();

    // The text of an entry with its placeholder resolved: the project folder's
    // parent for "#ProjectFilesDir", else the source video's folder for
    // "#SrcVideoFileDir", else the export video's folder for
    // "#ExportVideoFileDir"; at most one kind is resolved.
    static QString ResolveEntry(const QString& entry, const QString& projectFile, const QString& sourceFile,
                                const QString& exportFile);

public slots:
    void on_treeWidget_customContextMenuRequested(const QPoint& pos);
    void Add();
    void Choose();
    void Remove();
    void ClearAll();
    void ClearNonExisisting();
    void ClearEmpty();
    void DoNothing();
    // Stores the rows in DirList in the order shown, rebuilds QuickAccessUrls,
    // writes the configuration and hides the dialog.
    void accept() override;
    // Hides the dialog; the rows' changes are dropped at the next FillTree.
    void reject() override;

private:
    Ui_DirSettings* form;
    QTreeWidgetItem* ContextItem = nullptr;
    ProjectSettings* Project;
    Configuration* Config;
};
