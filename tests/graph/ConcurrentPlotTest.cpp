// A worker thread smooths a camera path again and again, at changing lengths,
// while the GUI thread plots it and edits the graph window's lists: every
// plot shows one complete run, and nothing is read while a run changes it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <thread>

#include "graph/GridAndPos.h"
#include "graph/SimplePlot.h"
#include "tests/graph/GraphWindowFixture.h"
#include "tests/support/Waits.h"

namespace {

struct Smoother {
    std::atomic<bool> running{true};
    std::atomic<int> runs{0};
    std::thread thread;

    explicit Smoother(CameraPath& path)
        : thread([this, &path] {
            const std::vector<double> shortMotion = ShakyMotion(300);
            const std::vector<double> longMotion = ShakyMotion(2000);
            while (running) {
                path.Smooth(runs % 2 ? longMotion : shortMotion, 1920.0, 25.0);
                ++runs;
            }
        })
    {
    }
    ~Smoother()
    {
        running = false;
        thread.join();
    }
};

// Every curve and the shadow have one entry per frame of the same run.
void ExpectOneRun(const FlowPlot& plot)
{
    const int n = plot.XValues.size();
    ASSERT_TRUE(n == 300 || n == 2000) << n;
    for (const PlotCurve* curve : plot.PlotWidget->Curves)
        ASSERT_EQ(curve->Samples.size(), n) << curve->Title.toStdString();
    ASSERT_EQ(plot.PlotWidget->Grid->ShadowValues.size(), n);
}

// Repeats step on this thread while the smoother runs, until the smoother
// has done at least `runs` runs and done() holds: the smoother goes on until
// then, so the two overlap however a loaded machine schedules the threads.
// The bound is only a safety net.
template <typename Step, typename Done>
void AlongsideSmoothing(CameraPath& path, int runs, Step step, Done done)
{
    Smoother smoother(path);
    QElapsedTimer safety;
    safety.start();
    while (smoother.runs < runs || !done()) {
        ASSERT_LT(safety.elapsed(), waits::kJobMs) << "the two threads never did their share together";
        step();
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST_F(GraphWindowFixture, PlotsWhileAnotherThreadSmooths)
{
    CameraPathX.Smooth(ShakyMotion(300), 1920.0, 25.0);
    window->Plot.ShowCorrection = true;
    window->Plot.ShowMargin = true;
    int drawn = 0;
    bool shortRun = false, longRun = false;  // plots of both lengths: the runs changed under the plots
    AlongsideSmoothing(
        CameraPathX, 60,
        [&] {
            ASSERT_TRUE(window->Plot.Update());  // a valid path is there all the time
            ++drawn;
            ExpectOneRun(window->Plot);
            (window->Plot.XValues.size() == 300 ? shortRun : longRun) = true;
        },
        [&] { return drawn >= 60 && shortRun && longRun; });
}

TEST_F(GraphWindowFixture, EditsTheListsWhileAnotherThreadSmooths)
{
    CameraPathX.Smooth(ShakyMotion(300), 1920.0, 25.0);
    AddSection({{"100", "X"}, {"250", "X"}});
    int edits = 0;
    AlongsideSmoothing(
        CameraPathX, 60,
        [&] {
            ManualTree()->topLevelItem(0)->child(0)->setText(1, "X");
            window->ApplySettings();  // reads the path's frame count while a run resizes it
            const QTreeWidgetItem* section = ManualTree()->topLevelItem(0);
            ASSERT_EQ(section->childCount(), 2);
            ASSERT_EQ(section->child(1)->text(0).trimmed(), QString("250"));
            ASSERT_NE(section->child(1)->text(1).trimmed(), QString("X"));
            window->PlotUpdate();
            QCoreApplication::processEvents();
            ++edits;
        },
        [&] { return edits >= 20; });
}

}  // namespace
