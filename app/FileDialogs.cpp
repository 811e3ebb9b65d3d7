/*
 * Holds the shared sidebar list and builds every file dialog through one setup routine. ChooseFile
 * lets the user pick one file. ChooseProjectLocation lets the user pick a folder, resolves the
 * project file in it and asks before replacing an existing one. It then either reports the
 * location or hands it to SettleProjectLocation to create it. QuickAccessUrls is read afresh at
 * each dialog setup.
 */
#include "app/FileDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QMessageBox>

#include "project/ProjectLocations.h"

QList<QUrl> QuickAccessUrls;

void SetupFileDialog(QFileDialog* dialog, const QString path, const QString title, const QString filter)
{
    const QString start = QDir(path).path();
    dialog->setNameFilter(filter);
    dialog->setWindowTitle(title);
    dialog->setViewMode(QFileDialog::Detail);
    dialog->setDirectory(start);
    // setOptions replaces the whole option set, so callers add their own options only after this
    // call.
    dialog->setOptions(QFileDialog::DontUseNativeDialog);
    dialog->setSidebarUrls(QuickAccessUrls);
    dialog->setWindowIcon(QIcon(QStringLiteral(":/l/Logos/logo-small.png")));
}

bool ChooseFile(QString& path, const QString title, const QString filter)
{
    QFileDialog dialog(nullptr, QString(), QString(), QString());
    SetupFileDialog(&dialog, path, title, filter);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList files = dialog.selectedFiles();
    // An empty selection leaves path unchanged while the result is still true.
    if (!files.isEmpty() && !files.first().isEmpty())
        path = files.first();
    return true;
}

bool AskReplaceProject(const QString& path, const QString& title)
{
    const QString text = QApplication::translate("MainWindow", "A project already exists here:\n%1\nReplace it?");
    // No is the default button, so pressing Enter keeps the existing file.
    return QMessageBox::question(QApplication::activeWindow(), title, text.arg(path),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

bool ChooseProjectLocation(QString& projectFile, QString& projectDir, const QString title, LocationFault* fault,
                           bool create)
{
    QFileDialog dialog(nullptr, QString(), QString(), QString());
    SetupFileDialog(&dialog, ProjectDialogStartFolder(projectDir), title, QString());
    // setOption adds to the set made by SetupFileDialog, so DontUseNativeDialog stays.
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList entries = dialog.selectedFiles();
    if (entries.isEmpty())
        return false;

    QString file, folder;
    // On failure both outputs stay unchanged.
    if (!ResolveProjectLocation(entries.first(), file, folder))
        return false;
    // An existing project file, the open project's own too, is kept unless
    // the user agrees to replace it.
    if (QFile::exists(file) && !AskReplaceProject(file, title))
        return false;
    // Without create, only the two strings are set: nothing is made on disk and fault is not
    // touched.
    if (!create) {
        projectFile = file;
        projectDir = folder;
        return true;
    }
    // The raw selection, not the resolved file, goes to SettleProjectLocation, and its result is
    // returned as is.
    return SettleProjectLocation(entries.first(), projectFile, projectDir, fault);
}
