// Jobs on the worker thread, the stop request, the camera-path calculation and
// the application state shown in the title and the enabled controls.
#include <QMenu>
#include <opencv2/core.hpp>

#include "app/MainWindow.h"
#include "forms/MainWindowForm.h"
#include "log/Log.h"
#include "stabilizer/CameraPath.h"
#include "stabilizer/OpCVThread.h"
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

}  // namespace

void MainWindow::StartJob(int code)
{
    CollectProject();
    if (code == JobExport) {
        const Stabilize* stabilizer = WorkerHolder.stabilizer;
        if (!stabilizer || !stabilizer->MotionPresent || !stabilizer->HoldsDataFor(Settings.PathBuffers.SourcePath)) {
            const QString& source = Settings.SourceFile;
            TheLog.Add(3, tr("Export refused: no analysed data for %1").arg(source.mid(source.lastIndexOf('/') + 1)));
            return;
        }
    }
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
    JobActive = true;
    worker->start(QThread::InheritPriority);
}

void MainWindow::on_pushButtonGenerateAll_clicked() { StartJob(JobGenerateAll); }

void MainWindow::on_pushButtonAnalyseTrack_clicked() { StartJob(JobAnalyse); }

void MainWindow::on_pushButtonReadTrack_clicked() { StartJob(JobReadData); }

void MainWindow::on_pushButtonExportVideo_clicked() { StartJob(JobExport); }

void MainWindow::on_pushButtonAbort_clicked()
{
    Stabilize* stabilizer = WorkerHolder.stabilizer;
    if (!stabilizer)
        return;
    if (WorkerHolder.thread)
        WorkerHolder.thread->stopRequested = true;  // Generate All stops between its steps on it
    StopJob(stabilizer, kAbortWaitMs);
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
        JobActive = false;
        if (EditorsPending) {
            EditorsPending = false;
            ApplyGraphs();
            StoreSettingsTab(Settings);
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
    SetPreviewState(t, idle);
    PlotUpdateGraphs();

    const QString& file = Config.ProjectFile;
    setWindowTitle(tr("%1 %2 @ Kavoret").arg(QString::fromLatin1(StateText(t)), file.mid(file.lastIndexOf('/') + 1)));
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
