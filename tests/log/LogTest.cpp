#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <memory>

#include "log/Log.h"
#include "forms/LogForm.h"

namespace {

// A log of its own on a container, as the settings tab would host it.
struct LogFixture : ::testing::Test {
    std::unique_ptr<QWidget> container = std::make_unique<QWidget>();
    std::unique_ptr<Log> log = std::make_unique<Log>();
    void SetUp() override { log->SetupForm(container.get()); }
    QStringList ViewLines() const
    {
        const QString text = log->Form()->plainTextEdit->toPlainText();
        return text.isEmpty() ? QStringList() : text.split('\n');
    }
    QString Label() const { return log->Form()->labelLog->text(); }
};

TEST_F(LogFixture, FormStartsWithSwitchesOnAndHiddenExtras)
{
    Ui_Log* f = log->Form();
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
    EXPECT_EQ(ViewLines(), (QStringList{"Run      first", "Warning  careful", "Error    broken"}));
    EXPECT_EQ(Label(), "broken");
}

TEST_F(LogFixture, ProgrammaticCheckDoesNotRebuild)
{
    log->Add(1, "kept");
    log->Form()->plainTextEdit->clear();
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
    log->Form()->checkBoxInit->click();
    EXPECT_TRUE(ViewLines().isEmpty());
    EXPECT_EQ(Label(), "b");
}

TEST_F(LogFixture, LoadAndSaveReportNotSupported)
{
    log->on_pushButtonLoad_clicked();
    log->on_pushButtonSave_clicked();
    EXPECT_EQ(ViewLines(), (QStringList{"Warning  Not Supported", "Warning  Not Supported"}));
}

TEST(LogWithoutForm, KeepsEntriesUntilTheFormExists)
{
    Log log;
    log.Add(3, "early");
    ASSERT_EQ(log.Entries().size(), 1);
    QWidget box;
    log.SetupForm(&box);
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
    log->on_pushButtonClear_clicked();
    log->Add(2, "kept");
    ASSERT_EQ(log->Entries().size(), 1);
    EXPECT_EQ(log->Entries()[0]->text, "kept");
}

}  // namespace
