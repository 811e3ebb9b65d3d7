// Closing the main window ends the program: every other window of it closes
// too, the running job stops as on Abort, the event loop ends, and nothing is
// written after the close (here: the save question answered No).
#include <QCloseEvent>
#include <QDirIterator>
#include <QMap>
#include <QTabBar>
#include <QTest>
#include <QWindow>
#include <functional>
#include <ostream>
#include <tuple>

#include "HeldStabilizer.h"
#include "WindowTestSupport.h"
#include "stabilizer/OpCVThread.h"
#include "stabilizer/Stabilize.h"
#include "tests/support/TestMedia.h"

using namespace windowtest;

namespace {

// A job the window starts, held at a point of it while the window closes.
struct JobCase {
    const char* name;
    QPushButton* Ui_MainWindow::*button;
    Hold step;
    bool analysedFirst;  // the job needs an analysis before it (done in full)
    bool exports;        // the job asks before it replaces the older export
};

// Another window of the program, open while the main window closes.
struct OtherCase {
    const char* name;
    std::function<void(Ui_MainWindow&)> open;
};

void PrintTo(const JobCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const OtherCase& c, std::ostream* os) { *os << c.name; }

void ClickTab(Ui_MainWindow& form, int index)
{
    QTabBar* bar = form.tabWidgetMain->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
}

// The window manager's close (also what the title bar's close button sends).
void CloseByWindowManager(QWidget* window)
{
    QCloseEvent close;
    QApplication::sendEvent(window->windowHandle(), &close);
}

// Every file under folder and its bytes.
QMap<QString, QByteArray> Files(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, ReadAll(path));
    }
    return files;
}

const QByteArray kOlderExport = "the user's older export\n";

class Closing : public WindowTest {
protected:
    // The window shown, a stand-in held at `step`, a small shaky clip, and an
    // older export where the job would write its own.
    void Prepare(Hold step)
    {
        Start();
        window->show();
        held = HeldStabilizer::PutInPlace(step);
        testmedia::ClipSpec clip;
        clip.frames = 20;
        clip.shake = true;
        Form().lineEditSourceVideo->setText(QString::fromStdString(testmedia::MakeClip(clip)));
        Form().lineEditExportVideo->setText(Home("out.webm"));
        QFile older(Home("out.mkv"));
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write(kOlderExport);
    }

    // Starts the job and waits until it is held; true when it got there.
    bool StartHeld(const JobCase& job)
    {
        if (job.analysedFirst) {
            Form().pushButtonAnalyseTrack->click();
            if (!WaitFor([&] { return !window->JobRunning(); }) || !Form().pushButtonExportVideo->isEnabled()) {
                ADD_FAILURE() << "the analysis before the job did not end well";
                return false;
            }
        }
        if (job.exports)
            AnswerInTurn({Question(QMessageBox::Yes)});  // "out.mkv exists. Replace it?"
        (Form().*job.button)->click();
        return WaitFor([&] { return held->Reached(); });
    }

    // Closes the window from inside the event loop, answering the save
    // question with No, and runs the loop until it ends: its result, or 99
    // when it did not end within a prompt wait.
    int CloseAndRunTheLoop(const std::function<void()>& close)
    {
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        watchdog.start(waits::kPromptMs);
        QTimer::singleShot(0, window.get(), [close] {
            AnswerInTurn({Question(QMessageBox::No)});
            close();
        });
        return QApplication::exec();
    }

    // After the loop: the held job is let go; it must stop without writing
    // anything, and the older export stays as it was once the job is over.
    void ExpectTheEnd(int loop, const QMap<QString, QByteArray>& atTheClose)
    {
        held->Release();
        EXPECT_EQ(loop, 0) << "the event loop did not end with the window";
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(w->isVisible()) << "still open: " << w->metaObject()->className() << " "
                                         << w->objectName().toStdString();
        EXPECT_TRUE(WorkerHolder.thread->wait(waits::kJobMs)) << "the job did not end";
        EXPECT_EQ(ReadAll(Home("out.mkv")), kOlderExport);
        const QMap<QString, QByteArray> after = Files(Home());
        for (auto it = after.begin(); it != after.end(); ++it)
            EXPECT_TRUE(atTheClose.contains(it.key()) && atTheClose[it.key()] == it.value())
                << "written after the close: " << it.key().toStdString();
    }

    HeldStabilizer* held = nullptr;
};

class DuringAJob : public Closing, public ::testing::WithParamInterface<std::tuple<JobCase, OtherCase>> {};

