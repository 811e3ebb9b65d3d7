// What the main window asks of the windows it hosts: the three graph windows
// and the preview player.
#include "app/MainWindow.h"
#include "forms/GraphWindowForm.h"
#include "forms/MainWindowForm.h"
#include "forms/PreviewPlayerForm.h"
#include "player/PreviewPlayer.h"

void MainWindow::ApplyGraph(int tab, ProjectSettings& p) { Graph(tab).ApplySettings(p); }

void MainWindow::ApplyGraphs()
{
    GraphX.ApplySettings();
    GraphY.ApplySettings();
    GraphAngle.ApplySettings();
}

void MainWindow::LoadGraph(int tab, const ProjectSettings& p)
{
    Graph(tab).LoadSettings(p);
    Graph(tab).PlotUpdate();
}

void MainWindow::LoadGraphs(bool plot)
{
    for (GraphWindow* graph : {&GraphX, &GraphY, &GraphAngle}) {
        graph->LoadSettings();
        if (plot)
            graph->PlotUpdate();
    }
    if (!plot)
        return;
    // Once more: the windows that share FlowH's lists now all show them.
    for (GraphWindow* graph : {&GraphX, &GraphY, &GraphAngle})
        graph->LoadSettings();
}

void MainWindow::PlotUpdateGraphs()
{
    GraphX.PlotUpdate();
    GraphY.PlotUpdate();
    GraphAngle.PlotUpdate();
}

void MainWindow::EnableGraphRequests(bool idle)
{
    for (GraphWindow* graph : {&GraphX, &GraphY, &GraphAngle})
        for (QWidget* w : std::initializer_list<QWidget*>{graph->Ui->checkBoxEnIgnSectionsGlobal,
                                                          graph->Ui->checkBoxEnIgnSections,
                                                          graph->Ui->checkBoxEnManualCorrect, graph->Ui->pushButtonCalc})
            w->setEnabled(idle);
}

void MainWindow::StopPreview()
{
    if (Player)
        Player->capture.Stop();
}

void MainWindow::PausePreview()
{
    if (!Player)
        return;
    Player->capture.Pause();
    Player->ConnectNavigation();
}

void MainWindow::OpenPreview()
{
    if (Player)
        Player->Open();
}

void MainWindow::SetPreviewState(int t, bool idle)
{
    if (!Player)
        return;
    Player->state = t;
    if (!idle) {
        // A job reads the source and the camera paths on its own: a playing
        // preview goes back to frame 0, a paused one keeps its place.
        if (Player->capture.Playing())
            Player->capture.Stop();
    }
    Player->form->pushButtonReset->setEnabled(idle);
    Player->form->pushButtonPlayPause->setEnabled(idle);
    Player->View(Player->form->comboBoxView->currentIndex());
    Player->UpdatePlotFlags();
    // Without an analysis only the source is shown: its held frame is drawn
    // (when paused), or the page would stay blank until the user seeks.
    if (t == JobStop)
        Player->capture.Redraw();
}

void MainWindow::TakeSource()
{
    StopPreview();
    Ui->lineEditSourceVideo->setText(Settings.SourceFile);
    Settings.UpdatePathBuffers();
    DropAnalysis(false);  // before the player counts the frames
    OpenPreview();
}

void MainWindow::SourceFieldConfirmed()
{
    if (JobActive)
        return;
    Settings.SourceFile = Ui->lineEditSourceVideo->text();
    Settings.UpdatePathBuffers();
    // Leaving the field without a change, or after a tab switch has already
    // read it, leaves the preview as it is when it shows that source.
    if (Player && Player->openedSource == Settings.PathBuffers.SourcePath)
        return;
    TakeSource();
}
