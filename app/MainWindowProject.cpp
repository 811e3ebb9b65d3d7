// Project commands (New, Open, Open Recent, Save, Save As), the save question,
// the recent-projects menu and the four file choosers of the settings tab.
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/FileDialogs.h"
#include "app/MainWindow.h"
#include "forms/MainWindowForm.h"
#include "log/Log.h"
#include "log/LogLine.h"
#include "project/ProjectFile.h"
#include "project/ProjectLocations.h"
#include "stabilizer/Stabilize.h"
#include "stabilizer/WorkerHolder.h"
#include "video/OutputFiles.h"

namespace {

QString VideoFilter() { return MainWindow::tr("video files (*.avi *.mov *.mp4 *.webm *.av1)"); }

// The file name cut before its last '.', or all of it.
QString NameWithoutExtension(const QString& path)
{
    QString name = BaseName(path);
    const int dot = name.lastIndexOf('.');
    return dot < 0 ? name : name.left(dot);
}

std::string Encoded(const QString& path) { return QFile::encodeName(path).toStdString(); }

// A copy of a file, written beside its new name under a name of its own and
// then renamed over that name; a copy that is never moved into place goes.
class FileCopy {
public:
    FileCopy() = default;
    FileCopy(const FileCopy&) = delete;
    FileCopy& operator=(const FileCopy&) = delete;
    ~FileCopy()
    {
        if (!temp.empty())
            std::remove(temp.c_str());
    }
    // Copies from beside to, with from's permission bits; false with the
    // reason in cause.
    bool Write(const std::string& from, const std::string& to, std::string& cause)
    {
        target = ReplaceableTarget(to);
        if (target.empty()) {
            cause = "no regular file";
            return false;
        }
        struct stat st {};
        FILE* in = std::fopen(from.c_str(), "rb");
        if (!in || ::fstat(::fileno(in), &st) != 0)
            return Failed(in, nullptr, cause);
        FILE* out = CreateFileBeside(target, ".part", temp);
        if (!out)
            return Failed(in, nullptr, cause);
        char buffer[65536];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
            if (std::fwrite(buffer, 1, got, out) != got)
                return Failed(in, out, cause);
        if (std::ferror(in) || std::fflush(out) != 0 || ::fchmod(::fileno(out), st.st_mode & 07777) != 0)
            return Failed(in, out, cause);
        std::fclose(in);
        if (std::fclose(out) != 0)
            return Failed(nullptr, nullptr, cause);
        return true;
    }
    bool MoveIntoPlace(std::string& cause)
    {
        if (std::rename(temp.c_str(), target.c_str()) != 0) {
            cause = std::strerror(errno);
            return false;
        }
        temp.clear();
        return true;
    }

private:
    // Takes errno's text, closes what is open and removes the copy.
    bool Failed(FILE* in, FILE* out, std::string& cause)
    {
        cause = std::strerror(errno);
        if (in)
            std::fclose(in);
        if (out)
            std::fclose(out);
        if (!temp.empty())
            std::remove(temp.c_str());
        temp.clear();
        return false;
    }

    std::string temp, target;
};

// Brings an analysis data file and its ".cfg" partner from their old names to
// their new ones: both copies are written in full first, then renamed, the
// ".cfg" last, as it ties the data to the source.  Nothing happens when the
// data file is not there or already is the file at the new name, or when the
// user keeps a file that is there.  A failure leaves one level-3 line, the old
// files and any file at the new names as they were (bar a failed last rename).
void BringDataFile(QWidget* parent, const QString& from, const QString& to, const QString& title)
{
    if (!QFileInfo(from).isFile() || SameFile(Encoded(from), Encoded(to)))
        return;
    const QString fromCfg = from + QStringLiteral(".cfg"), toCfg = to + QStringLiteral(".cfg");
    const QString existing = QFileInfo::exists(to) ? to : QFileInfo::exists(toCfg) ? toCfg : QString();
    if (!existing.isEmpty()) {
        const QString text = MainWindow::tr("A data file already exists here:\n%1\nReplace it?").arg(existing);
        if (QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
            QMessageBox::Yes)
            return;
    }
    const bool withCfg = QFileInfo(fromCfg).isFile();
    FileCopy data, cfg;
    std::string cause;
    QString failed = to;
    bool ok = data.Write(Encoded(from), Encoded(to), cause);
    if (ok && withCfg && !(ok = cfg.Write(Encoded(fromCfg), Encoded(toCfg), cause)))
        failed = toCfg;
    ok = ok && data.MoveIntoPlace(cause);
    if (ok && withCfg && !(ok = cfg.MoveIntoPlace(cause)))
        failed = toCfg;
    if (!ok)
        TheLog.Add(3, QString::fromStdString(LogLine("Data file not copied (" + cause + "): ", failed.toStdString())));
}

}  // namespace

QString MainWindow::FailureLine(const QString& text, const QString& path, const QString& cause)
{
    if (cause.isEmpty())
        return text;
    const std::string back = " (" + cause.toStdString() + ")";
    return QString::fromStdString(LogLine(text.toStdString() + ": ", path.toStdString(), back));
}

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
    LocationFault fault;
    if (!ChooseProjectLocation(Config.ProjectFile, ProjectDir, tr("New Project"), &fault)) {
        TheLog.Add(3, FailureLine(tr("Could not create project file"), fault.file, fault.cause));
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
    const QString unreadable = ProjectReadFault(path);
    if (!unreadable.isEmpty()) {
        TheLog.Add(3, FailureLine(tr("Could not open project file"), path, unreadable));
        return;
    }
    // Anything else (a video typed into the dialog) would be read as a
    // project of defaults, and the next save would write over it.
    if (!IsProjectFile(path)) {
        TheLog.Add(3, tr("Not a project file: %1").arg(BaseName(path)));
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
    LocationFault fault;
    if (!ChooseProjectLocation(Config.ProjectFile, ProjectDir, tr("Save as Project"), &fault)) {
        TheLog.Add(3, FailureLine(tr("Could not create project file"), fault.file, fault.cause));
        return;
    }
    const QString oldTracking = Settings.TrackingFile, oldStabilization = Settings.StabilizationFile;
    RebaseOnProjectDir(ProjectDir, Settings.TrackingFile);
    RebaseOnProjectDir(ProjectDir, Settings.ExportFile);
    RebaseOnProjectDir(ProjectDir, Settings.StabilizationFile);
    // The analysis comes along, so that it reads back under the new names.
    BringDataFile(this, oldTracking, Settings.TrackingFile, tr("Save as Project"));
    BringDataFile(this, oldStabilization, Settings.StabilizationFile, tr("Save as Project"));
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
    Settings.ExportFile = QStringLiteral("%1/%2.%3").arg(ProjectDir, NameWithoutExtension(Settings.SourceFile), "webm");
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
