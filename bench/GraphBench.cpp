// Graph window speed: FlowPlot::Update with its replot of one channel (every
// curve and the margin shadow), painted at the plot's size in a graph window,
// at 10k, 100k and 1M frames, beside a bare Qwt plot drawing the same curves
// from the same arrays; and SortManList and SortList over 1,000 rows, beside
// filling the same tree with those rows.
// Each plot figure runs in a child process so its peak memory is its own.
#include <QApplication>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>

#include "bench/ChildProcess.h"
#include "forms/GraphWindowForm.h"
#include "graph/FlowPlot.h"
#include "graph/GraphWindow.h"
#include "graph/IgnoreList.h"
#include "graph/SimplePlot.h"
#include "project/ProjectSettings.h"
#include "stabilizer/CameraPath.h"
#include "stabilizer/CameraPathSetup.h"

namespace {

using bench::Clock;

std::vector<double> Shake(size_t n)
{
    std::vector<double> motion(n);
    uint32_t state = 7;
    for (size_t k = 0; k < n; ++k) {
        state = state * 1664525u + 1013904223u;
        const double noise = static_cast<double>(state >> 8) / static_cast<double>(1u << 24) - 0.5;
        motion[k] = 0.2 + 6.0 * noise + 3.0 * std::sin(0.02 * static_cast<double>(k));
    }
    return motion;
}

void Smooth(ProjectSettings& project, size_t frames)
{
    project.ExportParameters.CropFactor = 1.1;
    project.FlowH.AvgPathOrder = 5;
    project.FlowH.EnableIgnoreSections = true;
    project.FlowH.EnableManualPath = true;
    ApplyPathSettings(project);
    CameraPathX.Smooth(Shake(frames), 1920.0, 25.0);
}

constexpr int kRuns = 5;         // list sorts: mean of this many
constexpr int kPlotRuns = 15;    // plot redraws: median of this many

// Milliseconds of the median of kPlotRuns redraws; between two of them the
// events a running application would handle (the deferred deletions of
// the legend's old entries and the canvas' pending update) are handled
// outside the timing.
template <typename Redraw>
double MedianMs(Redraw redraw)
{
    std::vector<double> ms;
    for (int i = 0; i < kPlotRuns; ++i) {
        const Clock::time_point start = Clock::now();
        redraw();
        ms.push_back(bench::Seconds(start) * 1000.0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    std::nth_element(ms.begin(), ms.begin() + kPlotRuns / 2, ms.end());
    return ms[kPlotRuns / 2];
}

// Child: one FlowPlot::Update (rebuild, rescale, replot) with every curve,
// and the painting of the widget that the replot asks for, at the size of
// the plot in a graph window.
int PlotChild(size_t frames)
{
    ProjectSettings project;
    Smooth(project, frames);
    FlowPlot plot(&project, &CameraPathX, "pixels");
    plot.ShowCorrection = plot.ShowMargin = true;
    plot.PlotWidget->resize(1100, 600);
    if (!plot.Update())  // shows the widget
        return 1;        // no valid camera path: there would be nothing to draw
    QApplication::processEvents();
    bool drawn = true;
    const double ms = MedianMs([&] {
        drawn = plot.Update() && drawn;
        plot.PlotWidget->grab();  // paints the canvas that the replot invalidated
    });
    if (!drawn)
        return 1;
    std::printf("%.2f\n", ms);
    return 0;
}

// Child: the same curves drawn by a bare Qwt plot straight from the arrays.
int PeerChild(size_t frames)
{
    ProjectSettings project;
    Smooth(project, frames);
    const CameraPath& c = CameraPathX;
    std::vector<double> x(frames);
    for (size_t i = 0; i < frames; ++i)
        x[i] = static_cast<double>(i);
    QwtPlot plot;
    plot.resize(1100, 600);
    for (const std::vector<double>* values :
         {&c.Motion, &c.UsedMotion, &c.Final.Correction, &c.CamPath, &c.ModifiedPath, &c.Stages[1].Output,
          &c.Final.Output, &c.Stages[1].Margin, &c.Final.Margin}) {
        auto* curve = new QwtPlotCurve();
        curve->setRawSamples(x.data(), values->data(), static_cast<int>(frames));
        curve->attach(&plot);
    }
    plot.show();
    plot.replot();
    QApplication::processEvents();
    std::printf("%.2f\n", MedianMs([&] {
                    plot.replot();
                    plot.grab();
                }));
    return 0;
}

// Rows of the manual path list: 100 sections of 10 points, frames out of
// order with a duplicate, every other value "X".
void FillManual(QTreeWidget* tree)
{
    for (int s = 0; s < 100; ++s) {
        auto* section = new QTreeWidgetItem(QStringList{"-", "Section"});
        for (int p = 0; p < 10; ++p) {
            const int frame = s * 900 + ((p * 7) % 10) * 80 + (p == 9 ? -80 * 3 : 0);
            section->addChild(new QTreeWidgetItem(
                QStringList{QString::number(frame), p % 2 ? QString("X") : QString::number(0.37 * frame)}));
        }
        tree->addTopLevelItem(section);
    }
}

void FillIgnore(QTreeWidget* tree)
{
    for (int r = 0; r < 1000; ++r)
        tree->addTopLevelItem(new QTreeWidgetItem(
            QStringList{QString::number(r * 90), r % 10 ? QString::number(r * 90 + 40) : QString("-1"), "0"}));
}

template <typename Fill, typename Work>
double MsPerRun(QTreeWidget* tree, Fill fill, Work work)
{
    double total = 0.0;
    for (int i = 0; i < kRuns; ++i) {
        tree->clear();
        fill(tree);
        const Clock::time_point start = Clock::now();
        work();
        total += bench::Seconds(start);
    }
    return total * 1000.0 / kRuns;
}

double ChildFigure(const char* self, const char* mode, size_t frames, long* peakKb)
{
    std::string out = std::string("/tmp/kavoret_graph_bench_") + mode + std::to_string(frames);
    const bench::Run run = bench::Measure({"/bin/sh", "-c", std::string("'") + self + "' " + mode + " " +
                                                                 std::to_string(frames) + " > " + out});
    *peakKb = run.peakKilobytes;
    double ms = -1.0;
    if (FILE* f = std::fopen(out.c_str(), "r")) {
        if (std::fscanf(f, "%lf", &ms) != 1)
            ms = -1.0;
        std::fclose(f);
    }
    std::remove(out.c_str());
    return ms;
}

void PrintRow(const std::string& what, double figure, double peer, const char* unit)
{
    std::printf("%-44s %10.2f %10.2f %7.2f  %s\n", what.c_str(), figure, peer, peer > 0 ? figure / peer : 0.0, unit);
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    if (argc == 3)
        return std::string(argv[1]) == "plot" ? PlotChild(std::stoul(argv[2])) : PeerChild(std::stoul(argv[2]));

    std::printf("%-44s %10s %10s %7s\n", "what", "figure", "peer", "ratio");
    for (size_t frames : {size_t(10000), size_t(100000), size_t(1000000)}) {
        long plotKb = 0;
        long peerKb = 0;
        const double plotMs = ChildFigure(argv[0], "plot", frames, &plotKb);
        const double peerMs = ChildFigure(argv[0], "peer", frames, &peerKb);
        if (plotMs < 0 || peerMs < 0) {
            std::fprintf(stderr, "a plot of %zu frames was not drawn (%s)\n", frames, plotMs < 0 ? "FlowPlot" : "Qwt");
            return 1;
        }
        const std::string size = std::to_string(frames / 1000) + "k frames";
        PrintRow("FlowPlot::Update + replot, " + size, plotMs, peerMs, "ms (peer: bare Qwt replot)");
        PrintRow("  peak memory, " + size, plotKb / 1024.0, peerKb / 1024.0, "MiB (whole process)");
    }

    ProjectSettings project;
    Smooth(project, 100000);
    GraphWindow window(&project, &CameraPathX, "pixels", &project.FlowH);
    QTreeWidget* manual = window.Ui->treeWidgetManualPathList;
    QTreeWidget* ignore = window.Ui->treeWidgetIgnore;
    window.LocalList->FrameCount = 100000;
    QTreeWidget peerTree;
    peerTree.setColumnCount(3);
    const double sortMan = MsPerRun(manual, FillManual, [&] { window.SortManList(); });
    const double fillMan = MsPerRun(&peerTree, [](QTreeWidget*) {}, [&] { FillManual(&peerTree); });
    PrintRow("SortManList, 1,000 point rows", sortMan, fillMan, "ms (peer: filling the rows)");
    const double sortList = MsPerRun(ignore, FillIgnore, [&] { window.LocalList->SortList(); });
    const double fillList = MsPerRun(&peerTree, [](QTreeWidget*) {}, [&] { FillIgnore(&peerTree); });
    PrintRow("SortList, 1,000 rows", sortList, fillList, "ms (peer: filling the rows)");
    return 0;
}
