// The settings tab's two-way copy, the collection of all editors and the
// switching of the main tabs.
#include "app/MainWindow.h"
#include "forms/MainWindowForm.h"
#include "stabilizer/CameraPathSetup.h"
#include "stabilizer/OpCVThread.h"
#include "stabilizer/Stabilize.h"
#include "stabilizer/WorkerHolder.h"

namespace {

enum Tab { SettingsTab = 0, HorizontalTab = 1, VerticalTab = 2, RotationTab = 3, PlayerTab = 4 };

bool IsGraphTab(int index) { return index >= HorizontalTab && index <= RotationTab; }

}  // namespace

void MainWindow::FillSettingsTab() { FillSettingsTab(Settings); }

void MainWindow::FillSettingsTab(const ProjectSettings& p)
{
    const ExportParameters& e = p.ExportParameters;
    Ui->lineEditSourceVideo->setText(p.SourceFile);
    Ui->lineEditExportVideo->setText(p.ExportFile);
    Ui->lineEditTrackingPathFile->setText(p.TrackingFile);
    Ui->lineEditStabilizeFile->setText(p.StabilizationFile);
    Ui->comboBoxWarpType->setCurrentIndex(1);
    Ui->comboBoxWarpType->setEnabled(false);
    Ui->spinBoxMaxTrackingPoints->setValue(p.AnalysisParameters.MaxTrackingPoints);
    Ui->checkBoxRescale->setChecked(e.EnRescale);
    Ui->spinBoxRescaleXAxis->setValue(e.ExpResH);
    Ui->spinBoxRescaleYAxis->setValue(e.ExpResV);
    Ui->doubleSpinBoxZoom->setValue(e.CropFactor * 100.0);
    Ui->checkBoxEnableZoom->setChecked(e.EnableCrop);
    Ui->spinBoxExpOffsetH->setValue(e.ExpOffH);
    Ui->spinBoxExpOffsetV->setValue(e.ExpOffV);
    Ui->doubleSpinBoxExpRot->setValue(e.ExpAngle);
}

void MainWindow::StoreSettingsTab(ProjectSettings& p) const
{
    ExportParameters& e = p.ExportParameters;
    p.SourceFile = Ui->lineEditSourceVideo->text();
    p.ExportFile = Ui->lineEditExportVideo->text();
    p.TrackingFile = Ui->lineEditTrackingPathFile->text();
    p.StabilizationFile = Ui->lineEditStabilizeFile->text();
    p.AnalysisParameters.MaxTrackingPoints = Ui->spinBoxMaxTrackingPoints->value();
    e.EnableCrop = Ui->checkBoxEnableZoom->isChecked();
    e.CropFactor = Ui->doubleSpinBoxZoom->value() / 100.0;
    e.EnRescale = Ui->checkBoxRescale->isChecked();
    e.ExpResH = Ui->spinBoxRescaleXAxis->value();
    e.ExpResV = Ui->spinBoxRescaleYAxis->value();
    e.ExpOffH = Ui->spinBoxExpOffsetH->value();
    e.ExpOffV = Ui->spinBoxExpOffsetV->value();
    e.ExpAngle = Ui->doubleSpinBoxExpRot->value();
}

void MainWindow::ReadSettingsTab()
{
    StoreSettingsTab(Settings);
    Settings.UpdatePathBuffers();

    if (!WorkerHolder.stabilizer) {
        CreateWorker();
    } else if (WorkerHolder.kind != 1) {
        delete WorkerHolder.stabilizer;
        WorkerHolder.stabilizer = nullptr;
        CreateWorker();
    }
    // The worker outlives a window; a window made later in the same run (the
    // tests make several) joins its end signal too.
    if (OpCVThread* worker = WorkerHolder.thread)
        connect(worker, &OpCVThread::SignalFinished, this, &MainWindow::ProcessUpdate, Qt::UniqueConnection);
    DropAnalysis(false);  // a source typed into the field
}

void MainWindow::CollectProject()
{
    const int tab = Ui->tabWidgetMain->currentIndex();
    if (tab == SettingsTab || tab == PlayerTab) {
        ApplyGraphs();
        ReadSettingsTab();
    } else if (IsGraphTab(tab)) {
        ReadSettingsTab();
        ApplyGraph(tab, Settings);
    }
    ApplyPathSettings();
}

void MainWindow::StoreEditors(ProjectSettings& p)
{
    if (JobEdits)
        p = *JobEdits;
    for (GraphWindow* graph : {&GraphX, &GraphY, &GraphAngle})
        graph->StoreSettings(p);
    StoreSettingsTab(p);
}

void MainWindow::MainTabChanged(int index)
{
    // While a job runs, the project it started with stays as it is: the tabs
    // hand their settings over through a copy, which becomes the project
    // once the job has ended.  So the tab entered shows what the user last
    // set, and no tab keeps an older copy to write back later.
    if (JobActive && !JobEdits)
        JobEdits.emplace(Settings);
    ProjectSettings& p = JobActive ? *JobEdits : Settings;
    if (LastTab == SettingsTab) {
        if (JobActive)
            StoreSettingsTab(p);
        else
            ReadSettingsTab();
    } else if (IsGraphTab(LastTab)) {
        ApplyGraph(LastTab, p);
        // The crop zoom is on both tabs: the Settings tab takes the value
        // the graph tab left, so that it holds no older one to store later.
        FillSettingsTab(p);
    }

    if (index == PlayerTab)
        return;
    if (index == SettingsTab) {
        FillSettingsTab(p);
    } else if (IsGraphTab(index)) {
        LoadGraph(index, p);
    }
    LastTab = index;
}

void MainWindow::ApplyPathSettings() { ::ApplyPathSettings(Settings); }
