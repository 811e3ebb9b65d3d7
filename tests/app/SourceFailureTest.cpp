// Jobs on sources that cannot be read or never deliver, as the user meets
// them: the job ends in IDLE with a line in the log naming the file, and
// Abort never freezes the window, also while the job waits on its source.
#include <QAbstractButton>
#include <QDir>
#include <atomic>
#include <fstream>
#include <thread>

#include "WindowTestSupport.h"
#include "stabilizer/OpCVThread.h"
#include "stabilizer/Stabilize.h"
#include "stabilizer/WorkerHolder.h"
#include "tests/support/StalledSource.h"
#include "tests/support/TestMedia.h"
#include "tests/support/Waits.h"

using namespace windowtest;

namespace {

enum class Job { GenerateAll, Analyse, Export };

QAbstractButton* Button(Ui_MainWindow& form, Job job)
{
    switch (job) {
    case Job::GenerateAll: return form.pushButtonGenerateAll;
    case Job::Analyse: return form.pushButtonAnalyseTrack;
    case Job::Export: return form.pushButtonExportVideo;
    }
    return nullptr;
}

bool Logged(int level, const QString& text)
{
    for (const LogEntry* e : TheLog.Entries())
        if (e->level == level && e->text == text)
            return true;
    return false;
}

struct StallCase {
    const char* name;
    Job job;
    bool writer;  // a writer that opens the FIFO and sends nothing; else none at all
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class StalledSource : public WindowTest, public ::testing::WithParamInterface<StallCase> {};

// The job waits on a FIFO that delivers nothing; Abort returns without the
// source having to give way, and the job's end brings the window to IDLE
// with nothing reported as failed.
TEST_P(StalledSource, AbortReturnsAndTheWindowEndsIdle)
{
    const StallCase& c = GetParam();
    stalled::Fifo fifo(std::string("window_stall_") + c.name, "stalled.mp4");
    if (c.writer)
        fifo.Write("");
    Start();
    TheLog.ClearEntries();  // the start-up project names no source that exists
    Form().lineEditSourceVideo->setText(QString::fromStdString(fifo.path));
    Button(Form(), c.job)->click();
    ASSERT_TRUE(WaitFor([] { return WorkerHolder.stabilizer->WorkState == 0; }, waits::kPromptMs));
    EXPECT_TRUE(WaitFor([&] { return fifo.Waited(); }, waits::kPromptMs)) << "the job never waited on its source";

    // A click that hangs is freed by the source giving way, so the test can end.
    EXPECT_TRUE(stalled::ReturnsHere([&] { Form().pushButtonAbort->click(); }, [&] { fifo.Rescue(); }))
        << "Abort waited until the source gave way";

    ASSERT_TRUE(WaitFor([&] { return !window->JobRunning(); }));
    EXPECT_EQ(window->windowTitle(), "IDLE Start.kvprj @ Kavoret");
    EXPECT_TRUE(Form().pushButtonGenerateAll->isEnabled());
    EXPECT_FALSE(Form().pushButtonExportVideo->isEnabled());
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('|').toStdString();
    EXPECT_TRUE(Logged(1, "Analyse aborted!"));
}

INSTANTIATE_TEST_SUITE_P(Sources, StalledSource,
                         // Generate All, which reads the source twice, is refused on a FIFO before it starts.
                         ::testing::Values(StallCase{"analyse_no_writer", Job::Analyse, false},
                                           StallCase{"analyse_silent_writer", Job::Analyse, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A job that does not answer the stop request (stuck where nothing can
// reach it): Abort still returns, the state stays until the job's result
// arrives, and that result brings the window to IDLE.
TEST_F(WindowTest, AbortDoesNotWaitForAJobThatDoesNotAnswer)
{
    Start();
    Stabilize* stabilizer = WorkerHolder.stabilizer;
    OpCVThread* worker = WorkerHolder.thread;
    ASSERT_TRUE(stabilizer && worker);
    window->ProcessUpdate(JobGenerateAll);
    stabilizer->WorkState = 0;  // a job runs and does not look at its state

    EXPECT_TRUE(stalled::ReturnsHere([&] { Form().pushButtonAbort->click(); }, [&] { stabilizer->WorkState = 2; }))
        << "Abort waited for the job";
    EXPECT_EQ(stabilizer->WorkState, 1) << "the request stays for the job";
    EXPECT_EQ(window->windowTitle(), "BUSY Start.kvprj @ Kavoret");
    EXPECT_TRUE(Form().pushButtonAbort->isEnabled());

    stabilizer->WorkState = 2;  // the job answers at last and ends
    emit worker->SignalFinished(JobFailed);
    EXPECT_EQ(window->windowTitle(), "IDLE Start.kvprj @ Kavoret");
    EXPECT_TRUE(Form().pushButtonGenerateAll->isEnabled());
}

struct UnreadableCase {
    const char* name;
    Job job;
    QString folder;  // under the home folder
    QString file;
    bool text;       // a text file of that name; else nothing there
};

void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

class UnreadableSource : public WindowTest, public ::testing::WithParamInterface<UnreadableCase> {};

// The job ends in IDLE with nothing done, and one line at level 3 says why,
// naming the file.
TEST_P(UnreadableSource, EndsIdleWithTheFileNamedInTheLog)
{
    const UnreadableCase& c = GetParam();
    const QString dir = Home(c.folder);
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString path = dir + "/" + c.file;
    if (c.text)
        std::ofstream(path.toStdString()) << "just some words\n";
    Start();
    Form().lineEditSourceVideo->setText(path);
    TheLog.ClearEntries();  // the start-up project names no source that exists
    Button(Form(), c.job)->click();
    ASSERT_TRUE(WaitFor([&] { return !window->JobRunning(); }));
    EXPECT_EQ(window->windowTitle(), "IDLE Start.kvprj @ Kavoret");
    EXPECT_FALSE(Form().pushButtonExportVideo->isEnabled());
    const QStringList errors = Errors();
    ASSERT_EQ(errors.size(), 1) << errors.join('|').toStdString();
    EXPECT_TRUE(errors[0].startsWith("Cannot read video " + c.file + " (")) << errors[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Sources, UnreadableSource,
    ::testing::Values(UnreadableCase{"text_generate_all", Job::GenerateAll, "media", "notes.mp4", true},
                      UnreadableCase{"text_analyse", Job::Analyse, "media", "notes.mp4", true},
                      UnreadableCase{"missing_generate_all", Job::GenerateAll, "media", "gone.mp4", false},
                      UnreadableCase{"missing_odd_folder_analyse", Job::Analyse, QString::fromUtf8("мои видео 'x'"),
                                     QString::fromUtf8("съёмка 1.mp4"), false}),
    [](const auto& info) { return std::string(info.param.name); });

struct LostCase {
    const char* name;
    Job job;
    bool truncated;  // cut to its first bytes; else removed
};

void PrintTo(const LostCase& c, std::ostream* os) { *os << c.name; }

class LostSource : public WindowTest, public ::testing::WithParamInterface<LostCase> {};

// A source that is gone or cut short when Export (after its analysis) or
// Generate All runs: the log says so once, whoever else looks at the file.
TEST_P(LostSource, IsReportedOnce)
{
    const LostCase& c = GetParam();
    testmedia::ClipSpec clip;
    clip.frames = 20;
    clip.shake = true;
    ASSERT_TRUE(QDir().mkpath(Home("media")));
    const QString path = Home("media/clip.mp4");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(testmedia::MakeClip(clip)), path));
    Start();
    AnswerInTurn({File(path)});
    Form().pushButtonSourceVideo->click();
    ASSERT_EQ(Form().lineEditSourceVideo->text(), path);
    Form().lineEditExportVideo->setText(Home("media/out.webm"));
    if (c.job == Job::Export) {
        Form().pushButtonAnalyseTrack->click();
        ASSERT_TRUE(WaitFor([&] { return !window->JobRunning(); }));
        ASSERT_TRUE(Form().pushButtonExportVideo->isEnabled());
    }
    if (c.truncated)
        ASSERT_TRUE(QFile::resize(path, 600));
    else
        ASSERT_TRUE(QFile::remove(path));
    TheLog.ClearEntries();

    Button(Form(), c.job)->click();
    ASSERT_TRUE(WaitFor([&] { return !window->JobRunning(); }));
    QApplication::processEvents();
    const QStringList errors = Errors();
    EXPECT_EQ(errors.filter("Cannot read video clip.mp4 (").size(), 1) << errors.join('|').toStdString();
    EXPECT_EQ(window->windowTitle(), "IDLE Start.kvprj @ Kavoret");
    EXPECT_FALSE(QFile::exists(Home("media/out.mkv")));
}

INSTANTIATE_TEST_SUITE_P(Sources, LostSource,
                         ::testing::Values(LostCase{"export_removed", Job::Export, false},
                                           LostCase{"export_truncated", Job::Export, true},
                                           LostCase{"generate_all_truncated", Job::GenerateAll, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A readable source in a folder and under a name with blanks, quotes and
// letters outside Latin-1 is analysed.
TEST_F(WindowTest, ASourceWithBlanksAndNonLatinLettersIsAnalysed)
{
    testmedia::ClipSpec clip;
    clip.frames = 20;
    clip.shake = true;
    const QString dir = Home(QString::fromUtf8("мои видео 'x'"));
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString path = dir + QString::fromUtf8("/съёмка 1 ü.mp4");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(testmedia::MakeClip(clip)), path));
    Start();
    TheLog.ClearEntries();  // the start-up project names no source that exists
    Form().lineEditSourceVideo->setText(path);
    Form().pushButtonAnalyseTrack->click();
    ASSERT_TRUE(WaitFor([&] { return !window->JobRunning(); }));
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('|').toStdString();
    EXPECT_TRUE(Form().pushButtonExportVideo->isEnabled()) << "analysed";
}

}  // namespace
