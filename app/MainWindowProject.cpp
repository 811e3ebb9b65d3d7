// Project commands (New, Open, Open Recent, Save, Save As), the save question,
// the recent-projects menu and the four file choosers of the settings tab.
#include <QFile>
#include <QMenu>
#include <QMessageBox>

#include "app/FileDialogs.h"
#include "app/MainWindow.h"
#include "forms/MainWindowForm.h"
#include "log/Log.h"
#include "project/ProjectFile.h"
#include "project/ProjectLocations.h"
#include "stabilizer/Stabilize.h"
#include "stabilizer/WorkerHolder.h"

namespace {

QString VideoFilter() { return MainWindow::tr("video files (*.avi *.mov *.mp4 *.webm *.av1)"); }

// The text after the last '/' cut before its last '.', or all of it.
QString BaseName(const QString& path)
{
    QString name = path.mid(path.lastIndexOf('/') + 1);
    const int dot = name.lastIndexOf('.');
    return dot < 0 ? name : name.left(dot);
}

}  // namespace

bool MainWindow::SaveProjectTo(const QString& path)
{
    if (!JobActive) {
        CollectProject();
        return Settings.WriteProjectFile(path);
    }
    // Collecting would configure the camera paths the running job smooths:
    // write every tab's editors through a copy and leave the project and the
    // paths alone until the job has ended.
    ProjectSettings copy = Settings;
    StoreEditors(copy);
    return copy.WriteProjectFile(path);
}

bool MainWindow::AskSaveProject(QString question)
{
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, question, tr("Save current project or cancel?"),
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer == QMessageBox::Yes) {
        SaveProjectTo(Config.ProjectFile);
        Config.Write();
        return true;
    }
    return answer == QMessageBox::No;
}

void MainWindow::on_actionnew_project_triggered()
{
    if (!AskSaveProject(tr("Create new Project")))
        return;
    if (!ChooseProjectLocation(Config.ProjectFile, ProjectDir, tr("New Project"))) {
        TheLog.Add(3, tr("Could not create project file"));
        return;
    }
    StopPreview();
    NewProject();
    Settings.UpdatePathBuffers();
    OpenPreview();
}

void MainWindow::NewProject()
{
    DropAnalysis(true);
    QString none;
    Settings.ReadProjectFile(none);
    RebaseOnProjectDir(ProjectDir, Settings.TrackingFile);
    RebaseOnProjectDir(ProjectDir, Settings.ExportFile);
    RebaseOnProjectDir(ProjectDir, Settings.StabilizationFile);
    Settings.WriteProjectFile(Config.ProjectFile);
    Config.Write();
    UpdateRecentMenu();
    LoadGraphs();
    FillSettingsTab();
}

void MainWindow::on_actionopen_project_triggered()
{
    if (!AskSaveProject(tr("Open Project")))
        return;
    QString path = Config.ProjectFile;
    if (!ChooseFile(path, tr("Open Project"), tr("Project Files (*.json *.kvprj)"))) {
        TheLog.Add(3, tr("Could not open project file"));
        return;
    }
    OpenProjectFile(path);
    UpdateRecentMenu();
}

void MainWindow::OpenProjectFile(const QString& path)
{
    // A name that is not there would otherwise become the open project's
    // path while the record still holds the previous project.
    if (!QFile::exists(path)) {
        TheLog.Add(3, tr("Project file not found: %1").arg(path));
        return;
    }
    // Anything else (a video typed into the dialog) would be read as a
    // project of defaults, and the next save would write over it.
    if (!IsProjectFile(path)) {
        TheLog.Add(3, tr("Not a project file: %1").arg(path.mid(path.lastIndexOf('/') + 1)));
        return;
    }
    const QString converted = ConvertedProjectPath(path);
    if (converted != path && QFile::exists(converted) && !AskReplaceProject(converted, tr("Open Project")))
        return;
    StopPreview();
    Config.ProjectFile = path;
    Settings.ReadProjectFile(Config.ProjectFile);
    const int slash = Config.ProjectFile.lastIndexOf('/');
    ProjectDir = slash < 0 ? Config.ProjectFile : Config.ProjectFile.left(slash);
    DropAnalysis(true);  // after the new name is known, so the title shows it
    ApplyPathSettings();
    LoadGraphs();
    FillSettingsTab();
    Settings.UpdatePathBuffers();
    Config.Write();
    OpenPreview();
}

