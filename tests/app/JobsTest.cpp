// Application state: title and control groups per job or result code, the
// stop request, and the camera-path calculation.
#include <QFileInfo>
#include <QMenu>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <sstream>
#include <thread>

#include "HeldStabilizer.h"
#include "WindowTestSupport.h"
#include "forms/PreviewPlayerForm.h"
#include "player/PreviewPlayer.h"
#include "stabilizer/CameraPath.h"
#include "stabilizer/OpCVThread.h"
#include "stabilizer/PosRotStabilizer.h"
#include "stabilizer/Stabilize.h"
#include "stabilizer/WorkerHolder.h"
#include "tests/support/TestMedia.h"
#include "tests/support/Waits.h"
#include "tests/support/BoundedRun.h"
#include "graph/SimplePlot.h"
#include "forms/GraphWindowForm.h"
#include <qwt_plot_curve.h>

using namespace windowtest;

namespace {

struct StateCase {
    int code;
    const char* title;
    bool abort, groupB, groupC;
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << "code " << c.code; }

class State : public WindowTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(State, TitleAndControlGroups)
{
    const StateCase c = GetParam();
    Start();
    window->ProcessUpdate(c.code);
    EXPECT_EQ(window->windowTitle(), QString("%1 Start.kvprj @ Kavoret").arg(c.title));
    EXPECT_EQ(Form().pushButtonAbort->isEnabled(), c.abort);
    for (QWidget* b : std::initializer_list<QWidget*>{
             Form().pushButtonGenerateAll, Form().pushButtonAnalyseTrack, Form().pushButtonReadTrack,
             Form().pushButtonSourceVideo, Form().pushButtonTrackingFile, Form().pushButtonStabilizeFile,
             Form().pushButtonExportVideoFile, Form().lineEditSourceVideo, Form().lineEditExportVideo,
             Form().lineEditTrackingPathFile, Form().lineEditStabilizeFile})
        EXPECT_EQ(b->isEnabled(), c.groupB) << b->objectName().toStdString();
    for (QAction* a : {Form().actionnew_project, Form().actionopen_project, Form().actionsave_project_as,
                       Form().actionexit})
        EXPECT_EQ(a->isEnabled(), c.groupB) << a->objectName().toStdString();
    for (QAction* a : window->RecentProjectsMenu()->actions())
        EXPECT_EQ(a->isEnabled(), c.groupB) << a->text().toStdString();
    EXPECT_TRUE(Form().actionsave_project->isEnabled());
    EXPECT_EQ(Form().pushButtonCalculateTrack->isEnabled(), c.groupC);
    EXPECT_EQ(Form().pushButtonExportVideo->isEnabled(), c.groupC);
    PreviewPlayer& player = *window->Preview();
    EXPECT_EQ(player.state, c.code);
    EXPECT_EQ(player.form->pushButtonReset->isEnabled(), c.groupB);
    EXPECT_EQ(player.form->pushButtonPlayPause->isEnabled(), c.groupB);
}

INSTANTIATE_TEST_SUITE_P(Codes, State,
                         ::testing::Values(StateCase{JobFailed, "IDLE", false, true, false},
                                           StateCase{JobPartlyDone, "IDLE", false, true, false},
                                           StateCase{JobDone, "IDLE", false, true, true},
                                           StateCase{JobPathCalculated, "IDLE", false, true, true},
                                           StateCase{JobExport, "EXPORTING", true, false, false},
                                           StateCase{JobGenerateAll, "BUSY", true, false, false},
                                           StateCase{JobNone, "BUSY", true, false, false},
                                           StateCase{-1, "BUSY", true, false, false},
                                           StateCase{11, "BUSY", true, false, false}));

class Jobs : public WindowTest {};

TEST_F(Jobs, OnlyAFailedJobEmptiesTheCameraPaths)
{
    Start();
    CameraPathX.Motion.assign(10, 1.0);
    window->ProcessUpdate(JobDone);
    EXPECT_EQ(CameraPathX.Motion.size(), 10u);
    window->ProcessUpdate(JobFailed);
    EXPECT_TRUE(CameraPathX.Motion.empty());
}

// A job stops a playing preview at frame 0; a paused one keeps its place.
TEST_F(Jobs, StartingAJobStopsAPlayingPreviewAndKeepsAPausedOne)
{
    testmedia::ClipSpec clip;
    clip.frames = 40;
    const QString source = QString::fromStdString(testmedia::MakeClip(clip));
    Start();
    AnswerInTurn({File(source)});
    Form().pushButtonSourceVideo->click();
    PreviewPlayer& player = *window->Preview();
    ASSERT_EQ(player.form->spinBoxIdx->maximum(), 39);

    player.form->spinBoxIdx->setValue(12);
    window->ProcessUpdate(JobExport);
    EXPECT_FALSE(player.capture.Playing());
    EXPECT_EQ(player.form->spinBoxIdx->value(), 12);
    window->ProcessUpdate(JobDone);

    player.form->pushButtonPlayPause->click();
    ASSERT_TRUE(player.capture.Playing());
    player.capture.Timeout();
    window->ProcessUpdate(JobExport);
    EXPECT_FALSE(player.capture.Playing());
    EXPECT_EQ(player.form->spinBoxIdx->value(), 0);
    EXPECT_FALSE(player.form->pushButtonPlayPause->isEnabled());
}

TEST_F(Jobs, CameraPathBeforeAnyAnalysisSaysSoAndEnablesNothing)
{
    Start();
    TheLog.ClearEntries();
    Form().pushButtonCalculateTrack->setEnabled(true);
    Form().pushButtonCalculateTrack->click();
    EXPECT_EQ(window->windowTitle(), "IDLE Start.kvprj @ Kavoret");
    EXPECT_TRUE(Form().pushButtonGenerateAll->isEnabled());
    EXPECT_FALSE(Form().pushButtonExportVideo->isEnabled());
    EXPECT_FALSE(Form().pushButtonCalculateTrack->isEnabled());
    EXPECT_EQ(Errors(), QStringList{"No data to smooth!"});
}

TEST_F(Jobs, AbortedAnalysisEndsIdleWithoutCameraPath)
{
    testmedia::ClipSpec clip;
    clip.frames = 400;
    clip.shake = true;
    const std::string source = testmedia::MakeClip(clip);
    ASSERT_FALSE(source.empty());
    Start();
    Form().lineEditSourceVideo->setText(QString::fromStdString(source));
    Form().pushButtonAnalyseTrack->click();
    EXPECT_EQ(window->windowTitle(), "BUSY Start.kvprj @ Kavoret");
    EXPECT_TRUE(Form().pushButtonAbort->isEnabled());
    ASSERT_TRUE(WaitFor([] { return WorkerHolder.stabilizer->WorkState == 0; }, waits::kPromptMs));
    Form().pushButtonAbort->click();
    // The job answers the request (the click waits a moment for that, but a
    // busy machine may take longer).
    EXPECT_TRUE(WaitFor([] { return WorkerHolder.stabilizer->WorkState == 2; }, waits::kPromptMs));
    ASSERT_TRUE(WaitFor([&] { return !window->JobRunning(); }));
    EXPECT_EQ(window->windowTitle(), "IDLE Start.kvprj @ Kavoret");
    EXPECT_FALSE(Form().pushButtonCalculateTrack->isEnabled());
    EXPECT_FALSE(Form().pushButtonExportVideo->isEnabled());
    EXPECT_TRUE(Form().pushButtonGenerateAll->isEnabled());
    EXPECT_TRUE(CameraPathX.Motion.empty());
}

TEST_F(Jobs, ReadingTrackingDataWithoutStabilizingFileEndsWithGroupCDisabled)
{
    testmedia::ClipSpec clip;
    clip.frames = 20;
    clip.shake = true;
    const std::string source = testmedia::MakeClip(clip);
    Start();
    Form().lineEditSourceVideo->setText(QString::fromStdString(source));
    Form().pushButtonAnalyseTrack->click();
    ASSERT_TRUE(WaitFor([&] { return !window->JobRunning(); }));
    EXPECT_TRUE(Form().pushButtonExportVideo->isEnabled());  // analysis done: 9
    ASSERT_TRUE(QFile::remove(window->Project().StabilizationFile));
    Form().pushButtonReadTrack->click();
    ASSERT_TRUE(WaitFor([&] { return !window->JobRunning(); }));
    EXPECT_EQ(window->windowTitle(), "IDLE Start.kvprj @ Kavoret");
    EXPECT_FALSE(Form().pushButtonExportVideo->isEnabled());
    EXPECT_TRUE(Form().pushButtonReadTrack->isEnabled());
}

QString ShakyClip(int frames)
{
    testmedia::ClipSpec clip;
    clip.frames = frames;
    clip.shake = true;
    return QString::fromStdString(testmedia::MakeClip(clip));
}

// The motion, camera paths and corrections of a clip: after its analysis, or
// after a new project or another source, where there are none.
class OtherClip : public WindowTest {
protected:
    void ChooseSource(const QString& path)
    {
        AnswerInTurn({File(path)});
        Form().pushButtonSourceVideo->click();
        ASSERT_EQ(Form().lineEditSourceVideo->text(), path);
    }
    // Clip A, 30 frames, analysed and its camera path calculated.
    void AnalyseA()
    {
        ChooseSource(ShakyClip(30));
        Form().pushButtonAnalyseTrack->click();
        ASSERT_TRUE(WaitFor([&] { return !window->JobRunning(); }));
        ASSERT_TRUE(Form().pushButtonExportVideo->isEnabled());
        Form().pushButtonCalculateTrack->click();
        ASSERT_EQ(CameraPathX.Final.Correction.size(), 30u);
        ASSERT_EQ(window->Preview()->form->spinBoxIdx->maximum(), 29);
    }
    // Nothing of A is shown or offered for B, 72 frames.
    void ExpectNothingAnalysed()
    {
        EXPECT_EQ(window->windowTitle().left(5), "IDLE ");
        EXPECT_FALSE(Form().pushButtonExportVideo->isEnabled());
        EXPECT_FALSE(Form().pushButtonCalculateTrack->isEnabled());
        EXPECT_FALSE(CameraPathX.IsValid());
        for (int tab = 1; tab <= 3; ++tab)
            for (const QwtPlotItem* item : window->Graph(tab).Plot.PlotWidget->itemList(QwtPlotItem::Rtti_PlotCurve))
                EXPECT_EQ(static_cast<const QwtPlotCurve*>(item)->dataSize(), 0u) << tab;
        PreviewPlayer& player = *window->Preview();
        EXPECT_FALSE(player.form->scrollAreaPlayExport->isVisibleTo(&player));
    }
    // The player counts B's own frames.
    void ExpectThePlayerOnB() { EXPECT_EQ(window->Preview()->form->spinBoxIdx->maximum(), 71); }
};

TEST_F(OtherClip, ANewProjectDropsTheAnalysisAndAGraphTabFindsNothingToSmooth)
{
    Start();
    AnalyseA();
    ASSERT_TRUE(QDir().mkpath(Home("p")));
    AnswerInTurn({Question(QMessageBox::No), File(Home("p/Beta"))});
    Form().actionnew_project->trigger();
    ASSERT_EQ(window->windowTitle(), "IDLE Beta.kvprj @ Kavoret");
    ChooseSource(ShakyClip(72));
    ExpectNothingAnalysed();
    ExpectThePlayerOnB();

    TheLog.ClearEntries();
    window->Graph(1).Ui->pushButtonCalc->click();
    EXPECT_EQ(Errors(), QStringList{"No data to smooth!"});
    ExpectNothingAnalysed();
}

TEST_F(OtherClip, AnotherSourceDropsTheAnalysis)
{
    Start();
    AnalyseA();
    ChooseSource(ShakyClip(72));
    ExpectNothingAnalysed();
    ExpectThePlayerOnB();

    TheLog.ClearEntries();
    window->Graph(2).Ui->pushButtonCalc->click();
    EXPECT_EQ(Errors(), QStringList{"No data to smooth!"});
    ExpectNothingAnalysed();
}

// A source typed into the field, then Export at once: the export of the other
// clip's path is refused before any job starts.
TEST_F(OtherClip, ExportOfATypedInSourceIsRefused)
{
    Start();
    AnalyseA();
    const QString clipB = ShakyClip(72);
    Form().lineEditSourceVideo->setText(clipB);
    Form().lineEditExportVideo->setText(Home("b.webm"));
    TheLog.ClearEntries();
    Form().pushButtonExportVideo->click();
    EXPECT_FALSE(window->JobRunning());
    EXPECT_EQ(Errors(), QStringList{"Export refused: no analysed data for " + QFileInfo(clipB).fileName()});
    ExpectNothingAnalysed();
    QApplication::processEvents();
    EXPECT_FALSE(QFile::exists(Home("b.mkv")));
    EXPECT_FALSE(QFile::exists(Home("b.ivf")));
}

// Abort in each step of Generate All.  Once the analysis has written its
// files, the stop ends what follows (with one "... aborted!" line) and the
// analysis stays in use: the result is 9, the camera path can be calculated
// and exported without reading the data again, and paths already smoothed
// are kept.  A stopped analysis is 0: nothing to calculate or export.
struct GenerateAllAbortCase {
    Hold step;
    int result;
    bool kept;             // Calculate Camera Path and Export enabled, the analysis in memory
    size_t smoothedFrames; // frames of the camera paths right after the stop
    const char* line;      // the one "aborted" line
};

void PrintTo(const GenerateAllAbortCase& c, std::ostream* os) { PrintTo(c.step, os); }

class AbortInGenerateAll : public WindowTest, public ::testing::WithParamInterface<GenerateAllAbortCase> {};

TEST_P(AbortInGenerateAll, ResultButtonsAndCameraPaths)
{
    const GenerateAllAbortCase& c = GetParam();
    const QString source = ShakyClip(20);
    Start();
    HeldStabilizer* held = HeldStabilizer::PutInPlace(c.step);
    QList<int> results;
    QObject receiver;
    QObject::connect(WorkerHolder.thread, &OpCVThread::SignalFinished, &receiver, [&](int t) { results << t; });
    Form().lineEditSourceVideo->setText(source);
    Form().lineEditExportVideo->setText(Home("out.webm"));
    TheLog.ClearEntries();
    Form().pushButtonGenerateAll->click();
    const bool reached = WaitFor([&] { return held->Reached(); });
    if (reached)
        Form().pushButtonAbort->click();  // waits a moment for the held job, then leaves the request
    held->Release();
    // The window's slot and this receiver take the same queued signal, but a
    // busy machine can let the wait look in between the two.
    const bool ended = WaitFor([&] { return !window->JobRunning() && !results.isEmpty(); });
    ASSERT_TRUE(reached);
    ASSERT_TRUE(ended);

    EXPECT_EQ(results, QList<int>{c.result});
    EXPECT_EQ(window->windowTitle(), "IDLE Start.kvprj @ Kavoret");
    EXPECT_TRUE(Form().pushButtonGenerateAll->isEnabled());
    EXPECT_EQ(Form().pushButtonCalculateTrack->isEnabled(), c.kept);
    EXPECT_EQ(Form().pushButtonExportVideo->isEnabled(), c.kept);
    EXPECT_EQ(WorkerHolder.stabilizer->HoldsDataFor(source.toUtf8().constData()), c.kept);
    EXPECT_EQ(CameraPathX.Motion.size(), c.smoothedFrames);
    EXPECT_EQ(CameraPathX.IsValid(), c.smoothedFrames > 0);
    EXPECT_FALSE(QFile::exists(Home("out.mkv")));
    QStringList aborted;
    for (const LogEntry* e : TheLog.Entries())
        if (e->text.contains("aborted"))
            aborted << e->text;
    EXPECT_EQ(aborted, QStringList{c.line});
    if (!c.kept)
        return;
    // The analysis is there to use: its camera path, without reading it again.
    TheLog.ClearEntries();
    Form().pushButtonCalculateTrack->click();
    EXPECT_EQ(window->windowTitle(), "IDLE Start.kvprj @ Kavoret");
    EXPECT_EQ(CameraPathX.Final.Correction.size(), 20u);
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, AbortInGenerateAll,
    ::testing::Values(GenerateAllAbortCase{Hold::Analysing, JobFailed, false, 0, "Analyse aborted!"},
                      GenerateAllAbortCase{Hold::AnalysisWritten, JobDone, true, 0, "Generate All aborted!"},
                      GenerateAllAbortCase{Hold::Smoothed, JobDone, true, 20, "Generate All aborted!"},
                      GenerateAllAbortCase{Hold::Exporting, JobDone, true, 20, "Export aborted!"}),
    [](const auto& info) {
        std::ostringstream name;
        PrintTo(info.param.step, &name);
        return name.str();
    });

TEST_F(Jobs, ProjectFileWithoutSlashShowsWhole)
{
    WriteConfiguration("Plain.kvprj", false);
    Start();
    EXPECT_EQ(window->windowTitle(), "IDLE Plain.kvprj @ Kavoret");
}

TEST_F(Jobs, ClosingDuringGenerateAllStopsTheJobBeforeTheWindowGoes)
{
    testmedia::ClipSpec clip;
    clip.frames = 400;
    clip.shake = true;
    const std::string source = testmedia::MakeClip(clip);
    Start();
    Form().lineEditSourceVideo->setText(QString::fromStdString(source));
    Form().pushButtonGenerateAll->click();
    window.reset();  // the destructor stops and waits; the worker must not read the gone project
    EXPECT_FALSE(WorkerHolder.thread->isRunning());
    EXPECT_EQ(WorkerHolder.stabilizer->WorkState, 2);
}

// A pipe in the place of the tracking file's ".cfg": Read Analyzed Data ends
// at once with the refusal, and the window is idle again (a read that waits
// on the pipe is rescued by a writer that opens and closes it, and fails
// the test).
TEST_F(Jobs, ReadingAnalysedDataThroughAPipeForMatchingFileEndsWithItsRefusal)
{
    Start();
    const QString cfg = window->Project().TrackingFile + ".cfg";
    ASSERT_EQ(::mkfifo(QFile::encodeName(cfg).constData(), 0600), 0);
    TheLog.ClearEntries();
    Form().pushButtonReadTrack->click();
    const bool ended = WaitFor([&] { return !window->JobRunning(); }, bounded::kReadMs);
    while (window->JobRunning()) {
        const int fd = ::open(QFile::encodeName(cfg).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        WaitFor([&] { return !window->JobRunning(); }, 50);
    }
    EXPECT_TRUE(ended) << "the job waited on the pipe";
    EXPECT_EQ(window->windowTitle(), "IDLE Start.kvprj @ Kavoret");
    EXPECT_EQ(Errors(), (QStringList{"Could not open matching file (.cfg)!", "Tracking file loading failed!"}));
    EXPECT_TRUE(Form().pushButtonReadTrack->isEnabled());
}

}  // namespace
