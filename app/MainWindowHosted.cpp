// What the main window asks of the windows it hosts: the three graph windows
// and the preview player.
#include "app/MainWindow.h"

void MainWindow::ApplyGraph(int) {}

void MainWindow::ApplyGraphs() {}

void MainWindow::LoadGraph(int) {}

void MainWindow::LoadGraphs(bool) {}

void MainWindow::PlotUpdateGraphs() {}

void MainWindow::StopPreview() {}

void MainWindow::PausePreview() {}

void MainWindow::OpenPreview() {}

void MainWindow::SetPreviewState(int) {}
