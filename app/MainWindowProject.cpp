// Project commands (New, Open, Open Recent, Save, Save As), the save question,
// the recent-projects menu and the four file choosers of the settings tab.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/FileDialogs.h"
#include "app/MainWindow.h"
#include "app/SaveAsNames.h"
#include "files/FileTargets.h"
#include "files/NewFile.h"
#include "files/ReadFile.h"
#include "forms/MainWindowForm.h"
#include "log/Log.h"
#include "log/LogLine.h"
#include "project/ProjectFile.h"
#include "project/ProjectLocations.h"
#include "stabilizer/Stabilize.h"
#include "stabilizer/WorkerHolder.h"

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

// How a file to be copied stands.
enum class Source {
    Readable,    // a regular file (or a link to one) that opens for reading
    Absent,      // nothing there: nothing to bring
    NotBrought,  // a pipe, a folder, a device, anything else no copy reads
    Unreadable,  // a regular file that cannot be read: the copy fails
};

// How the file at `path` stands for a copy, opened as every reader opens a
// user's file; where it is there but is not Readable, one level-3 line names
// it and says why.
Source CopySource(const QString& path)
{
    ReadableFile file;
    if (file.Open(Encoded(path)))
        return Source::Readable;
    const ReadFailure& failure = file.Failure();
    if (failure.kind == ReadFailure::Unopened && failure.error == ENOENT)
        return Source::Absent;
    struct stat st {};
    const bool regular = ::stat(Encoded(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const std::string front = regular ? "Data file not copied (" : "Data file not brought (";
    TheLog.Add(3, QString::fromStdString(LogLine(front + failure.Cause() + "): ", path.toStdString())));
    return regular ? Source::Unreadable : Source::NotBrought;
}

// Copies the data file of `pair` and its ".cfg" partner from their old
// names beside their new ones, written in full but not yet moved into place
// (the caller commits them with the project file through CommitPairs).
// Nothing is copied when the data file is not there or already is the file
// at the new name, or when the user keeps a file that is there.  A data file
// or ".cfg" that is no regular file, or a data file the reader would refuse
// by its size, is not brought (nor the ".cfg" of that data file), with a
// level-3 line naming it and why.  False when a copy fails, with one
// level-3 line naming the file and the cause: the file that could not be
// read, else the new one.
bool BringDataFile(QWidget* parent, DataPair pair, const QString& from, const QString& to, const QString& title,
                   NewFile& data, NewFile& cfg)
{
    if (SameFile(Encoded(from), Encoded(to)))
        return true;
    const Source source = CopySource(from);
    if (source != Source::Readable)
        return source != Source::Unreadable;
    const QString fromCfg = from + QStringLiteral(".cfg"), toCfg = to + QStringLiteral(".cfg");
    // Refused before a byte is copied: the window would wait for all of them.
    const std::string fault = DataFileSizeFault(pair, Encoded(from), Encoded(fromCfg));
    if (!fault.empty()) {
        TheLog.Add(3, QString::fromStdString(LogLine("Data file not brought (" + fault + "): ", from.toStdString())));
        return true;
    }
    const Source cfgSource = CopySource(fromCfg);
    if (cfgSource == Source::Unreadable)
        return false;
    const QString existing = QFileInfo::exists(to) ? to : QFileInfo::exists(toCfg) ? toCfg : QString();
    if (!existing.isEmpty()) {
        const QString text = MainWindow::tr("A data file already exists here:\n%1\nReplace it?").arg(existing);
        if (QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
            QMessageBox::Yes)
            return true;
    }
    const bool withCfg = cfgSource == Source::Readable;
    NewFile* failed = nullptr;
    if (!data.Open(Encoded(to)) || !data.CopyFrom(Encoded(from)) || !data.Close())
        failed = &data;
    else if (withCfg && (!cfg.Open(Encoded(toCfg)) || !cfg.CopyFrom(Encoded(fromCfg)) || !cfg.Close()))
        failed = &cfg;
    if (!failed)
        return true;
    const QString name = failed == &data ? to : toCfg;
    TheLog.Add(3, QString::fromStdString(LogLine("Data file not copied (" + failed->Cause() + "): ", name.toStdString())));
    return false;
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
        // A project without a file of its own (its file was refused at
        // start-up) is saved where the user chooses; not while a job runs,
        // as Save As moves the project the job uses.
        if (Config.ProjectFile.isEmpty()) {
            if (JobActive) {
                TheLog.Add(3, tr("Could not save project file"));
                return false;
            }
            CollectProject();
            return SaveProjectAs();
        }
        // A save that fails (logged with its cause) stops what it was asked
        // for: the unsaved work stays in the window.  The configuration that
        // follows only remembers the project; its failure stops nothing.
        if (!SaveProjectTo(Config.ProjectFile))
            return false;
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
    HoldDefaultProject();
    Settings.WriteProjectFile(Config.ProjectFile);
    Config.Write();
    UpdateRecentMenu();
    ShowDefaultProject();
}

void MainWindow::HoldDefaultProject(bool quiet)
{
    DropAnalysis(true);
    QString none;
    if (quiet)
        Settings.ReadDefaults();
    else
        Settings.ReadProjectFile(none);
    RebaseOnProjectDir(ProjectDir, Settings.TrackingFile);
    RebaseOnProjectDir(ProjectDir, Settings.ExportFile);
    RebaseOnProjectDir(ProjectDir, Settings.StabilizationFile);
}

void MainWindow::ShowDefaultProject()
{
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
    // Without a file of its own the project has nothing to save first.
    if (!Config.ProjectFile.isEmpty() && !AskSaveProject(tr("Save as new Project")))
        return;
    SaveProjectAs();
}

bool MainWindow::SaveProjectAs()
{
    const QString title = tr("Save as Project");
    QString file = Config.ProjectFile, folder = ProjectDir;
    LocationFault fault;
    if (!ChooseProjectLocation(file, folder, title, &fault, false)) {
        TheLog.Add(3, FailureLine(tr("Could not create project file"), fault.file, fault.cause));
        return false;
    }
    // All or nothing: the analysis comes along, so that it reads back under
    // the new names, and the window moves only once the copies and the
    // project file have all landed; a failure leaves nothing new there.
    // Each file gets a name of its own there: two data files of one name
    // from two folders would otherwise be copied one over the other.
    ProjectSettings moved = Settings;
    NameApart(folder,
              {{&moved.TrackingFile, MovedName::Data},
               {&moved.StabilizationFile, MovedName::Data},
               {&moved.ExportFile, MovedName::Export}},
              {file, Settings.SourceFile});
    // The folder is made now and removed again on failure; one that cannot be
    // made is the cause worth telling.
    bool madeFolder = false;
    if (!QFileInfo(folder).isDir()) {
        if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0) {
            // Something other than a folder has its name: the file cannot be
            // made under it.
            const int error = errno == EEXIST ? ENOTDIR : errno;
            TheLog.Add(3, FailureLine(tr("Could not create project file"), file,
                                      QString::fromLocal8Bit(std::strerror(error))));
            return false;
        }
        madeFolder = true;
    }
    NewFile tracking, trackingCfg, stabilizing, stabilizingCfg, project;
    bool ok = BringDataFile(this, DataPair::Tracking, Settings.TrackingFile, moved.TrackingFile, title, tracking,
                            trackingCfg) &&
              BringDataFile(this, DataPair::Stabilizing, Settings.StabilizationFile, moved.StabilizationFile, title,
                            stabilizing, stabilizingCfg) &&
              moved.PrepareProjectFile(file, project);
    NewFile* failed = nullptr;
    if (ok && !CommitPairs({{DataPair::Tracking, &tracking, &trackingCfg},
                            {DataPair::Stabilizing, &stabilizing, &stabilizingCfg}},
                           &project, &failed)) {
        ok = false;
        const std::string line = failed == &project
                                     ? ProjectWriteFailureLine(file, failed->Cause()).toStdString()
                                     : LogLine("Data file not copied (" + failed->Cause() + "): ", failed->Target());
        TheLog.Add(3, QString::fromStdString(line));
    }
    if (!ok) {
        for (NewFile* f : {&tracking, &trackingCfg, &stabilizing, &stabilizingCfg, &project})
            f->Discard();
        if (madeFolder)
            QDir().rmdir(folder);
        return false;
    }
    TheLog.Add(1, QStringLiteral("Project file written!"));
    Config.ProjectFile = file;
    ProjectDir = folder;
    Settings.TrackingFile = moved.TrackingFile;
    Settings.ExportFile = moved.ExportFile;
    Settings.StabilizationFile = moved.StabilizationFile;
    LoadGraphs(false);
    FillSettingsTab();
    Config.Write();
    if (Stabilize* stabilizer = WorkerHolder.stabilizer)
        stabilizer->Paths = Settings.PathBuffers;
    ProcessUpdate(JobStop);
    UpdateRecentMenu();
    return true;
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
    TakeSource();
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
