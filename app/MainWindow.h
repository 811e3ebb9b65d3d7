#pragma once
// The one main window: the open project, its editors (the settings tab and the
// graph windows), the job buttons, the application state in the title, the
// project commands and the recent-projects menu.  GUI thread only.
#include <QMainWindow>
#include <QString>
#include <optional>

#include "app/InfoDialogs.h"
#include "graph/GraphWindow.h"
#include "project/Configuration.h"
#include "project/ProjectSettings.h"
#include "stabilizer/JobCode.h"

class DirSettings;
class PreviewPlayer;
class QCloseEvent;
class QMenu;
class Ui_MainWindow;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window and opens the first project: the one named by
    // projectPath when it is a project file, else by the auto-load rule.
    explicit MainWindow(const QString& projectPath);
    ~MainWindow() override;

    // Project to settings tab, settings tab to project (also creates the
    // worker on first use), and every editor of the current tab to the project.
    void FillSettingsTab();
    void ReadSettingsTab();
    void CollectProject();
    // The project's channel settings to the four camera paths.
    void ApplyPathSettings();

    // Makes and writes the default project at the configuration's ProjectFile.
    void NewProject();
    // Opens the project file at path; a missing file, one that is not a
    // project, or an old ".json" project whose ".kvprj" file the user keeps
    // changes nothing.
    void OpenProjectFile(const QString& path);
    // Sets the editors and starts the worker on job code.
    void StartJob(int code);

    // Read access for the owner and the tests.
    const QString& ProjectFolder() const { return ProjectDir; }
    const ::Configuration& UserConfiguration() const { return Config; }
    const ProjectSettings& Project() const { return Settings; }
    int CurrentTab() const { return LastTab; }
    Ui_MainWindow* Form() const { return Ui; }
    GraphWindow& Graph(int tab) { return tab == 1 ? GraphX : tab == 2 ? GraphY : GraphAngle; }
    QMenu* RecentProjectsMenu() const { return RecentMenu; }
    DirSettings* DirectoryDialog() const { return DirDialog; }
    PreviewPlayer* Preview() const { return Player; }
    // True from a job's start until the worker's own end signal arrives.
    bool JobRunning() const { return JobActive; }

public slots:
    void closeEvent(QCloseEvent* e) override;
    void on_actionnew_project_triggered();
    void on_actionopen_project_triggered();
    void on_actionsave_project_triggered();
    void on_actionsave_project_as_triggered();
    void on_actionexit_triggered();
    void on_actionFile_Settings_triggered();
    void on_actionDefault_Settings_triggered();
    void on_actionLook_Feel_triggered();
    void on_actionAbout_triggered();
    void on_actionAbout_Qt_triggered();
    void on_actionAbout_OpenCV_triggered();
    void on_actionAbout_Codecs_triggered();
    void on_actionHelp_triggered();
    void UpdateRecentMenu();
    void on_pushButtonTest_clicked();
    void on_pushButtonAbort_clicked();
    void on_pushButtonSourceVideo_clicked();
    void on_pushButtonExportVideoFile_clicked();
    void on_pushButtonTrackingFile_clicked();
    void on_pushButtonStabilizeFile_clicked();
    void on_pushButtonGenerateAll_clicked();
    void on_pushButtonAnalyseTrack_clicked();
    void on_pushButtonReadTrack_clicked();
    void on_pushButtonCalculateTrack_clicked();
    void on_pushButtonExportVideo_clicked();
    void MainTabChanged(int index);
    // The source field confirmed (Return or leaving it): a source other
    // than the preview's is taken as the file dialog's would be.
    void SourceFieldConfirmed();
    void MenuProjChangeable(bool en);
    void ProcessUpdate(int t);
    void OpenRecent();
    bool AskSaveProject(QString question);

private:
    // Copies the settings tab's editors into p (the file names and the
    // analysis and export parameters).
    void StoreSettingsTab(ProjectSettings& p) const;
    // Project p to the settings tab.
    void FillSettingsTab(const ProjectSettings& p);
    // Every tab's editors into p, a copy of the project that first takes what
    // the tabs handed over while a job runs (graph windows first); the project
    // itself stays as it is.
    void StoreEditors(ProjectSettings& p);
    // Writes the project with its editors collected to path.  While a job
    // runs, the project and the camera paths stay untouched: a copy is
    // written instead.
    bool SaveProjectTo(const QString& path);
    // Save As after its question: the project, its analysis data files with
    // it, in the folder the user chooses; true once all have landed there.
    bool SaveProjectAs();
    // Graph windows: store one tab's window (1 to 3) into p or all three
    // into the project; load one tab's window from p and redraw it; load all
    // three (redrawing each when plot is set) and then load them once more;
    // redraw all three.
    void ApplyGraph(int tab, ProjectSettings& p);
    void ApplyGraphs();
    void LoadGraph(int tab, const ProjectSettings& p);
    void LoadGraphs(bool plot = true);
    void PlotUpdateGraphs();
    // Preview: stop (source closed, frame 0); pause where it is; open the
    // project's source; follow the application state t (idle: no job runs).
    void StopPreview();
    void PausePreview();
    void OpenPreview();
    void SetPreviewState(int t, bool idle);
    // The project's SourceFile as the new source: into the field, the
    // analysis of another clip dropped, the preview opened on it.
    void TakeSource();
    // The graph windows' controls that change the camera paths' settings at
    // once (the enable switches and their calculate button) follow idle.
    void EnableGraphRequests(bool idle);
    // Start-up without its last project (last, from the configuration):
    // opens the start project under the home folder, or creates it when it
    // is not there.  One that cannot be opened stays as it is, and the
    // window holds the default project, without a file, in its folder.
    void OpenStartProject(const QString& last);
    // NewProject's two halves around the writing: the project takes every
    // default with its files in ProjectDir (the analysis dropped), and the
    // editors show it.  Quiet where no project was opened (one was refused):
    // no "Project file opened!" follows the refusal.
    void HoldDefaultProject(bool quiet = false);
    void ShowDefaultProject();
    // A log line "<text>: <path> (<cause>)", the path cut at its start to
    // fit; the text alone when there is no cause (a cancelled dialog).
    static QString FailureLine(const QString& text, const QString& path, const QString& cause);
    // Stops a running job and waits until the worker thread has returned.
    void StopWorker();
    // Motion, camera paths and corrections belong to the source they were
    // made from: drops them (the data files stay) and shows that nothing is
    // analysed, always when the project changes (always set), else when they
    // belong to a source other than the project's.  Not while a job runs.
    void DropAnalysis(bool always);

    QString ProjectDir;
    ::Configuration Config;
    ProjectSettings Settings;
    GraphWindow GraphX;
    GraphWindow GraphY;
    GraphWindow GraphAngle;
    int LastTab = 0;
    About AboutBox;
    AboutQt AboutQtBox;
    AboutOpenCV AboutOpenCVBox;
    AboutCodecs AboutCodecsBox;
    Help HelpBox;
    QMenu* RecentMenu = nullptr;
    PreviewPlayer* Player = nullptr;  // a Qt child of the window, deleted by the destructor
    DirSettings* DirDialog = nullptr;  // a Qt child of the window
    Ui_MainWindow* Ui = nullptr;
    bool JobActive = false;
    // While a job runs: the project as the tabs hand it over, which becomes
    // the project when the job has ended; the job's own stays as it started.
    std::optional<ProjectSettings> JobEdits;
};
