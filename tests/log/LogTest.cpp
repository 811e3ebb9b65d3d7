/*
 * Tests of Log on its own form. Add keeps at most 1000 entries and sets the label to the newest
 * text; levels 0 to 3 also append a prefixed line to the view when their switch is on, while other
 * levels change only the label. Clicking a switch rebuilds the view from the kept entries, and
 * Clear empties both the view and the list. The scroll tests check that, after new lines or a
 * rebuild, the view ends on its newest line whether it was shown, hidden or scrolled up. Log also
 * keeps entries before its form exists and after its container is gone.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QWidget>
#include <memory>

#include "log/Log.h"
#include "forms/LogForm.h"

namespace {

// A log of its own on a container, as the settings tab would host it.
struct LogFixture : ::testing::Test {
    // Held in unique_ptrs so a test can destroy the container before the log.
    std::unique_ptr<QWidget> container = std::make_unique<QWidget>();
    std::unique_ptr<Log> log = std::make_unique<Log>();
    void SetUp() override { log->SetupForm(container.get()); }
    QStringList ViewLines() const
    {
        const QString text = log->Form()->plainTextEdit->toPlainText();
        // An empty view gives no lines rather than one empty line.
        return text.isEmpty() ? QStringList() : text.split('\n');
    }
    QString Label() const { return log->Form()->labelLog->text(); }
};

TEST_F(LogFixture, FormStartsWithSwitchesOnAndHiddenExtras)
{
    Ui_Log* f = log->Form();
    // SetupForm names and titles an unnamed container.
    EXPECT_EQ(container->objectName(), "Log");
    EXPECT_EQ(container->windowTitle(), "Logging Window");
    EXPECT_EQ(Label(), "Last Action:");
    EXPECT_TRUE(f->checkBoxInit->isChecked() && f->checkBoxRunning->isChecked() &&
                f->checkBoxWarnings->isChecked() && f->checkBoxErrors->isChecked());
    EXPECT_TRUE(f->checkBoxDebug->isHidden());
    EXPECT_TRUE(f->pushButtonLoad->isHidden());
    EXPECT_TRUE(f->pushButtonSave->isHidden());
    EXPECT_TRUE(f->plainTextEdit->isReadOnly());
}

TEST(LogForm, KeepsTheContainersOwnName)
{
    QWidget box;
    box.setObjectName("groupBoxLog");
    Log log;
    log.SetupForm(&box);
    // A container that already has a name keeps it.
    EXPECT_EQ(box.objectName(), "groupBoxLog");
}

struct LevelCase {
    int level;
    QString line;  // expected view line, empty when only the label changes
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << "level " << c.level; }

class LogLevels : public LogFixture, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LogLevels, PrefixOrLabelOnly)
{
    const LevelCase c = GetParam();
    log->Add(c.level, "message");
    // Every level sets the label. Levels 0 to 3 also add a line whose prefix is padded to nine
    // characters, and every level adds one entry.
    EXPECT_EQ(Label(), "message");
    if (c.line.isEmpty())
        EXPECT_TRUE(ViewLines().isEmpty());
    else
        EXPECT_EQ(ViewLines(), QStringList{c.line});
    EXPECT_EQ(log->Entries().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(All, LogLevels,
                         ::testing::Values(LevelCase{0, "Init     message"}, LevelCase{1, "Run      message"},
                                           LevelCase{2, "Warning  message"}, LevelCase{3, "Error    message"},
                                           LevelCase{4, ""}, LevelCase{5, ""}, LevelCase{7, ""},
                                           LevelCase{-1, ""}));

TEST_F(LogFixture, KeepsAtMostAThousandEntriesButTheViewKeepsItsLines)
{
    for (int i = 1; i <= 1000; ++i)
        log->Add(1, QString::number(i));
    ASSERT_EQ(log->Entries().size(), 1000);
    EXPECT_EQ(log->Entries().first()->text, "1");
    log->Add(1, "1001");
    // The 1001st entry pushes out the oldest, but the view keeps all 1001 lines until a rebuild.
    ASSERT_EQ(log->Entries().size(), 1000);
    EXPECT_EQ(log->Entries().first()->text, "2");
    EXPECT_EQ(log->Entries().last()->text, "1001");
    EXPECT_EQ(ViewLines().size(), 1001);
    // A switch change rebuilds the view from the kept entries.
    log->Form()->checkBoxErrors->click();
    EXPECT_EQ(ViewLines().size(), 1000);
    EXPECT_EQ(ViewLines().first(), "Run      2");
}

TEST_F(LogFixture, SwitchOffHidesAndSwitchOnRestoresInPlace)
{
    log->Form()->checkBoxWarnings->click();  // off
    log->Add(1, "first");
    log->Add(2, "careful");
    log->Add(3, "broken");
    EXPECT_EQ(ViewLines(), (QStringList{"Run      first", "Error    broken"}));
    EXPECT_EQ(Label(), "broken");
    log->Form()->checkBoxWarnings->click();  // on again
    // The warning comes back between the other two lines, and the label keeps the newest text.
    EXPECT_EQ(ViewLines(), (QStringList{"Run      first", "Warning  careful", "Error    broken"}));
    EXPECT_EQ(Label(), "broken");
}

TEST_F(LogFixture, ProgrammaticCheckDoesNotRebuild)
{
    log->Add(1, "kept");
    log->Form()->plainTextEdit->clear();
    // setChecked does not emit clicked, so there is no rebuild, and the next level-1 line still
    // shows: the filter follows the clicks only.
    log->Form()->checkBoxRunning->setChecked(false);
    EXPECT_TRUE(ViewLines().isEmpty());  // no rebuild happened
    log->Add(1, "still shown");          // the switch itself is still on
    EXPECT_EQ(ViewLines(), QStringList{"Run      still shown"});
}

TEST_F(LogFixture, ClearEmptiesViewAndListButNotTheLabel)
{
    log->Add(0, "a");
    log->Add(3, "b");
    log->Form()->pushButtonClear->click();
    EXPECT_TRUE(ViewLines().isEmpty());
    EXPECT_TRUE(log->Entries().isEmpty());
    EXPECT_EQ(Label(), "b");
    // The rebuild works from the now empty list, so the view stays empty.
    log->Form()->checkBoxInit->click();
    EXPECT_TRUE(ViewLines().isEmpty());
    EXPECT_EQ(Label(), "b");
}

TEST_F(LogFixture, LoadAndSaveReportNotSupported)
{
    log->on_pushButtonLoad_clicked();
    log->on_pushButtonSave_clicked();
    // Each button adds one level-2 "Not Supported" line.
    EXPECT_EQ(ViewLines(), (QStringList{"Warning  Not Supported", "Warning  Not Supported"}));
}

// Whether the view shows its newest line: scrolled to the end of a text
// longer than the view, the last line at the view's bottom.
testing::AssertionResult ShowsNewestLine(QPlainTextEdit* view)
{
    QApplication::processEvents();
    const QScrollBar* bar = view->verticalScrollBar();
    // A text that fits the view cannot show scrolling, so that case fails instead of passing by
    // default.
    if (bar->maximum() <= 0)
        return testing::AssertionFailure() << "the text fits the view; nothing to scroll";
    if (bar->value() != bar->maximum())
        return testing::AssertionFailure() << "scrolled to " << bar->value() << " of " << bar->maximum();
    // A point 4 px inside the viewport's bottom-left corner lies in the bottom visible line.
    const int bottom = view->cursorForPosition(QPoint(4, view->viewport()->height() - 4)).blockNumber();
    if (bottom != view->blockCount() - 1)
        return testing::AssertionFailure() << "line " << bottom << " at the bottom of " << view->blockCount();
    return testing::AssertionSuccess();
}

enum class Shown { Throughout, HiddenMeanwhile, OnlyAfterwards };

struct ScrollCase {
    const char* name;
    Shown shown;
    bool userScrolledUp;  // the user looks at older lines when the new ones come
};

void PrintTo(const ScrollCase& c, std::ostream* os) { *os << c.name; }

class LogScroll : public LogFixture, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(LogScroll, TheViewShowsTheNewestLine)
{
    const ScrollCase& c = GetParam();
    QPlainTextEdit* view = log->Form()->plainTextEdit;
    container->resize(420, 300);
    if (c.shown != Shown::OnlyAfterwards)
        container->show();
    for (int i = 1; i <= 100; ++i)
        log->Add(i % 4, QStringLiteral("line %1").arg(i));
    QApplication::processEvents();
    if (c.userScrolledUp)
        view->verticalScrollBar()->setValue(0);
    if (c.shown == Shown::HiddenMeanwhile)
        container->hide();
    for (int i = 101; i <= 130; ++i)
        log->Add(3, QStringLiteral("error %1").arg(i));
    // Shown again, or shown for the first time in the OnlyAfterwards case, before the check.
    container->show();
    EXPECT_TRUE(ShowsNewestLine(view));
    EXPECT_EQ(ViewLines().last(), "Error    error 130");

    // And so for each further line.
    log->Add(2, "one more");
    EXPECT_TRUE(ShowsNewestLine(view));
}

INSTANTIATE_TEST_SUITE_P(
    Views, LogScroll,
    ::testing::Values(ScrollCase{"shown", Shown::Throughout, false},
                      ScrollCase{"shown_user_scrolled_up", Shown::Throughout, true},
                      ScrollCase{"hidden_meanwhile", Shown::HiddenMeanwhile, false},
                      ScrollCase{"hidden_meanwhile_user_scrolled_up", Shown::HiddenMeanwhile, true},
                      ScrollCase{"shown_only_afterwards", Shown::OnlyAfterwards, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A switch change rebuilds the view: it ends on the newest line, too.
TEST_F(LogFixture, RebuiltViewShowsTheNewestLine)
{
    container->resize(420, 300);
    container->show();
    for (int i = 1; i <= 100; ++i)
        log->Add(i % 4, QStringLiteral("line %1").arg(i));
    // The view is scrolled to the top, then clicking a switch rebuilds it.
    log->Form()->plainTextEdit->verticalScrollBar()->setValue(0);
    log->Form()->checkBoxInit->click();
    EXPECT_TRUE(ShowsNewestLine(log->Form()->plainTextEdit));
}

TEST(LogWithoutForm, KeepsEntriesUntilTheFormExists)
{
    Log log;
    log.Add(3, "early");
    ASSERT_EQ(log.Entries().size(), 1);
    QWidget box;
    log.SetupForm(&box);
    // Clicking a switch rebuilds the new view from the entry added before the form existed.
    log.Form()->checkBoxRunning->click();
    EXPECT_EQ(log.Form()->plainTextEdit->toPlainText(), "Error    early");
}

// The settings tab can go before the log does (shut-down, a late queued
// record, a save message): entries are then kept in the list only.
TEST_F(LogFixture, OutlivesItsContainer)
{
    log->Add(1, "shown");
    container.reset();
    log->Add(3, "after the form");
    // With the container gone, Add and Clear work on the list only; Clear removes the first two
    // entries, so only "kept" remains.
    log->on_pushButtonClear_clicked();
    log->Add(2, "kept");
    ASSERT_EQ(log->Entries().size(), 1);
    EXPECT_EQ(log->Entries()[0]->text, "kept");
}

}  // namespace