void MainWindow::OpenRecent()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action || !AskSaveProject(tr("Open Project")))
        return;
    OpenProjectFile(action->text());
}

void MainWindow::on_actionsave_project_triggered()
{
    if (QFile::exists(Config.ProjectFile)) {
        SaveProjectTo(Config.ProjectFile);
        Config.Write();
        return;
    }
    TheLog.Add(3, tr("Could not save project file"));
    // Save As moves the project and empties the camera paths, which a running
    // job uses; it is offered again once the job has ended.
    if (!JobActive)
        on_actionsave_project_as_triggered();
}

void MainWindow::on_actionsave_project_as_triggered()
{
    CollectProject();
    if (!AskSaveProject(tr("Save as new Project")))
        return;
    if (!ChooseProjectLocation(Config.ProjectFile, ProjectDir, tr("Save as Project"))) {
        TheLog.Add(3, tr("Could not create project file"));
        return;
    }
    RebaseOnProjectDir(ProjectDir, Settings.TrackingFile);
    RebaseOnProjectDir(ProjectDir, Settings.ExportFile);
    RebaseOnProjectDir(ProjectDir, Settings.StabilizationFile);
    LoadGraphs(false);
    FillSettingsTab();
    Settings.WriteProjectFile(Config.ProjectFile);
    Config.Write();
    if (Stabilize* stabilizer = WorkerHolder.stabilizer)
        stabilizer->Paths = Settings.PathBuffers;
    ProcessUpdate(JobStop);
    UpdateRecentMenu();
}

void MainWindow::UpdateRecentMenu()
{
    for (const QString& entry : Config.RecentList) {
        bool known = false;
        for (const QAction* a : RecentMenu->actions())
            known = known || a->text() == entry;
        if (known)
            continue;
        auto* action = new QAction(entry, RecentMenu);
        connect(action, &QAction::triggered, this, &MainWindow::OpenRecent);
        RecentMenu->addAction(action);
    }
}

void MainWindow::on_pushButtonSourceVideo_clicked()
{
    if (!ChooseFile(Settings.SourceFile, tr("Source Video File"), VideoFilter()))
        return;
    StopPreview();
    Ui->lineEditSourceVideo->setText(Settings.SourceFile);
    Settings.UpdatePathBuffers();
    DropAnalysis(false);  // before the player counts the frames
    OpenPreview();
    Settings.ExportFile = QStringLiteral("%1/%2.%3").arg(ProjectDir, BaseName(Settings.SourceFile), "webm");
    Ui->lineEditExportVideo->setText(Settings.ExportFile);
}

void MainWindow::on_pushButtonExportVideoFile_clicked()
{
    if (ChooseFile(Settings.ExportFile, tr("Export Video File"), VideoFilter()))
        Ui->lineEditExportVideo->setText(Settings.ExportFile);
}

void MainWindow::on_pushButtonTrackingFile_clicked()
{
    if (ChooseFile(Settings.TrackingFile, tr("Tracking File"), tr("Tracking File (*.dat)")))
        Ui->lineEditTrackingPathFile->setText(Settings.TrackingFile);
}

void MainWindow::on_pushButtonStabilizeFile_clicked()
{
    if (ChooseFile(Settings.StabilizationFile, tr("Stabilize File"), tr("Stabilize File (*.dat)")))
        Ui->lineEditStabilizeFile->setText(Settings.StabilizationFile);
}
