// The plots of pages that were hidden while a job brought new data: each one
// fits its axes to the path when the user opens its page.
#include <QComboBox>
#include <QImage>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>
#include <qwt_interval.h>
#include <qwt_plot_canvas.h>

#include "WindowTestSupport.h"
#include "forms/GraphWindowForm.h"
#include "forms/PreviewPlayerForm.h"
#include "graph/SimplePlot.h"
#include "player/ImageViewer.h"
#include "player/PreviewPlayer.h"
#include "stabilizer/CameraPath.h"
#include "tests/support/TestMedia.h"

using namespace windowtest;

namespace {

constexpr int kFrames = 60;

class PlotPages : public WindowTest {
protected:
    void ClickTab(int index)
    {
        QTabBar* bar = Form().tabWidgetMain->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
    }
    // A shaky clip of that many frames made, and the window shown large
    // enough for every plot.
    void StartWithClip(int frames, QString& source)
    {
        testmedia::ClipSpec clip;
        clip.frames = frames;
        clip.shake = true;
        source = QString::fromStdString(testmedia::MakeClip(clip));
        ASSERT_FALSE(source.isEmpty());
        Start();
        window->resize(1400, 900);
        window->show();
    }
    // The job's end and the plots' delayed refresh after it, as long before
    // the user opens a page.
    void WaitForJob()
    {
        ASSERT_TRUE(WaitFor([&] { return !window->JobRunning(); }));
        ASSERT_TRUE(WaitFor([&] { return !RefreshPending(); }));
    }
    bool RefreshPending()
    {
        PreviewPlayer& player = *window->Preview();
        for (FlowPlot* plot : {&window->Graph(1).Plot, &window->Graph(2).Plot, &window->Graph(3).Plot, &player.plotH,
                               &player.plotV})
            if (plot->RefreshTimer.isActive())
                return true;
        return false;
    }

    // The plot's axes hold what it draws: the frames from first to last and
    // the values from the lowest to the highest.
    static void ExpectFitted(const SimplePlot& plot, const char* name)
    {
        double low = 0.0, high = 0.0;
        bool any = false;
        for (const PlotCurve* curve : plot.Curves)
            for (const QPointF& p : curve->Samples) {
                low = any ? std::min(low, p.y()) : p.y();
                high = any ? std::max(high, p.y()) : p.y();
                any = true;
            }
        ASSERT_TRUE(any) << name << ": no path drawn";
        const QwtInterval x = plot.axisInterval(QwtPlot::xBottom);
        const QwtInterval y = plot.axisInterval(QwtPlot::yLeft);
        EXPECT_EQ(x.minValue(), 0.0) << name;
        EXPECT_EQ(x.maxValue(), kFrames - 1.0) << name;
        EXPECT_DOUBLE_EQ(y.minValue(), low) << name;
        EXPECT_DOUBLE_EQ(y.maxValue(), high) << name;
    }

