// What the window checks before a job writes anything, as the user meets
// it: files named twice, a Matroska file the user never named, an export
// without a name, a source that can be read only once, and data of another
// clip under the source's name.
#include <QFileInfo>
#include <sys/stat.h>
#include <filesystem>

#include "WindowTestSupport.h"
#include "forms/PreviewPlayerForm.h"
#include "player/ImageViewer.h"
#include "player/PreviewPlayer.h"
#include "stabilizer/CameraPath.h"
#include "stabilizer/Stabilize.h"
#include "stabilizer/WorkerHolder.h"
#include "tests/support/StalledSource.h"
#include "tests/support/TestMedia.h"

using namespace windowtest;

namespace {

bool Logged(int level, const QString& text)
{
    for (const LogEntry* e : TheLog.Entries())
        if (e->level == level && e->text == text)
            return true;
    return false;
}

// A small shaky clip copied into the home folder, so that it can be replaced.
QString ClipAt(const QString& path, int width = 320, int height = 180)
{
    testmedia::ClipSpec clip;
    clip.frames = 12;
    clip.shake = true;
    clip.width = width;
    clip.height = height;
    std::filesystem::copy_file(testmedia::MakeClip(clip), path.toStdString(),
                               std::filesystem::copy_options::overwrite_existing);
    return path;
}

class JobStart : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (HasFailure())
            return;
        Start();
        source = ClipAt(Home("clip.mp4"));
        Form().lineEditSourceVideo->setText(source);
        Form().lineEditTrackingPathFile->setText(Home("Tracking.dat"));
        Form().lineEditStabilizeFile->setText(Home("Stabilize.dat"));
        Form().lineEditExportVideo->setText(Home("trip.webm"));
        TheLog.ClearEntries();
    }
    // The job ran to its end (true), or never started.
    bool Ran(QAbstractButton* button)
    {
        button->click();
        if (!window->JobRunning())
            return false;
        EXPECT_TRUE(WaitFor([&] { return !window->JobRunning(); }));
        return true;
    }
    void Analyse() { ASSERT_TRUE(Ran(Form().pushButtonAnalyseTrack)); }
    void ExpectIdleWithOneError(const QString& line)
    {
        EXPECT_EQ(Errors(), QStringList{line});
        EXPECT_EQ(window->windowTitle(), "IDLE Start.kvprj @ Kavoret");
        EXPECT_TRUE(Form().pushButtonGenerateAll->isEnabled());
    }
    QString source;
};

// Generate All with the tracking file pointed at the source: refused before
// anything is written, the source byte for byte as it was.
TEST_F(JobStart, GenerateAllOverTheSourceIsRefused)
{
    const QByteArray before = ReadAll(source);
    Form().lineEditTrackingPathFile->setText(source);
    EXPECT_FALSE(Ran(Form().pushButtonGenerateAll));
    ExpectIdleWithOneError("Refused: Source Video File and Tracking Path File are one file");
    EXPECT_TRUE(ReadAll(source) == before);
    EXPECT_FALSE(QFile::exists(source + ".cfg"));
    EXPECT_FALSE(QFile::exists(Home("trip.mkv")));
}

// The open project and the configuration are files no job writes.
TEST_F(JobStart, AnalysisOverTheProjectOrTheConfigurationIsRefused)
{
    const QByteArray project = ReadAll(DefaultProject());
    ASSERT_FALSE(project.isEmpty());
    Form().lineEditStabilizeFile->setText(Home("Kavoret/Start/../Start/Start.kvprj"));
    EXPECT_FALSE(Ran(Form().pushButtonAnalyseTrack));
    ExpectIdleWithOneError("Refused: Stabilize File and project file are one file");
    EXPECT_TRUE(ReadAll(DefaultProject()) == project);

    TheLog.ClearEntries();
    Form().lineEditStabilizeFile->setText(Home("Stabilize.dat"));
    Form().lineEditTrackingPathFile->setText(Configuration::FilePath());
    EXPECT_FALSE(Ran(Form().pushButtonAnalyseTrack));
    ExpectIdleWithOneError("Refused: Tracking Path File and configuration file are one file");
}