TEST_P(DuringAJob, EndsTheLoopClosesEveryWindowAndWritesNothingMore)
{
    const JobCase& job = std::get<0>(GetParam());
    const OtherCase& other = std::get<1>(GetParam());
    ASSERT_NO_FATAL_FAILURE(Prepare(job.step));
    other.open(Form());
    const bool reached = StartHeld(job);
    if (!reached)
        held->Release();
    ASSERT_TRUE(reached) << "the job never came to the point";
    const QMap<QString, QByteArray> atTheClose = Files(Home());
    ExpectTheEnd(CloseAndRunTheLoop([this] { CloseByWindowManager(window.get()); }), atTheClose);
}

const JobCase kJobs[] = {
    {"analysis", &Ui_MainWindow::pushButtonAnalyseTrack, Hold::Analysing, false, false},
    {"reading", &Ui_MainWindow::pushButtonReadTrack, Hold::Reading, true, false},
    {"export", &Ui_MainWindow::pushButtonExportVideo, Hold::Exporting, true, true},
    {"generate_all_analysing", &Ui_MainWindow::pushButtonGenerateAll, Hold::Analysing, false, true},
    {"generate_all_after_its_analysis", &Ui_MainWindow::pushButtonGenerateAll, Hold::AnalysisWritten, false, true},
    {"generate_all_after_its_smoothing", &Ui_MainWindow::pushButtonGenerateAll, Hold::Smoothed, false, true},
    {"generate_all_exporting", &Ui_MainWindow::pushButtonGenerateAll, Hold::Exporting, false, true},
};

const OtherCase kOthers[] = {
    {"help", [](Ui_MainWindow& f) { f.actionHelp->trigger(); }},
    {"about", [](Ui_MainWindow& f) { f.actionAbout->trigger(); }},
    {"about_qt", [](Ui_MainWindow& f) { f.actionAbout_Qt->trigger(); }},
    {"about_opencv", [](Ui_MainWindow& f) { f.actionAbout_OpenCV->trigger(); }},
    {"about_codecs", [](Ui_MainWindow& f) { f.actionAbout_Codecs->trigger(); }},
    {"quick_access", [](Ui_MainWindow& f) { f.actionFile_Settings->trigger(); }},
    {"graph", [](Ui_MainWindow& f) { ClickTab(f, 1); }},
    {"player", [](Ui_MainWindow& f) { ClickTab(f, 4); }},
};

INSTANTIATE_TEST_SUITE_P(Close, DuringAJob, ::testing::Combine(::testing::ValuesIn(kJobs), ::testing::ValuesIn(kOthers)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_with_" +
                                    std::get<1>(info.param).name;
                         });

// The two ways to close the window, during Generate All with Help open.
struct WayCase {
    const char* name;
    std::function<void(MainWindow*)> close;
};

void PrintTo(const WayCase& c, std::ostream* os) { *os << c.name; }

class ClosedBy : public Closing, public ::testing::WithParamInterface<WayCase> {};

TEST_P(ClosedBy, EndsTheProgramsWindowsAndItsJob)
{
    ASSERT_NO_FATAL_FAILURE(Prepare(Hold::Analysing));
    Form().actionHelp->trigger();
    const bool reached = StartHeld(kJobs[3]);
    if (!reached)
        held->Release();
    ASSERT_TRUE(reached) << "the job never came to the point";
    const QMap<QString, QByteArray> atTheClose = Files(Home());
    MainWindow* w = window.get();
    const WayCase& way = GetParam();
    ExpectTheEnd(CloseAndRunTheLoop([w, way] { way.close(w); }), atTheClose);
}

INSTANTIATE_TEST_SUITE_P(
    Close, ClosedBy,
    ::testing::Values(WayCase{"window_manager", [](MainWindow* w) { CloseByWindowManager(w); }},
                      WayCase{"exit", [](MainWindow* w) { w->Form()->actionexit->trigger(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Cancel keeps everything: the window, the other windows, the job.
TEST_F(Closing, CancelKeepsTheWindowsAndTheJob)
{
    ASSERT_NO_FATAL_FAILURE(Prepare(Hold::Analysing));
    Form().actionHelp->trigger();
    const bool reached = StartHeld(kJobs[3]);
    if (!reached)
        held->Release();
    ASSERT_TRUE(reached);
    AnswerInTurn({Question(QMessageBox::Cancel)});
    CloseByWindowManager(window.get());
    held->Release();
    EXPECT_TRUE(window->isVisible());
    bool helpOpen = false;
    for (QWidget* w : QApplication::topLevelWidgets())
        helpOpen |= w->objectName() == "Help" && w->isVisible();
    EXPECT_TRUE(helpOpen);
    ASSERT_TRUE(WaitFor([&] { return !window->JobRunning(); }));
    EXPECT_TRUE(Form().pushButtonExportVideo->isEnabled());  // the job went on to its end
    EXPECT_NE(ReadAll(Home("out.mkv")), kOlderExport);
}

}  // namespace
