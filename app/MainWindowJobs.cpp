// Jobs on the worker thread, the stop request, the camera-path calculation and
// the application state shown in the title and the enabled controls.
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <opencv2/core.hpp>

#include "app/MainWindow.h"
#include "forms/MainWindowForm.h"
#include "log/Log.h"
#include "log/LogLine.h"
#include "player/PreviewPlayer.h"
#include "stabilizer/CameraPath.h"
#include "stabilizer/JobFiles.h"
#include "stabilizer/OpCVThread.h"
#include "stabilizer/SourceFit.h"
#include "stabilizer/Stabilize.h"
#include "stabilizer/WorkerHolder.h"
#include "video/VideoPipeline.h"

namespace {

bool IsIdle(int t) { return t == JobFailed || t == JobPartlyDone || t == JobDone || t == JobPathCalculated; }

// How long Abort waits for the job to answer; a job stuck in a source that
// does not answer ends the state change later with its result.
constexpr int kAbortWaitMs = 2000;

const char* StateText(int t)
{
    if (IsIdle(t))
        return "IDLE";
    return t == JobExport ? "EXPORTING" : "BUSY";
}

// The checks before job code starts, each refusal logged: the files it
// writes are distinct from its other files, the source, the open project and
// the configuration; an export has a name and a source it can read again,
// and replaces an existing Matroska file only when the user agrees.
bool MayStartJob(QWidget* window, int code, const PathBuffers& paths, const QString& projectFile)
{
    const QByteArray project = QFile::encodeName(projectFile);
    const QByteArray configuration = QFile::encodeName(Configuration::FilePath());
    std::string refusal = JobRefusal(code, paths, {{"project file", project.toStdString()},
                                                   {"configuration file", configuration.toStdString()}});
    const bool exports = code == JobExport || code == JobGenerateAll;
    if (refusal.empty() && exports)
        refusal = SecondReadRefusal(paths.SourcePath);
    if (!refusal.empty()) {
        TheLog.Add(3, QString::fromStdString(refusal));
        return false;
    }
    // The Matroska name is made by the program, not typed by the user: a
    // file under it is replaced only when the user says so.
    const std::string matroska = MatroskaName(paths.ExportPath);
    if (!exports || !QFileInfo::exists(QFile::decodeName(matroska.c_str())))
        return true;
    const QString name = QFile::decodeName(BaseName(matroska).c_str());
    const QString question = MainWindow::tr("%1 exists. Replace it?").arg(name);
    if (QMessageBox::question(window, MainWindow::tr("Export Video File"), question, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) == QMessageBox::Yes)
        return true;
    TheLog.Add(1, QString::fromStdString(LogLine("Export cancelled, kept ", BaseName(matroska))));
    return false;
}

}  // namespace

void MainWindow::StartJob(int code)
{
    CollectProject();
    if (code == JobExport) {
        const Stabilize* stabilizer = WorkerHolder.stabilizer;
        if (!stabilizer || !stabilizer->MotionPresent || !stabilizer->HoldsDataFor(Settings.PathBuffers.SourcePath)) {
            const QString& source = Settings.SourceFile;
            TheLog.Add(3, tr("Export refused: no analysed data for %1").arg(BaseName(source)));
            return;
        }
    }
    if (!MayStartJob(this, code, Settings.PathBuffers, Config.ProjectFile))
        return;
    ProcessUpdate(code);
    OpCVThread* worker = WorkerHolder.thread;
    if (!worker)
        return;
    worker->previous = worker->code;
    worker->code = code;
    worker->stopRequested = false;
    if (!worker->stabilizer)
        return;
    worker->TakeProject(Settings);  // the job reads only this copy
    // A job that has just reported its end may still be returning from its
    // thread, and start() does nothing while the thread runs.
    if (!JobActive)
        worker->wait();
    JobActive = true;
    worker->start(QThread::InheritPriority);
}

void MainWindow::on_pushButtonGenerateAll_clicked() { StartJob(JobGenerateAll); }

void MainWindow::on_pushButtonAnalyseTrack_clicked() { StartJob(JobAnalyse); }

void MainWindow::on_pushButtonReadTrack_clicked() { StartJob(JobReadData); }

void MainWindow::on_pushButtonExportVideo_clicked() { StartJob(JobExport); }

void MainWindow::on_pushButtonAbort_clicked()
{
    if (!WorkerHolder.stabilizer)
        return;
    RequestStop(kAbortWaitMs);
    if (WorkerHolder.thread)
        WorkerHolder.thread->code = WorkerHolder.thread->previous;
}

