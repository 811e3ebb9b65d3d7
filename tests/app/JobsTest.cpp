// Application state: title and control groups per job or result code, the
// stop request, and the camera-path calculation.
#include <QMenu>

#include "WindowTestSupport.h"
#include "forms/PreviewPlayerForm.h"
#include "player/PreviewPlayer.h"
#include "stabilizer/CameraPath.h"
#include "stabilizer/OpCVThread.h"
#include "stabilizer/Stabilize.h"
#include "stabilizer/WorkerHolder.h"
#include "tests/support/TestMedia.h"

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

TEST_F(Jobs, CameraPathBeforeAnyAnalysisStillEndsIdleWithTheJobButtons)
{
    Start();
    Form().pushButtonCalculateTrack->setEnabled(true);
    Form().pushButtonCalculateTrack->click();
    EXPECT_EQ(window->windowTitle(), "IDLE Start.kvprj @ Kavoret");
    EXPECT_TRUE(Form().pushButtonExportVideo->isEnabled());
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
    ASSERT_TRUE(WaitFor([] { return WorkerHolder.stabilizer->WorkState == 0; }, 30000));
    Form().pushButtonAbort->click();
    EXPECT_EQ(WorkerHolder.stabilizer->WorkState, 2);  // acknowledged before the click returns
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

}  // namespace
