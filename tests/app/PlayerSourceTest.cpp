// The Player shows the clip the project names: a new source, however the
// user gives it, shows its own first picture, frame count and rate at once,
// also after another clip was played; the index never reads -1.
#include <QLineEdit>
#include <QTest>

#include "WindowTestSupport.h"
#include "forms/PreviewPlayerForm.h"
#include "player/ImageViewer.h"
#include "player/PreviewPlayer.h"
#include "tests/player/PlayerTestSupport.h"
#include "tests/support/TestMedia.h"

using namespace windowtest;

namespace {

// Two clips told apart by their pictures' size (at the Player's zoom 0.5),
// their length and their rate.
std::string ClipA()
{
    testmedia::ClipSpec clipSpec;  // 320 x 180, 30 frames at 25/s
    return testmedia::MakeClip(clipSpec);
}

std::string ClipB()
{
    testmedia::ClipSpec clipSpec;
    clipSpec.width = 320;
    clipSpec.height = 240;
    clipSpec.frames = 20;
    clipSpec.fpsNum = 10;
    return testmedia::MakeClip(clipSpec);
}

enum class Way { Browse, TypedReturn, TypedFocusOut, ProjectOpened };

struct SourceCase {
    const char* name;
    Way way;
    bool playedBefore;  // clip A was chosen and played first
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class NewSource : public WindowTest, public ::testing::WithParamInterface<SourceCase> {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (HasFailure())
            return;
        a = QString::fromStdString(ClipA());
        b = QString::fromStdString(ClipB());
        ASSERT_FALSE(a.isEmpty());
        ASSERT_FALSE(b.isEmpty());
        Start();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));  // the fields take the focus
        player = window->Preview();
    }
    void Browse(const QString& clip)
    {
        AnswerInTurn({File(clip)});
        Form().pushButtonSourceVideo->click();
    }
    void Type(const QString& clip)
    {
        // A file dialog closed before leaves no window active here.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QLineEdit* field = Form().lineEditSourceVideo;
        field->setFocus();
        ASSERT_TRUE(field->hasFocus());
        field->selectAll();
        QTest::keyClicks(field, clip);
    }
    // Plays a few frames of what the Player holds, then pauses.
    void PlaySome()
    {
        player->form->pushButtonPlayPause->click();
        ASSERT_TRUE(player->capture.Playing());
        ASSERT_TRUE(WaitFor([&] { return player->capture.current >= 5; }));
        player->form->pushButtonPlayPause->click();
        ASSERT_FALSE(player->capture.Playing());
    }
    QImage Shown() const { return player->srcViewer->image(); }

    QString a, b;
    PreviewPlayer* player = nullptr;
};

TEST_P(NewSource, ShowsItsFirstPictureCountAndRateAtOnce)
{
    const SourceCase& c = GetParam();
    const QString projectB = Home("b.kvprj");
    if (c.way == Way::ProjectOpened) {
        Browse(b);
        Form().actionsave_project->trigger();
        ASSERT_TRUE(QFile::copy(DefaultProject(), projectB));
    }
    if (c.playedBefore) {
        Browse(a);
        ASSERT_EQ(Shown().size(), QSize(160, 90));
        PlaySome();
        ASSERT_GE(playertest::NumberIn(Shown()), 5);
    }
    switch (c.way) {
    case Way::Browse:
        Browse(b);
        break;
    case Way::TypedReturn:
        Type(b);
        QTest::keyClick(Form().lineEditSourceVideo, Qt::Key_Return);
        break;
    case Way::TypedFocusOut:
        Type(b);
        Form().lineEditExportVideo->setFocus();
        ASSERT_FALSE(Form().lineEditSourceVideo->hasFocus());
        break;
    case Way::ProjectOpened:
        AnswerInTurn({Question(QMessageBox::No), File(projectB)});
        Form().actionopen_project->trigger();
        break;
    }
    QApplication::processEvents();
    ASSERT_EQ(window->Project().SourceFile, b);
    EXPECT_EQ(Shown().size(), QSize(160, 120));
    EXPECT_EQ(playertest::NumberIn(Shown()), 0);
    EXPECT_EQ(player->form->labelMax->text(), "/19");
    EXPECT_EQ(player->form->horizontalSlider->maximum(), 19);
    EXPECT_EQ(player->form->spinBoxIdx->value(), 0);
    EXPECT_EQ(player->form->spinBoxFPS->value(), 10);

    // Played from there (fast): clip B's frames.
    player->form->spinBoxFPS->setValue(500);
    player->form->pushButtonPlayPause->click();
    ASSERT_TRUE(WaitFor([&] { return !player->capture.Playing(); }));
    EXPECT_EQ(playertest::NumberIn(Shown()), 19);
    EXPECT_EQ(player->form->spinBoxIdx->value(), 19);
}

INSTANTIATE_TEST_SUITE_P(Window, NewSource,
                         ::testing::Values(SourceCase{"first_source_by_the_file_dialog", Way::Browse, false},
                                           SourceCase{"by_the_file_dialog", Way::Browse, true},
                                           SourceCase{"typed_and_return", Way::TypedReturn, true},
                                           SourceCase{"typed_and_leaving_the_field", Way::TypedFocusOut, true},
                                           SourceCase{"project_opened", Way::ProjectOpened, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The start project as a later run opens it, with no source yet: the index
// reads 0; a source typed then reaches the Player.
TEST_F(WindowTest, AStartProjectWithoutSourceLeavesTheIndexAtZero)
{
    Start();
    window.reset();
    Start();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    PreviewPlayer* player = window->Preview();
    EXPECT_EQ(player->form->spinBoxIdx->value(), 0);
    EXPECT_EQ(player->form->horizontalSlider->value(), 0);
    EXPECT_EQ(player->form->labelMax->text(), "/0");

    const QString clip = QString::fromStdString(ClipA());
    ASSERT_FALSE(clip.isEmpty());
    QLineEdit* field = Form().lineEditSourceVideo;
    field->setFocus();
    field->selectAll();  // the default project's name
    QTest::keyClicks(field, clip);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(field->text(), clip);
    EXPECT_EQ(player->form->labelMax->text(), "/29");
    EXPECT_EQ(player->form->spinBoxFPS->value(), 25);
    EXPECT_EQ(player->srcViewer->image().size(), QSize(160, 90));
}

}  // namespace