struct ReplaceCase {
    const char* name;
    bool generateAll;  // else Export after an analysis
    QMessageBox::StandardButton answer;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class ExistingMatroska : public JobStart, public ::testing::WithParamInterface<ReplaceCase> {};

// "trip.webm" makes "trip.mkv", a name the user never typed: a file there is
// replaced only when the user says so, asked before the job (and so before
// Generate All's analysis).
TEST_P(ExistingMatroska, IsReplacedOnlyWhenTheUserAgrees)
{
    const ReplaceCase& c = GetParam();
    if (!c.generateAll)
        Analyse();
    const QByteArray own = "the user's own video";
    {
        QFile f(Home("trip.mkv"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(own);
    }
    TheLog.ClearEntries();
    QString title;
    AnswerQuestion(c.answer, &title);
    QAbstractButton* button = c.generateAll ? static_cast<QAbstractButton*>(Form().pushButtonGenerateAll)
                                            : static_cast<QAbstractButton*>(Form().pushButtonExportVideo);
    const bool ran = Ran(button);
    EXPECT_EQ(title, "Export Video File");
    EXPECT_EQ(ran, c.answer == QMessageBox::Yes);
    if (c.answer == QMessageBox::No) {
        EXPECT_TRUE(ReadAll(Home("trip.mkv")) == own);
        EXPECT_TRUE(Errors().isEmpty()) << Errors().join('|').toStdString();
        int lines = 0;
        for (const LogEntry* e : TheLog.Entries())
            lines += e->level <= 3;
        EXPECT_EQ(lines, 1);
        EXPECT_TRUE(Logged(1, "Export cancelled, kept trip.mkv"));
        EXPECT_EQ(QFile::exists(Home("Tracking.dat")), !c.generateAll);  // no analysis started
    } else {
        EXPECT_TRUE(Logged(1, "Exporting Video finished!"));
        EXPECT_FALSE(ReadAll(Home("trip.mkv")) == own);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, ExistingMatroska,
                         ::testing::Values(ReplaceCase{"generate_all_no", true, QMessageBox::No},
                                           ReplaceCase{"export_no", false, QMessageBox::No},
                                           ReplaceCase{"export_yes", false, QMessageBox::Yes}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without an existing Matroska file nothing is asked.
TEST_F(JobStart, NoQuestionWithoutAMatroskaFile)
{
    EXPECT_TRUE(Ran(Form().pushButtonGenerateAll));
    EXPECT_TRUE(Logged(1, "Exporting Video finished!"));
    EXPECT_TRUE(QFile::exists(Home("trip.mkv")));
}

struct NameCase {
    const char* name;
    bool generateAll;
    const char* exportField;  // under the home folder ("" empty)
    const char* line;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class ExportName : public JobStart, public ::testing::WithParamInterface<NameCase> {};

// No hidden ".mkv" in the working folder or in a folder.
TEST_P(ExportName, WithoutAFileNameIsRefused)
{
    const NameCase& c = GetParam();
    if (!c.generateAll)
        Analyse();
    ASSERT_TRUE(QDir().mkpath(Home("videos")));
    Form().lineEditExportVideo->setText(*c.exportField ? Home(c.exportField) : QString());
    TheLog.ClearEntries();
    EXPECT_FALSE(Ran(c.generateAll ? static_cast<QAbstractButton*>(Form().pushButtonGenerateAll)
                                   : static_cast<QAbstractButton*>(Form().pushButtonExportVideo)));
    EXPECT_EQ(Errors(), QStringList{c.line});
    EXPECT_FALSE(QFile::exists(Home("videos/.mkv")));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(".mkv")));
    EXPECT_EQ(QFile::exists(Home("Tracking.dat")), !c.generateAll);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ExportName,
    ::testing::Values(NameCase{"generate_all_empty", true, "", "Refused: Export Video File is empty"},
                      NameCase{"export_empty", false, "", "Refused: Export Video File is empty"},
                      NameCase{"generate_all_folder", true, "videos", "Refused: Export Video File names a folder"},
                      NameCase{"export_folder_slash", false, "videos/", "Refused: Export Video File names a folder"}),
    [](const auto& info) { return std::string(info.param.name); });

// A target that cannot be replaced is refused at once, before any question
// and before the job: with its name and the cause, its bytes and mode kept.
struct TargetCase {
    const char* name;
    bool generateAll;    // else Analyse
    const char* field;   // "tracking" or "export" (the Matroska file trip.mkv)
    const char* target;  // what is put under the name: "folder", "fifo", "444", or a path of its own
    const char* line;
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class UnreplaceableTarget : public JobStart, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(UnreplaceableTarget, IsRefusedBeforeAnyQuestionAndTheJob)
{
    const TargetCase& c = GetParam();
    const bool tracking = std::string(c.field) == "tracking";
    QString path = Home(tracking ? "Tracking.dat" : "trip.mkv");
    const QByteArray bytes = "the user's own file";
    const std::string kind = c.target;
    if (kind == "folder") {
        ASSERT_TRUE(QDir().mkpath(path));
    } else if (kind == "fifo") {
        ASSERT_EQ(::mkfifo(path.toLocal8Bit().constData(), 0644), 0);
    } else if (kind == "444") {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    } else {
        path = QString::fromUtf8(c.target);
    }
    if (tracking)
        Form().lineEditTrackingPathFile->setText(path);
    QString title;
    AnswerQuestion(QMessageBox::Yes, &title);
    const QString own = QStringLiteral("the test's own question");
    EXPECT_FALSE(Ran(c.generateAll ? static_cast<QAbstractButton*>(Form().pushButtonGenerateAll)
                                   : static_cast<QAbstractButton*>(Form().pushButtonAnalyseTrack)));
    EXPECT_EQ(title, "");  // nothing was asked
    ExpectIdleWithOneError(c.line);
    if (kind == "444") {
        EXPECT_TRUE(ReadAll(path) == bytes);
        EXPECT_EQ(QFileInfo(path).permissions() & 0x7077, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    EXPECT_FALSE(QFile::exists(Home("Stabilize.dat")));  // no analysis ran
    // The answer still waiting goes to a question of the test's own.
    QMessageBox::question(window.get(), own, own);
    EXPECT_EQ(title, own);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, UnreplaceableTarget,
    ::testing::Values(TargetCase{"mkv_folder", true, "export", "folder", "Export refused: trip.mkv is a folder"},
                      TargetCase{"mkv_read_only", true, "export", "444", "Export refused: trip.mkv is read-only"},
                      TargetCase{"mkv_fifo", true, "export", "fifo", "Export refused: trip.mkv is no regular file"},
                      TargetCase{"tracking_read_only", false, "tracking", "444", "Refused: Tracking.dat is read-only"},
                      TargetCase{"tracking_folder", false, "tracking", "folder", "Refused: Tracking.dat is a folder"},
                      TargetCase{"tracking_fifo", true, "tracking", "fifo", "Refused: Tracking.dat is no regular file"},
                      TargetCase{"tracking_dev_null", false, "tracking", "/dev/null",
                                 "Refused: null is no regular file"},
                      TargetCase{"tracking_missing_folder", false, "tracking", "/nowhere/Tracking.dat",
                                 "Refused: cannot write in /nowhere (No such file or directory)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A pipe delivers its clip once: Generate All, which reads the source a
// second time to export it, is refused before its analysis.
TEST_F(JobStart, GenerateAllOnAPipeIsRefusedBeforeItsAnalysis)
{
    stalled::Fifo fifo("window_pipe_source", "pipe.mp4");
    Form().lineEditSourceVideo->setText(QString::fromStdString(fifo.path));
    EXPECT_FALSE(Ran(Form().pushButtonGenerateAll));
    ExpectIdleWithOneError("Refused, the export reads its source twice: pipe.mp4 is no file");
    EXPECT_FALSE(QFile::exists(Home("Tracking.dat")));
}

// The preview opens its source on the window's thread: a pipe without a
// writer chosen in the Source dialog is not opened, and the log says so.
TEST_F(JobStart, ThePreviewDoesNotOpenAPipe)
{
    stalled::Fifo fifo("window_pipe_preview", "pipe.mp4");
    const QString pipe = QString::fromStdString(fifo.path);
    EXPECT_TRUE(stalled::ReturnsHere(
        [&] {
            AnswerInTurn({File(pipe)});
            Form().pushButtonSourceVideo->click();
        },
        [&] { fifo.Rescue(); }))
        << "the window waited for the pipe";
    EXPECT_EQ(Form().lineEditSourceVideo->text(), pipe);
    EXPECT_EQ(Errors(), QStringList{"Preview not opened, no regular file: pipe.mp4"});
}

// Another clip of another size replaces the analysed one under its name: the
// data are out of date for it, the preview shows the new clip uncorrected,
// the export writes nothing and reading the data files says so at once.
TEST_F(JobStart, AnotherClipUnderTheNameIsNotCorrectedWithTheOldData)
{
    Analyse();
    Form().pushButtonCalculateTrack->click();
    ASSERT_TRUE(CameraPathX.IsValid());
    ClipAt(source, 480, 270);
    const QStringList otherClip{"Out of date!", "Analysis made from another clip: analyse again"};
    TheLog.ClearEntries();
    AnswerInTurn({File(source)});
    Form().pushButtonSourceVideo->click();  // the preview opens the new clip and shows it
    Form().lineEditExportVideo->setText(Home("trip.webm"));

    PreviewPlayer& player = *window->Preview();
    player.form->spinBoxIdx->setValue(5);
    QApplication::processEvents();
    EXPECT_EQ(Errors(), otherClip);
    EXPECT_TRUE(player.expViewer->image() == player.srcViewer->image()) << "the new clip was corrected";

    TheLog.ClearEntries();
    Ran(Form().pushButtonExportVideo);
    EXPECT_EQ(Errors(), otherClip);
    EXPECT_FALSE(QFile::exists(Home("trip.mkv")));

    TheLog.ClearEntries();
    ASSERT_TRUE(Ran(Form().pushButtonReadTrack));
    EXPECT_EQ(Errors(), otherClip + QStringList{"Tracking file out of date!"});
    EXPECT_FALSE(Form().pushButtonCalculateTrack->isEnabled());
    EXPECT_FALSE(Form().pushButtonExportVideo->isEnabled());
}

}  // namespace
