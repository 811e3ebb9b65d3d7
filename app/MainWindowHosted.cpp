// What the main window asks of the windows it hosts: the three graph windows
// and the preview player.
#include "app/MainWindow.h"
#include "forms/GraphWindowForm.h"

void MainWindow::ApplyGraph(int tab) { Graph(tab).ApplySettings(); }

void MainWindow::ApplyGraphs()
{
    GraphX.ApplySettings();
    GraphY.ApplySettings();
    GraphAngle.ApplySettings();
}

void MainWindow::LoadGraph(int tab)
{
    Graph(tab).LoadSettings();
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

void MainWindow::StopPreview() {}

void MainWindow::PausePreview() {}

void MainWindow::OpenPreview() {}

void MainWindow::SetPreviewState(int) {}