    // Opens each page in turn, as a user does, and looks at its plots; in the
    // player every view that shows them.
    void OpenEveryPage()
    {
        for (int tab = 1; tab <= 3; ++tab) {
            ClickTab(tab);
            ExpectFitted(*window->Graph(tab).Plot.PlotWidget, Form().tabWidgetMain->tabText(tab).toUtf8().constData());
        }
        ClickTab(4);
        PreviewPlayer& player = *window->Preview();
        QComboBox* view = player.form->comboBoxView;
        for (int choice : {PreviewPlayer::ViewAll, PreviewPlayer::ViewGraph, PreviewPlayer::ViewSrcGraph}) {
            view->setCurrentIndex(choice);
            ExpectFitted(*player.plotH.PlotWidget, qPrintable("player, horizontal, " + view->currentText()));
            ExpectFitted(*player.plotV.PlotWidget, qPrintable("player, vertical, " + view->currentText()));
        }
        view->setCurrentIndex(PreviewPlayer::ViewAll);
        ClickTab(0);
    }
};

// Generate All; then, in a window started afresh on the saved project, Read
// Analyzed Data and Calculate Camera Path: each run from the settings page.
TEST_F(PlotPages, EveryPlotFitsItsPathWhenItsPageIsOpened)
{
    QString source;
    ASSERT_NO_FATAL_FAILURE(StartWithClip(kFrames, source));
    Form().lineEditSourceVideo->setText(source);
    Form().lineEditExportVideo->setText(Home("Kavoret/Start/clip.webm"));
    Form().pushButtonGenerateAll->click();
    WaitForJob();
    ASSERT_TRUE(Form().pushButtonCalculateTrack->isEnabled());
    {
        SCOPED_TRACE("after Generate All");
        OpenEveryPage();
    }
    AnswerQuestion(QMessageBox::Yes);
    window->close();
    ASSERT_FALSE(window->isVisible());

    Start();
    window->resize(1400, 900);
    window->show();
    ASSERT_EQ(Form().lineEditSourceVideo->text(), source);
    Form().pushButtonReadTrack->click();
    WaitForJob();
    ASSERT_TRUE(Form().pushButtonCalculateTrack->isEnabled());
    Form().pushButtonCalculateTrack->click();
    ASSERT_TRUE(WaitFor([&] { return !RefreshPending(); }));
    {
        SCOPED_TRACE("after Read Analyzed Data and Calculate Camera Path");
        OpenEveryPage();
    }
}

// After Save As the pages show what the window holds.  The camera paths go
// with the state (Calculate and Export wait until the analysis is read
// again), so each plot is drawn empty at once; the player shows the
// source, and a manual section keeps its frames.
TEST_F(PlotPages, AfterSaveAsEachPageShowsWhatTheWindowHolds)
{
    QString source;
    ASSERT_NO_FATAL_FAILURE(StartWithClip(20, source));
    AnswerInTurn({File(source)});
    Form().pushButtonSourceVideo->click();
    Form().pushButtonAnalyseTrack->click();
    WaitForJob();
    ASSERT_TRUE(Form().pushButtonCalculateTrack->isEnabled());
    Form().pushButtonCalculateTrack->click();
    ASSERT_TRUE(WaitFor([&] { return !RefreshPending(); }));

    // A point of the manual path clicked on the Horizontal page.
    ClickTab(1);
    GraphWindow& graph = window->Graph(1);
    SimplePlot& plot = *graph.Plot.PlotWidget;
    ASSERT_FALSE(plot.Curves.isEmpty());
    graph.Ui->comboBoxGraphMouse->setCurrentIndex(1);
    const QPoint at(plot.transform(QwtPlot::xBottom, 10.5), plot.canvas()->height() / 2);
    QTest::mouseClick(plot.canvas(), Qt::LeftButton, Qt::NoModifier, at);
    QTreeWidget* sections = graph.Ui->treeWidgetManualPathList;
    ASSERT_EQ(sections->topLevelItemCount(), 1);
    ASSERT_EQ(sections->topLevelItem(0)->text(0), "[10:10]");

    ASSERT_TRUE(QDir().mkpath(Home("p")));
    AnswerInTurn({Question(QMessageBox::No), File(Home("p/Beta"))});
    Form().actionsave_project_as->trigger();
    ASSERT_EQ(window->ProjectFolder(), Home("p/Beta"));
    EXPECT_FALSE(Form().pushButtonCalculateTrack->isEnabled());
    EXPECT_FALSE(Form().pushButtonExportVideo->isEnabled());

    // The page shows what its plot holds, and the plot what the camera path
    // holds.
    EXPECT_EQ(plot.Curves.isEmpty(), !CameraPathX.IsValid());
    const QImage shown = plot.canvas()->grab().toImage();
    plot.replot();
    EXPECT_TRUE(plot.canvas()->grab().toImage() == shown) << "the page shows curves its plot no longer holds";

    ClickTab(4);
    const PreviewPlayer& player = *window->Preview();
    EXPECT_TRUE(player.srcViewer->isVisible());
    EXPECT_FALSE(player.srcViewer->image().isNull()) << "the player shows no picture";

    ClickTab(1);
    ASSERT_EQ(sections->topLevelItemCount(), 1);
    EXPECT_EQ(sections->topLevelItem(0)->text(0), "[10:10]");
}

}  // namespace
