#pragma once
// Every file or folder the user picks goes through Qt's own file dialog (never
// the desktop's native one), in detail view, with the quick-access folders as
// its sidebar.  GUI thread only.
#include <QList>
#include <QString>
#include <QUrl>

class QFileDialog;
class QWidget;
struct LocationFault;

// The sidebar of every file dialog; rebuilt by the quick-access dialog.
extern QList<QUrl> QuickAccessUrls;

// The common set-up: start folder, one name filter, title, detail view,
// non-native, the sidebar and the small logo.  The file mode is the caller's.
void SetupFileDialog(QFileDialog* dialog, const QString path, const QString title, const QString filter);

// Lets the user pick one file (an existing one or a new name), starting at
// path.  True when the dialog was accepted; path then holds the choice (or
// stays as it was when nothing was selected).
bool ChooseFile(QString& path, const QString title, const QString filter);

// The folder dialog of New and Save As: settles the project folder and its
// file "<folder>/<folder name>.kvprj" and, with `create`, creates them when
// missing.  When the chosen place already holds a project file (the open
// one's included), the user is asked whether to replace it; No cancels.  True
// with both strings set; false with both unchanged, and *fault (when given)
// naming the file that could not be made and why (left empty on a cancel).
bool ChooseProjectLocation(QString& projectFile, QString& projectDir, const QString title,
                           LocationFault* fault = nullptr, bool create = true);

// Asks whether the project file at path may be replaced; true on Yes.
bool AskReplaceProject(const QString& path, const QString& title);
