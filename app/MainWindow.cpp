#include "app/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QMenu>

#include "app/DirSettings.h"
#include "forms/MainWindowForm.h"
#include "log/Log.h"
#include "log/LogLine.h"
#include "player/PreviewPlayer.h"
#include "project/ProjectFile.h"
#include "stabilizer/CameraPath.h"
#include "stabilizer/CameraPathSetup.h"
#include "stabilizer/OpCVThread.h"
#include "stabilizer/Stabilize.h"
#include "stabilizer/WorkerHolder.h"

MainWindow::MainWindow(const QString& projectPath)
    : QMainWindow(nullptr),
      GraphX(&Settings, &CameraPathX, tr("right <- Horizontal pixel movement -> left"), &Settings.FlowH),
      GraphY(&Settings, &CameraPathY, tr("down <- Vertical pixel movement -> up"), &Settings.FlowV),
      GraphAngle(&Settings, &CameraPathAngleDeg, tr("Rotation in 360°"), &Settings.FlowAngle)
{
    AboutBox.setWindowTitle(tr("Kavoret License"));
    AboutQtBox.setWindowTitle(tr("Qt LGPL License"));
    AboutOpenCVBox.setWindowTitle(tr("OpenCV License"));
    HelpBox.setWindowTitle(tr("Help Quick Start Guide"));
    Ui = new Ui_MainWindow;
    Ui->setupUi(this);
    TheLog.SetupForm(Ui->groupBoxLog);
    Ui->spinBoxRescaleXAxis->setRange(50, 20000);
    Ui->spinBoxRescaleYAxis->setRange(50, 20000);
    connect(Ui->tabWidgetMain, &QTabWidget::tabBarClicked, this, &MainWindow::MainTabChanged);
    connect(Ui->lineEditSourceVideo, &QLineEdit::editingFinished, this, &MainWindow::SourceFieldConfirmed);
    for (GraphWindow* graph : {&GraphX, &GraphY, &GraphAngle})
        connect(graph, &GraphWindow::CalculateCameraPath, this, &MainWindow::on_pushButtonCalculateTrack_clicked);
    Ui->scrollAreaXAxis->setWidget(&GraphX);
    Ui->scrollAreaYAxis->setWidget(&GraphY);
    Ui->scrollAreaAngle->setWidget(&GraphAngle);

    RecentMenu = new QMenu(tr("Open Recent"));
    Player = new PreviewPlayer(this, &Settings);
    Ui->scrollAreaPlay->setWidget(Player);
    Config.Load();
    DirDialog = new DirSettings(this, &Settings, &Config);
    DirDialog->FillTree();
    DirDialog->accept();  // the file dialogs' sidebar
    ApplyPathSettings();

    // The first project: the command line's, else the last one, else a new
    // default project under the home folder.
    QString rejected;  // why the command line's project is not opened, if it is not
    if (!projectPath.isEmpty()) {
        rejected = ProjectReadFault(projectPath);
        if (rejected.isEmpty() && !IsProjectFile(projectPath))
            rejected = QStringLiteral("not a project file");
    }
    if (!projectPath.isEmpty() && rejected.isEmpty()) {
        OpenProjectFile(projectPath);
    } else {
        if (!rejected.isEmpty())
            TheLog.Add(3, FailureLine(tr("Could not open project file"), projectPath, rejected));
        if (Config.AutoLoadLastProject) {
            // The window has no project file until one is opened or made:
            // a file refused here, as one refused by Open, never becomes the
            // project's file, so it is never saved over.
            const QString last = Config.ProjectFile;
            Config.ProjectFile.clear();
            if (QFile::exists(last) && IsProjectFile(last)) {
                OpenProjectFile(last);
            } else {
                OpenStartProject(last);
            }
        }
    }

    UpdateRecentMenu();
    DirDialog->accept();  // the sidebar's placeholders now name the open project's folders
    Ui->menumain->insertMenu(Ui->actionsave_project, RecentMenu);
    Ui->menumain->insertSeparator(Ui->actionsave_project);
    Config.ApplyStyleSheet();
    ProcessUpdate(JobStop);
    LastTab = 0;
    MainTabChanged(Ui->tabWidgetMain->currentIndex());

    Ui->actionLook_Feel->setVisible(false);
    Ui->actionproject_settings->setVisible(false);
    Ui->actionDefault_Settings->setVisible(false);
    Ui->statusbar->setVisible(false);
    Ui->pushButtonTest->setVisible(false);
}

void MainWindow::OpenStartProject(const QString& last)
{
    const QString folder = QStringLiteral("%1/Kavoret/Start").arg(QDir::homePath());
    const QString start = QStringLiteral("%1/Start.kvprj").arg(folder);
    // Logged straight into the log: the worker's queue does not exist yet.
    if (!last.isEmpty() && last != start) {
        const QString name = BaseName(last);
        TheLog.Add(3, QFile::exists(last) ? tr("Not a project file: %1").arg(name)
                                          : tr("Last project missing: %1").arg(name));
    }
    // The start project may hold the user's work: open it, never write over it.
    if (QFile::exists(start)) {
        OpenProjectFile(start);
        if (!Config.ProjectFile.isEmpty())
            return;
        // Refused (damaged, unreadable): nothing of it is held, so that what
        // is saved from the window is a whole project with files of its own.
        ProjectDir = folder;
        HoldDefaultProject(true);
        ShowDefaultProject();
        return;
    }
    ProjectDir = folder;
    QDir().mkpath(ProjectDir);
    Config.ProjectFile = start;
    NewProject();
}

MainWindow::~MainWindow()
{
    // The field loses its focus while the window goes: nothing is opened then.
    disconnect(Ui->lineEditSourceVideo, nullptr, this, nullptr);
    Player->close();
    StopWorker();
    delete Ui;
    delete Player;
    delete RecentMenu;
    // The camera paths outlive the window; they must not keep pointing into
    // its project.
    ::ReleasePathSettings(Settings);
}

void MainWindow::StopWorker()
{
    OpCVThread* worker = WorkerHolder.thread;
    if (!WorkerHolder.stabilizer || !worker)
        return;
    // Generate All would otherwise go on with its next step and read the
    // camera paths after this window's project is gone.
    EndWorker(-1);
    worker->code = worker->previous;
}

void MainWindow::closeEvent(QCloseEvent* e)
{
    if (!AskSaveProject(tr("Exit"))) {
        e->ignore();
        return;
    }
    // The program ends with this window: no other window of it stays open
    // (nor keeps the event loop running), and the running job stops as on
    // Abort, so that nothing is written after the close.  The end of main
    // waits for the job.
    for (QWidget* other : QApplication::topLevelWidgets())
        if (other != this && other->isVisible() && !other->close())
            other->hide();
    RequestStop(0);
}

void MainWindow::on_actionexit_triggered() {}

void MainWindow::on_actionFile_Settings_triggered()
{
    DirDialog->FillTree();
    DirDialog->show();
}

void MainWindow::on_actionDefault_Settings_triggered() {}

void MainWindow::on_actionLook_Feel_triggered() {}

void MainWindow::on_actionAbout_triggered()
{
    Config.ApplyStyleSheet();
    AboutBox.show();
}

void MainWindow::on_actionAbout_Qt_triggered() { AboutQtBox.show(); }

void MainWindow::on_actionAbout_OpenCV_triggered() { AboutOpenCVBox.show(); }

void MainWindow::on_actionAbout_Codecs_triggered() { AboutCodecsBox.show(); }

void MainWindow::on_actionHelp_triggered() { HelpBox.show(); }