void MainWindow::on_pushButtonCalculateTrack_clicked()
{
    if (JobActive) {
        // The job smooths and reads the same camera paths.
        TheLog.Add(2, tr("Camera path not calculated: a job is running"));
        return;
    }
    CollectProject();  // data of another source are dropped here
    Stabilize* stabilizer = WorkerHolder.stabilizer;
    if (!stabilizer)
        return;
    stabilizer->Paths = Settings.PathBuffers;
    // Data that do not fit the source as it is now (another clip put under
    // its name since they were read) give no camera path.
    if (stabilizer->HoldsData() && !CheckDataFit(*stabilizer, MeasureSource(Settings.PathBuffers.SourcePath))) {
        ProcessUpdate(JobFailed);
        return;
    }
    // Without motion "No data to smooth!" is logged, and there is nothing to
    // show or export.
    ProcessUpdate(stabilizer->GenerateSmoothingPath() == 0 ? JobPathCalculated : JobFailed);
}

void MainWindow::DropAnalysis(bool always)
{
    if (JobActive)
        return;
    Stabilize* stabilizer = WorkerHolder.stabilizer;
    const bool foreign =
        stabilizer && stabilizer->HoldsData() && !stabilizer->HoldsDataFor(Settings.PathBuffers.SourcePath);
    if (!always && !foreign)
        return;
    if (stabilizer)
        stabilizer->DropData();
    ProcessUpdate(JobStop);
}

void MainWindow::MenuProjChangeable(bool en)
{
    Ui->actionnew_project->setEnabled(en);
    Ui->actionopen_project->setEnabled(en);
    Ui->actionsave_project_as->setEnabled(en);
    Ui->actionexit->setEnabled(en);
    for (QAction* recent : RecentMenu->actions())
        recent->setEnabled(en);
}

void MainWindow::ProcessUpdate(int t)
{
    if (sender() && sender() == WorkerHolder.thread) {
        // The job stores its result code after everything else it wrote: this
        // load makes all of it visible here (Qt's queued signal does too, but
        // in a way ThreadSanitizer cannot see).
        (void)WorkerHolder.thread->code.load(std::memory_order_acquire);
        JobActive = false;
        if (JobEdits) {
            // What the tabs handed over while the job ran.
            Settings = *JobEdits;
            JobEdits.reset();
            Settings.UpdatePathBuffers();
        }
    }
    if (t == JobFailed) {
        PausePreview();
        CameraPathX.Clear();
        CameraPathY.Clear();
        CameraPathAngle.Clear();
        CameraPathAngleDeg.Clear();
    }

    const bool idle = IsIdle(t);
    const bool done = t == JobDone || t == JobPathCalculated;
    Ui->pushButtonAbort->setEnabled(!idle);
    for (QWidget* w : std::initializer_list<QWidget*>{
             Ui->pushButtonGenerateAll, Ui->pushButtonAnalyseTrack, Ui->pushButtonReadTrack,
             Ui->pushButtonSourceVideo, Ui->pushButtonTrackingFile, Ui->pushButtonStabilizeFile,
             Ui->pushButtonExportVideoFile, Ui->lineEditSourceVideo, Ui->lineEditExportVideo,
             Ui->lineEditTrackingPathFile, Ui->lineEditStabilizeFile})
        w->setEnabled(idle);
    MenuProjChangeable(idle);
    Ui->pushButtonCalculateTrack->setEnabled(done);
    Ui->pushButtonExportVideo->setEnabled(done);

    EnableGraphRequests(idle);
    if (idle && !JobActive && Player)
        Player->FollowData();  // a job or the calculation may have brought other data
    SetPreviewState(t, idle);
    PlotUpdateGraphs();

    const QString& file = Config.ProjectFile;
    setWindowTitle(tr("%1 %2 @ Kavoret").arg(QString::fromLatin1(StateText(t)), BaseName(file)));
}

void MainWindow::on_pushButtonTest_clicked()
{
    VideoPipeline pipeline;
    const PathBuffers& paths = Settings.PathBuffers;
    int result = pipeline.OpenSource(paths.SourcePath);
    cv::Mat frame;
    while (result == 0)
        result = pipeline.ReadFrame(frame);
    pipeline.Finish();
    result = pipeline.StartExport(paths.SourcePath, paths.ExportPath);
    while (result == 0 && pipeline.ReadFrame(frame) == 0)
        result = pipeline.WriteFrame(frame);
    pipeline.Finish();
}
