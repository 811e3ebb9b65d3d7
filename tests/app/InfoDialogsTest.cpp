/*
 * Builds each information dialog and checks its text against the libraries the program runs with,
 * its form's name, size, title and icon, and how the help text describes the title states, the
 * export rate and the player layout. Version strings come from Qt, OpenCV, Qwt, FFmpeg and libvpx
 * at run time, so the checks follow whichever versions are linked. The last test checks
 * FillTextView's substitution on its own.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>
#include <QTextEdit>
#include <opencv2/core/utility.hpp>
#include <qwt_global.h>
#include <vpx/vpx_codec.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/avutil.h>
}

#include "app/InfoDialogs.h"
#include "app/Resources.h"
#include "forms/PreviewPlayerForm.h"
#include "tests/app/DialogDriver.h"

namespace {

struct InfoDialogsTest : ::testing::Test {
    apptest::ScratchHome home;
    // Registered once for the suite, before any dialog is built, so the dialogs of every test find
    // the registered resources.
    static void SetUpTestSuite() { RegisterResources(); }
};

// Plain text of the named child view; when no such child exists the result names the missing view,
// so a contains check fails with a readable value.
template <class View = QTextBrowser>
QString Text(QDialog& dialog, const char* view = "textBrowser")
{
    auto* v = dialog.findChild<View*>(view);
    return v ? v->toPlainText() : QString("<no %1>").arg(view);
}

TEST_F(InfoDialogsTest, AboutShowsTheAlphaStageAndTheGpl)
{
    About about;
    const QString text = Text(about);
    EXPECT_TRUE(text.contains("Version 0.4.1 (Alpha)"));
    EXPECT_FALSE(text.contains("(Beta)"));
    // The installed GPL-3 text, line by line as it stands in the file.
    const QStringList lines = text.split(QRegularExpression(R"([\n\x{2028}\x{2029}])"));
    EXPECT_TRUE(lines.contains("                    GNU GENERAL PUBLIC LICENSE"));
    EXPECT_TRUE(lines.contains("                       Version 3, 29 June 2007"));
    EXPECT_FALSE(text.contains("XXX"));
}

TEST_F(InfoDialogsTest, AboutQtNamesTheRunTimeQtAndTheCompiler)
{
    AboutQt dialog;
    const QString text = Text(dialog);
    EXPECT_TRUE(text.contains(QString("Qt library, version %1,").arg(qVersion())));
    EXPECT_TRUE(text.contains(CompilerDescription()));
    // The compiler description starts with the compiler's name and ends with the CPU architecture
    // the build targets.
    EXPECT_TRUE(CompilerDescription().startsWith("GCC ") || CompilerDescription().startsWith("Clang "));
    EXPECT_TRUE(CompilerDescription().endsWith(QSysInfo::buildCpuArchitecture()));
    EXPECT_TRUE(text.contains(QString("Qwt, version %1").arg(QWT_VERSION_STR)));
    EXPECT_TRUE(text.contains("Qwt License"));
    EXPECT_TRUE(text.contains("Version 2.1, February 1999"));  // the LGPL 2.1 text
    EXPECT_TRUE(text.contains("Version 3, 29 June 2007"));     // the LGPL 3 text
    EXPECT_FALSE(text.contains("XXX"));
}

TEST_F(InfoDialogsTest, AboutOpenCVIsAnEditableTextWithTheLinkedVersion)
{
    AboutOpenCV dialog;
    auto* edit = dialog.findChild<QTextEdit*>("textEdit");
    ASSERT_TRUE(edit);
    // QTextBrowser derives from QTextEdit, so a failed cast shows the view is a plain editable
    // QTextEdit.
    EXPECT_FALSE(qobject_cast<QTextBrowser*>(edit));
    const QString text = edit->toPlainText();
    EXPECT_TRUE(text.contains(QString("version %1.").arg(QString::fromStdString(cv::getVersionString()))));
    EXPECT_TRUE(text.contains("Apache License"));
    EXPECT_FALSE(text.contains("XXX"));

    dialog.show();
    // Text typed at the start survives hiding and showing again, so showing does not refill the
    // view.
    edit->moveCursor(QTextCursor::Start);
    QTest::keyClicks(edit, "my note ");
    dialog.hide();
    dialog.show();
    EXPECT_TRUE(edit->toPlainText().startsWith("my note "));
}

TEST_F(InfoDialogsTest, AboutCodecsNamesTheLinkedLibrariesAndHasNoIcon)
{
    AboutCodecs dialog;
    EXPECT_EQ(dialog.windowTitle(), "Dialog");
    EXPECT_TRUE(dialog.windowIcon().isNull());
    const QString text = Text(dialog);
    EXPECT_TRUE(text.contains(QString("FFmpeg version %1:").arg(av_version_info())));
    // avcodec_version packs major, minor and micro into one integer; the AV_VERSION macros take
    // them apart to build the dotted form.
    const unsigned v = avcodec_version();
    EXPECT_TRUE(text.contains(
        QString("libavcodec %1.%2.%3").arg(AV_VERSION_MAJOR(v)).arg(AV_VERSION_MINOR(v)).arg(AV_VERSION_MICRO(v))));
    EXPECT_TRUE(text.contains(avcodec_configuration()));
    EXPECT_TRUE(text.contains(QString("version %1,").arg(vpx_codec_version_str())));
    EXPECT_FALSE(text.contains("OpenH264"));  // not linked by Kavoret
    EXPECT_FALSE(text.contains("XXX"));
}

TEST_F(InfoDialogsTest, FormsGiveNamesSizesAndIcons)
{
    About about;
    AboutQt qt;
    AboutOpenCV opencv;
    AboutCodecs codecs;
    Help help;
    // Each dialog's expected object name, form size and whether its window has an icon; all share
    // the title "Dialog".
    const struct {
        QDialog* dialog;
        const char* name;
        QSize size;
        bool icon;
    } cases[] = {
        {&about, "About", {580, 739}, true},      {&qt, "AboutQt", {519, 669}, true},
        {&opencv, "AboutOpenCV", {559, 557}, true}, {&codecs, "AboutCodecs", {662, 751}, false},
        {&help, "Help", {1205, 714}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.dialog->objectName(), c.name);
        EXPECT_EQ(c.dialog->size(), c.size) << c.name;
        EXPECT_EQ(c.dialog->windowTitle(), "Dialog") << c.name;
        // Compares only whether an icon is set, not which one.
        EXPECT_EQ(!c.dialog->windowIcon().isNull(), c.icon) << c.name;
    }
}

TEST_F(InfoDialogsTest, HelpNamesTheTitleStatesAndTheExportRateAsTheProgramHasThem)
{
    Help help;
    // simplified collapses runs of whitespace into single spaces, so phrases wrapped across lines
    // in the help match one-line strings.
    const QString text = Text(help).simplified();
    // Generate All shows BUSY throughout; EXPORTING belongs to the export job alone.
    EXPECT_TRUE(text.contains("BUSY while it analyses, reads the data files or runs Generate All (its export "
                              "included), EXPORTING while Export Stabilized Video runs on its own"));
    // The export is written at the source's exact rate.
    EXPECT_TRUE(text.contains("26.777 fps stays 26.777"));
    EXPECT_FALSE(text.contains("whole frames per second"));
    EXPECT_FALSE(text.contains("--default-duration"));
}

// The player's two pictures stand one above the other, and the help says so.
TEST_F(InfoDialogsTest, HelpPlacesThePlayersPicturesAsThePlayerDoes)
{
    QWidget player;
    Ui_PreviewPlayer form;
    form.setupUi(&player);
    // Resizing, showing and processing events lets the layouts assign geometries before they are
    // read.
    player.resize(1400, 900);
    player.show();
    QApplication::processEvents();
    const QRect source = form.scrollAreaPlaySrc->geometry();
    const QRect stabilized = form.scrollAreaPlayExport->geometry();
    // QRect::bottom is the last row inside the rectangle, so touching rectangles pass as one above
    // the other.
    EXPECT_LE(source.bottom(), stabilized.top()) << "source above";
    EXPECT_EQ(source.left(), stabilized.left()) << "in one column";

    Help help;
    const QString text = Text(help).simplified();
    EXPECT_TRUE(text.contains("The Player tab shows the source picture above the stabilized one"));
    EXPECT_FALSE(text.contains("side by side", Qt::CaseInsensitive));
    EXPECT_FALSE(text.contains("side-by-side", Qt::CaseInsensitive));
}

TEST_F(InfoDialogsTest, FillTextViewReplacesEveryOccurrenceCaseSensitively)
{
    QTextEdit view;
    view.setHtml("<p>A (Beta) B (Beta) (beta)</p>");
    // Both (Beta) become (Alpha); (beta) differs in case and stays.
    FillTextView(&view, {{"(Beta)", "(Alpha)"}});
    EXPECT_EQ(view.toPlainText(), "A (Alpha) B (Alpha) (beta)");
}

}  // namespace
