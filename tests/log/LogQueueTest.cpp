/*
 * Tests of the cross-thread log path. LogFromThread posts a record to the WorkerLogQueue published
 * with SetLogQueue: a post from the GUI thread lands in TheLog before it returns, while posts from
 * other threads arrive through the worker's SignalLogEntry and its AddLogEntry slot. With no
 * worker published, posts are dropped. CopyTextCut limits texts to 79 bytes and does not split a
 * UTF-8 character. Each test gets a fresh worker, while TheLog's form stays on one container
 * shared by the whole suite.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QWidget>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "forms/LogForm.h"
#include "log/Log.h"
#include "log/LogQueue.h"
#include "tests/support/Waits.h"

namespace {

QStringList Texts()
{
    QStringList texts;
    for (const LogEntry* e : TheLog.Entries())
        texts << e->text;
    return texts;
}

// Processes events in 10 ms slices until the log holds count entries or kPromptMs has passed. It
// does not fail on timeout; callers check the count afterwards.
void DrainUntil(int count)
{
    QElapsedTimer timer;
    timer.start();
    while (TheLog.Entries().size() < count && timer.elapsed() < waits::kPromptMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The worker exists as it does after start-up: created on the GUI thread,
// its signal wired to its own drain slot, then published in the holder.
struct LogQueueFixture : ::testing::Test {
    // Created once for the suite, so TheLog's form stays in place across all of its tests.
    static inline QWidget* container = nullptr;
    std::unique_ptr<WorkerLogQueue> worker;

    static void SetUpTestSuite()
    {
        container = new QWidget;
        TheLog.SetupForm(container);
    }
    void SetUp() override
    {
        TheLog.ClearEntries();
        worker = std::make_unique<WorkerLogQueue>();
        // Sender and receiver are the same object living on the GUI thread, so a signal emitted
        // from another thread is queued and AddLogEntry runs in the GUI event loop.
        QObject::connect(worker.get(), &WorkerLogQueue::SignalLogEntry, worker.get(), &WorkerLogQueue::AddLogEntry);
        // Published only after the connection exists, so no post can emit an unwired signal.
        SetLogQueue(worker.get());
    }
    void TearDown() override
    {
        // Lets records still queued by the test reach the log before the worker is unpublished and
        // destroyed.
        QCoreApplication::processEvents();
        SetLogQueue(nullptr);
        worker.reset();
    }
};

TEST(LogQueueNoWorker, PostsBeforeTheWorkerExistAreDropped)
{
    SetLogQueue(nullptr);  // no worker published
    const int before = TheLog.Entries().size();
    LogFromThread(3, "lost");
    QCoreApplication::processEvents();
    EXPECT_EQ(TheLog.Entries().size(), before);
}

TEST_F(LogQueueFixture, GuiThreadPostArrivesBeforeThePostReturns)
{
    LogFromThread(1, "at once");
    ASSERT_EQ(Texts(), QStringList{"at once"});
    EXPECT_EQ(TheLog.Entries().first()->level, 1);
    // A GUI-thread post leaves nothing waiting in the worker's records.
    EXPECT_TRUE(worker->records.isEmpty());
}

TEST_F(LogQueueFixture, ProgressLevelsReachOnlyTheLabel)
{
    TheLog.Form()->plainTextEdit->clear();
    // Level 4 changes only the label; the view gets no line.
    LogFromThread(4, "Frame 20");
    EXPECT_EQ(TheLog.Form()->labelLog->text(), "Frame 20");
    EXPECT_TRUE(TheLog.Form()->plainTextEdit->toPlainText().isEmpty());
}

TEST_F(LogQueueFixture, LongTextsAreCutTo79Bytes)
{
    const std::string exact(79, 'a');
    const std::string longer(200, 'b');
    LogFromThread(1, exact.c_str());
    LogFromThread(1, longer.c_str());
    // A 79-byte text is kept whole, and a 200-byte text is cut to 79 bytes.
    EXPECT_EQ(Texts(), (QStringList{QString::fromStdString(exact), QString::fromStdString(std::string(79, 'b'))}));
}

struct CutCase {
    std::string text;
    size_t kept;  // bytes that survive the cut
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.text.size() << " bytes, keep " << c.kept; }

class TextCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(TextCut, NeverSplitsACharacter)
{
    const CutCase c = GetParam();
    // An 80-byte buffer holds at most 79 bytes plus the terminator; it is prefilled with 'x' so
    // the checks see only what CopyTextCut wrote.
    char buffer[80];
    std::memset(buffer, 'x', sizeof buffer);
    CopyTextCut(buffer, sizeof buffer, c.text.c_str());
    EXPECT_EQ(std::strlen(buffer), c.kept);
    EXPECT_EQ(std::string(buffer), c.text.substr(0, c.kept));
}

// 77 + 2 bytes for é fits exactly, 78 + 2 would need 80 so é goes, 76 + 3 bytes for € fits, and a
// cut inside € or inside a 4-byte character drops the whole character. Lead bytes with no
// continuation are kept as plain bytes up to 79.
INSTANTIATE_TEST_SUITE_P(
    Utf8, TextCut,
    ::testing::Values(CutCase{"", 0}, CutCase{"short", 5}, CutCase{std::string(79, 'a'), 79},
                      CutCase{std::string(80, 'a'), 79}, CutCase{std::string(77, 'a') + "\xC3\xA9", 79},      // é fits
                      CutCase{std::string(78, 'a') + "\xC3\xA9", 78},                                         // é would split
                      CutCase{std::string(76, 'a') + "\xE2\x82\xAC" + "z", 79},                               // € fits exactly
                      CutCase{std::string(77, 'a') + "\xE2\x82\xAC", 77},                                     // € split after 2
                      CutCase{std::string(78, 'a') + "\xE2\x82\xAC", 78},                                     // € split after 1
                      CutCase{std::string(76, 'a') + "\xF0\x9F\x8E\xA5", 76},                                 // 4-byte char
                      CutCase{std::string(40, 'a') + std::string(20, '\xD0') + std::string(40, 'b'), 79}));  // no continuation

TEST_F(LogQueueFixture, PostsFromAnotherThreadKeepTheirOrderAroundAGuiPost)
{
    std::thread other([] {
        LogFromThread(1, "worker 1");
        LogFromThread(1, "worker 2");
        LogFromThread(1, "worker 3");
    });
    // All three worker posts are waiting in the queue before the GUI post is made.
    other.join();
    // The GUI thread's own post drains the oldest record at once...
    LogFromThread(1, "gui 4");
    // ...and the queued signals bring in the rest, so the order is that of the posts.
    DrainUntil(4);
    EXPECT_EQ(Texts(), (QStringList{"worker 1", "worker 2", "worker 3", "gui 4"}));
    EXPECT_TRUE(worker->records.isEmpty());
}

// Lines that come through the queue, also while the view is hidden, leave
// the view on the newest of them.
TEST_F(LogQueueFixture, TheViewShowsTheNewestLineFromTheWorker)
{
    QPlainTextEdit* view = TheLog.Form()->plainTextEdit;
    view->clear();
    container->resize(420, 300);
    for (bool hiddenMeanwhile : {false, true}) {
        SCOPED_TRACE(hiddenMeanwhile ? "hidden meanwhile" : "shown");
        TheLog.ClearEntries();
        container->show();
        QCoreApplication::processEvents();
        // Scrolling to the top stands for a user reading older lines when the new ones arrive.
        view->verticalScrollBar()->setValue(0);  // the user reads older lines
        if (hiddenMeanwhile)
            container->hide();
        std::thread other([] {
            for (int i = 1; i <= 80; ++i)
                LogFromThread(3, ("worker " + std::to_string(i)).c_str());
        });
        other.join();
        DrainUntil(80);
        ASSERT_EQ(TheLog.Entries().size(), 80);
        container->show();
        QCoreApplication::processEvents();
        const QScrollBar* bar = view->verticalScrollBar();
        EXPECT_GT(bar->maximum(), 0);
        EXPECT_EQ(bar->value(), bar->maximum());
        // The block at the bottom edge of the viewport is the 80th line, with the level-3 prefix.
        EXPECT_EQ(view->cursorForPosition(QPoint(4, view->viewport()->height() - 4)).block().text(),
                  "Error    worker 80");
    }
    container->hide();
}

TEST_F(LogQueueFixture, ManyThreadsLoseNothingAndKeepEachThreadsOrder)
{
    constexpr int kThreads = 4, kPosts = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kPosts; ++i)
                LogFromThread(1, (std::to_string(t) + ":" + std::to_string(i)).c_str());
        });
    // Drain while they post.
    DrainUntil(kThreads * kPosts);
    for (auto& th : threads)
        th.join();
    DrainUntil(kThreads * kPosts);
    ASSERT_EQ(TheLog.Entries().size(), kThreads * kPosts);
    // Holds the sequence number expected next from each thread: threads may interleave with each
    // other, but each thread's own posts must come in order.
    std::vector<int> next(kThreads, 0);
    for (const QString& text : Texts()) {
        const QStringList parts = text.split(':');
        const int t = parts[0].toInt();
        EXPECT_EQ(parts[1].toInt(), next[t]) << text.toStdString();
        next[t] = parts[1].toInt() + 1;
    }
}

}  // namespace
