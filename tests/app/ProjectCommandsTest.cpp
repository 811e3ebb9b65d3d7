// New, Open, Open Recent, Save, Save As, the recent menu and the four file
// choosers, with the dialogs answered as a user would.
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QMenu>
#include <QPointer>
#include <cstring>
#include <map>
#include <qwt_plot_curve.h>

#include "WindowTestSupport.h"
#include "graph/SimplePlot.h"
#include "project/ProjectSettings.h"
#include "stabilizer/JobCode.h"
#include "stabilizer/JobFiles.h"
#include "stabilizer/PosRotStabilizer.h"
#include "tests/support/FileCalls.h"
#include "tests/support/FileKinds.h"
#include "tests/support/FileModes.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestMedia.h"
#include "tests/support/Tmpfs.h"

using namespace windowtest;

namespace {

// Fixture for the project commands: each test writes its projects under Home, starts the window on
// one of them, and queues the dialog answers with AnswerInTurn before it triggers the action, so
// that every question and file dialog the action opens is answered in that order. Each project's
// MaxTrackingPoints is a marker. It is read back from the file by Points, or from the spin box, to
// tell which project was loaded or saved.
class ProjectCommands : public WindowTest {
protected:
    // A project file in its own folder p/<name>/<name>.<extension>.
    QString MakeProject(const QString& name, int maxPoints, const QString& extension = "kvprj")
    {
        // Every project gets its own folder under Home/p, and mkpath also makes the missing parent
        // "p" the first time.
        const QString folder = Home("p/" + name);
        QDir().mkpath(folder);
        // The settings are defaults except for the marker. The source names the empty clip.mp4
        // made in SetUp, and the tracking file sits in the project's folder so that Save As has a
        // path to move.
        ProjectSettings p;
        p.AnalysisParameters.MaxTrackingPoints = maxPoints;
        p.SourceFile = Home("clip.mp4");
        p.TrackingFile = folder + "/Tracking.dat";
        // For example, MakeProject("Alpha", 300) gives Home("p/Alpha/Alpha.kvprj"), and the
        // extension "json" gives an old-style project for the conversion tests.
        const QString path = QStringLiteral("%1/%2.%3").arg(folder, name, extension);
        // This is EXPECT rather than ASSERT so that the path is still returned; a file that was
        // not written then shows up as a wrong marker later.
        EXPECT_TRUE(p.WriteProjectFile(path));
        return path;
    }
    // Runs before each test. It creates the file that every project's SourceFile names.
    void SetUp() override
    {
        WindowTest::SetUp();
        // Opening for writing creates the file (or empties it); the temporary closes it at once,
        // so clip.mp4 exists with no bytes.
        QFile(Home("clip.mp4")).open(QIODevice::WriteOnly);
    }
    // Starts on project Alpha (MaxTrackingPoints 300).
    void StartOnAlpha()
    {
        // The configuration names Alpha, so Start opens it as the current project.
        alpha = MakeProject("Alpha", 300);
        WriteConfiguration(alpha, true);
        Start();
        window->show();
    }
    // Starts on project Alpha (MaxTrackingPoints 300) with `recent` in the
    // recent list; its entry in the menu.
    QAction* StartOnAlphaRemembering(const QString& recent)
    {
        // Here the configuration is written by hand, so the recent list holds exactly `recent`,
        // even a path that is no project at all or a folder.
        alpha = MakeProject("Alpha", 300);
        const QJsonArray recentList{QJsonObject{{"ProjectFile", recent}}};
        WriteJson(Configuration::FilePath(), QJsonObject{{"ProjectFile", alpha}, {"RecentList", recentList}});
        Start();
        window->show();
        // Returns nullptr when the menu shows no entry with that text; callers ASSERT_NE on it
        // before triggering it.
        return RecentEntry(recent);
    }
    // Reads the marker from the project file's JSON. A missing file or key reads as 0, which no
    // case here uses as a marker.
    int Points(const QString& path) { return ReadJson(path).value("MaxTrackingPoints").toInt(); }
    // Returns the recent menu's texts in menu order. Tests check them for membership, count and
    // duplicates.
    QStringList RecentEntries()
    {
        QStringList texts;
        for (QAction* a : window->RecentProjectsMenu()->actions())
            texts << a->text();
        return texts;
    }
    // Returns the first entry whose text equals the path exactly, or nullptr when there is none.
    QAction* RecentEntry(const QString& text)
    {
        for (QAction* a : window->RecentProjectsMenu()->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }

    // Path of Alpha's project file, set by StartOnAlpha or StartOnAlphaRemembering.
    QString alpha;
};

// QPointer goes null when its QAction is deleted. After the window is destroyed every recent entry
// must be gone with it, not left alive elsewhere.
TEST_F(ProjectCommands, RecentEntriesGoWithTheWindow)
{
    StartOnAlpha();
    QList<QPointer<QAction>> entries;
    for (QAction* a : window->RecentProjectsMenu()->actions())
        entries << a;
    ASSERT_FALSE(entries.isEmpty());
    window.reset();
    for (const QPointer<QAction>& a : entries)
        EXPECT_TRUE(a.isNull());
}

// Answering Yes to "Save as new Project" writes the edited marker 444 into Alpha before moving on.
// The location p/Beta then becomes Beta/Beta.kvprj: the tracking file follows into the new folder,
// but the source keeps its path.
TEST_F(ProjectCommands, SaveAsYesSavesTheOldFileFirstThenMovesTheProject)
{
    StartOnAlpha();
    Form().spinBoxMaxTrackingPoints->setValue(444);
    QString question, dialog;
    AnswerInTurn({Question(QMessageBox::Yes, &question), File(Home("p/Beta"), &dialog)});
    Form().actionsave_project_as->trigger();
    EXPECT_EQ(question, "Save as new Project");
    EXPECT_EQ(dialog, "Save as Project");
    EXPECT_EQ(Points(alpha), 444);

    const QString beta = Home("p/Beta/Beta.kvprj");
    EXPECT_EQ(window->UserConfiguration().ProjectFile, beta);
    EXPECT_EQ(window->ProjectFolder(), Home("p/Beta"));
    EXPECT_EQ(Points(beta), 444);
    const QJsonObject written = ReadJson(beta);
    EXPECT_EQ(written.value("TrackingFile").toString(), Home("p/Beta/Tracking.dat"));
    EXPECT_EQ(written.value("SourceFile").toString(), Home("clip.mp4"));
    EXPECT_EQ(Form().lineEditTrackingPathFile->text(), Home("p/Beta/Tracking.dat"));
    // The title names the new project file, so it changed with the move.
    EXPECT_EQ(window->windowTitle(), "IDLE Beta.kvprj @ Kavoret");
    EXPECT_TRUE(RecentEntries().contains(beta));
}

// With No, Alpha's file keeps its last saved 300 on disk, while Beta receives the unsaved edit
// 444.
TEST_F(ProjectCommands, SaveAsNoLeavesTheOldFileAsLastSaved)
{
    StartOnAlpha();
    Form().spinBoxMaxTrackingPoints->setValue(444);
    AnswerInTurn({Question(QMessageBox::No), File(Home("p/Beta"))});
    Form().actionsave_project_as->trigger();
    EXPECT_EQ(Points(alpha), 300);
    EXPECT_EQ(Points(Home("p/Beta/Beta.kvprj")), 444);
}

// A cancelled location dialog logs the error and leaves the configuration on Alpha.
TEST_F(ProjectCommands, CancelledLocationKeepsTheProjectWhereItIs)
{
    StartOnAlpha();
    AnswerInTurn({Question(QMessageBox::No), CancelFile()});
    Form().actionsave_project_as->trigger();
    EXPECT_EQ(window->UserConfiguration().ProjectFile, alpha);
    EXPECT_EQ(Errors().last(), "Could not create project file");
}

// Another project's file is replaced only when the user agrees.
struct ReplaceCase {
    // Each case picks the command (Save As or New), the answer to the replace question, and
    // whether the chosen place is Alpha itself.
    const char* name;
    bool saveAs;
    QMessageBox::StandardButton answer;
    bool own = false;  // the chosen place is the open project's own folder
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class ExistingProjectLocation : public ProjectCommands, public ::testing::WithParamInterface<ReplaceCase> {};

// The answers come in turn: No to saving first, the target file in the location dialog, then the
// replace question, whose title is recorded. A target that is Alpha's own file exercises replacing
// the open project.
TEST_P(ExistingProjectLocation, IsReplacedOnlyAfterYes)
{
    const ReplaceCase c = GetParam();
    StartOnAlpha();
    const QString target = c.own ? alpha : MakeProject("Gamma", 777);
    const QByteArray targetBefore = ReadAll(target);
    Form().spinBoxMaxTrackingPoints->setValue(444);
    QString replaceTitle;
    AnswerInTurn({Question(QMessageBox::No), File(target), Question(c.answer, &replaceTitle)});
    (c.saveAs ? Form().actionsave_project_as : Form().actionnew_project)->trigger();
    EXPECT_EQ(replaceTitle, c.saveAs ? "Save as Project" : "New Project");
    // After No the target's bytes are unchanged, and the window stays on Alpha with its folder.
    // Alpha still holds 300, because the save question was also answered No.
    if (c.answer == QMessageBox::No) {
        EXPECT_EQ(ReadAll(target), targetBefore);
        EXPECT_EQ(window->UserConfiguration().ProjectFile, alpha);
        EXPECT_EQ(window->ProjectFolder(), Home("p/Alpha"));
        EXPECT_EQ(Points(alpha), 300);
    } else {
        EXPECT_EQ(window->UserConfiguration().ProjectFile, target);
        // Save As writes the window's edited settings (444). New writes a default project, whose
        // marker is 800 as the New test below shows, so both Gamma's 777 and the edit are gone.
        EXPECT_EQ(Points(target), c.saveAs ? 444 : 800);
    }
}

// Seven cases, named by their first field. The "own" flag defaults to false, so only the last
// three cases target Alpha's own file.
INSTANTIATE_TEST_SUITE_P(Commands, ExistingProjectLocation,
                         ::testing::Values(ReplaceCase{"save_as_no", true, QMessageBox::No},
                                           ReplaceCase{"save_as_yes", true, QMessageBox::Yes},
                                           ReplaceCase{"new_no", false, QMessageBox::No},
                                           ReplaceCase{"new_yes", false, QMessageBox::Yes},
                                           ReplaceCase{"new_over_own_no", false, QMessageBox::No, true},
                                           ReplaceCase{"new_over_own_yes", false, QMessageBox::Yes, true},
                                           ReplaceCase{"save_as_over_own_no", true, QMessageBox::No, true}),
                         [](const ::testing::TestParamInfo<ReplaceCase>& info) { return std::string(info.param.name); });

// New asks "Create new Project" first and then opens the "New Project" dialog. Choosing folder
// p/Delta makes p/Delta/Delta.kvprj with default settings, 800 points and an export file in that
// folder, and the form shows those defaults.
TEST_F(ProjectCommands, NewMakesADefaultProjectInTheChosenFolder)
{
    StartOnAlpha();
    QString question, dialog;
    AnswerInTurn({Question(QMessageBox::No, &question), File(Home("p/Delta"), &dialog)});
    Form().actionnew_project->trigger();
    EXPECT_EQ(question, "Create new Project");
    EXPECT_EQ(dialog, "New Project");
    const QString delta = Home("p/Delta/Delta.kvprj");
    EXPECT_EQ(Points(delta), 800);
    EXPECT_EQ(ReadJson(delta).value("ExportFile").toString(), Home("p/Delta/Export.webm"));
    EXPECT_EQ(Form().spinBoxMaxTrackingPoints->value(), 800);
    EXPECT_EQ(window->windowTitle(), "IDLE Delta.kvprj @ Kavoret");
}

// Opening a ".json" project continues with a ".kvprj" of the same base name beside it. For
// example, p/a/a.json becomes p/a/a.kvprj, and the configuration file, recent list, title and
// marker 555 all follow the new file.
TEST_F(ProjectCommands, OpeningALegacyProjectContinuesAsKvprj)
{
    StartOnAlpha();
    const QString legacy = MakeProject("a", 555, "json");
    QString dialog;
    AnswerInTurn({Question(QMessageBox::No), File(legacy, &dialog)});
    Form().actionopen_project->trigger();
    EXPECT_EQ(dialog, "Open Project");
    const QString converted = Home("p/a/a.kvprj");
    EXPECT_EQ(window->UserConfiguration().ProjectFile, converted);
    EXPECT_EQ(window->ProjectFolder(), Home("p/a"));
    EXPECT_EQ(Points(converted), 555);
    EXPECT_EQ(window->windowTitle(), "IDLE a.kvprj @ Kavoret");
    EXPECT_EQ(ReadJson(Configuration::FilePath()).value("ProjectFile").toString(), converted);
    EXPECT_TRUE(RecentEntries().contains(converted));
    EXPECT_EQ(Form().spinBoxMaxTrackingPoints->value(), 555);
}

// Cancelling the Open dialog logs an error and keeps Alpha as the project.
TEST_F(ProjectCommands, CancelledOpenChangesNothing)
{
    StartOnAlpha();
    AnswerInTurn({Question(QMessageBox::No), CancelFile()});
    Form().actionopen_project->trigger();
    EXPECT_EQ(Errors().last(), "Could not open project file");
    EXPECT_EQ(window->UserConfiguration().ProjectFile, alpha);
}

// A name that is not there must not become the open project's path.
TEST_F(ProjectCommands, OpeningAMissingFileKeepsTheOpenProject)
{
    // The unsaved edit 444 is made before the failed open, so the later Save shows where the
    // window writes.
    StartOnAlpha();
    Form().spinBoxMaxTrackingPoints->setValue(444);
    const QString missing = Home("p/Alpha/Nowhere.kvprj");
    AnswerInTurn({Question(QMessageBox::No), File(missing)});
    Form().actionopen_project->trigger();
    // The logged line carries the full missing path.
    EXPECT_EQ(Errors().last(), "Project file not found: " + missing);
    EXPECT_EQ(window->UserConfiguration().ProjectFile, alpha);
    EXPECT_EQ(window->ProjectFolder(), Home("p/Alpha"));
    EXPECT_EQ(window->windowTitle(), "IDLE Alpha.kvprj @ Kavoret");
    EXPECT_FALSE(QFile::exists(missing));

    // Save still writes Alpha, now with 444, and never creates the missing name.
    Form().actionsave_project->trigger();
    EXPECT_EQ(Points(alpha), 444);
    EXPECT_FALSE(QFile::exists(missing));
}

TEST_F(ProjectCommands, RecentEntryWhoseFileIsGoneIsOfferedButOpensNothing)
{
    // Gone is opened once, so it enters the recent list. Then Alpha is opened by the dialog, and
    // Gone's file is deleted while its menu entry stays.
    const QString gone = MakeProject("Gone", 111);
    WriteConfiguration(gone, true);
    Start();  // opens Gone, which enters the recent list
    WriteConfiguration(gone, true);
    const QString alphaPath = MakeProject("Alpha", 300);
    AnswerInTurn({Question(QMessageBox::No), File(alphaPath)});
    Form().actionopen_project->trigger();
    ASSERT_EQ(window->UserConfiguration().ProjectFile, alphaPath);
    ASSERT_TRUE(QFile::remove(gone));

    QAction* entry = RecentEntry(gone);
    ASSERT_NE(entry, nullptr);
    // A recent entry asks only the save question; there is no file dialog to answer.
    AnswerQuestion(QMessageBox::No);
    entry->trigger();
    // The entry stays in the menu and stays offered, but triggering it logs the missing path, and
    // Alpha with its 300 stays open.
    EXPECT_EQ(Errors().last(), "Project file not found: " + gone);
    EXPECT_EQ(window->UserConfiguration().ProjectFile, alphaPath);
    EXPECT_EQ(Form().spinBoxMaxTrackingPoints->value(), 300);

    // An entry whose file is there opens it.
    MakeProject("Gone", 111);
    AnswerQuestion(QMessageBox::No);
    entry->trigger();
    EXPECT_EQ(window->UserConfiguration().ProjectFile, gone);
    EXPECT_EQ(Form().spinBoxMaxTrackingPoints->value(), 111);
}

// Twelve projects P0 to P11 are opened in turn, then P3 a second time. The menu holds Alpha plus
// the twelve, 13 entries, with P3 only once, while the configuration's own recent list keeps just
// 10.
TEST_F(ProjectCommands, RecentMenuGainsEachProjectOnceAndKeepsMoreThanTheConfiguration)
{
    StartOnAlpha();
    for (int i = 0; i < 12; ++i) {
        const QString path = MakeProject(QString("P%1").arg(i), 100 + i);
        AnswerInTurn({Question(QMessageBox::No), File(path)});
        Form().actionopen_project->trigger();
        ASSERT_EQ(window->UserConfiguration().ProjectFile, path);
    }
    const QString p3 = Home("p/P3/P3.kvprj");
    AnswerInTurn({Question(QMessageBox::No), File(p3)});
    Form().actionopen_project->trigger();
    const QStringList entries = RecentEntries();
    EXPECT_EQ(entries.count(p3), 1);
    EXPECT_TRUE(entries.contains(alpha));
    EXPECT_EQ(entries.size(), 13);
    EXPECT_EQ(window->UserConfiguration().RecentList.size(), 10);
}

// Deleting Alpha's file makes Save fail. The window logs that and falls back to the Save As path:
// the "Save as new Project" question (No) and then a location, Epsilon. The new file holds Alpha's
// unchanged marker 300.
TEST_F(ProjectCommands, SaveWithoutTheFileAsksForANewLocation)
{
    StartOnAlpha();
    ASSERT_TRUE(QFile::remove(alpha));
    QString question;
    AnswerInTurn({Question(QMessageBox::No, &question), File(Home("p/Epsilon"))});
    Form().actionsave_project->trigger();
    EXPECT_TRUE(Errors().contains("Could not save project file"));
    EXPECT_EQ(question, "Save as new Project");
    EXPECT_EQ(window->UserConfiguration().ProjectFile, Home("p/Epsilon/Epsilon.kvprj"));
    EXPECT_EQ(Points(Home("p/Epsilon/Epsilon.kvprj")), 300);
}

// Choosing a source sets the project's source, the field and the UTF-8 path buffer. It also names
// the export after the source's name without its last extension, in the project folder:
// "clip.final.mp4" gives "clip.final.webm".
TEST_F(ProjectCommands, ChoosingTheSourceNamesTheExportAfterIt)
{
    StartOnAlpha();
    QDir().mkpath(Home("v"));
    const QString source = Home("v/clip.final.mp4");
    QString dialog;
    AnswerInTurn({File(source, &dialog)});
    Form().pushButtonSourceVideo->click();
    EXPECT_EQ(dialog, "Source Video File");
    EXPECT_EQ(window->Project().SourceFile, source);
    EXPECT_EQ(Form().lineEditSourceVideo->text(), source);
    EXPECT_EQ(Form().lineEditExportVideo->text(), Home("p/Alpha/clip.final.webm"));
    EXPECT_EQ(QString::fromUtf8(window->Project().PathBuffers.SourcePath), source);

    // A name with no extension keeps its whole name: "v/clip" gives "clip.webm".
    AnswerInTurn({File(Home("v/clip"))});
    Form().pushButtonSourceVideo->click();
    EXPECT_EQ(window->Project().ExportFile, Home("p/Alpha/clip.webm"));

    // A cancelled chooser keeps the previous source, "v/clip".
    AnswerInTurn({CancelFile()});
    Form().pushButtonSourceVideo->click();
    EXPECT_EQ(window->Project().SourceFile, Home("v/clip"));
}

// The pointers to members let one test drive each button and line edit pair of the form through
// Form().*member.
struct ChooserCase {
    const char* name;
    QPushButton* Ui_MainWindow::*button;
    QLineEdit* Ui_MainWindow::*edit;
    const char* title;
};

void PrintTo(const ChooserCase& c, std::ostream* os) { *os << c.name; }

class FileChooser : public ProjectCommands, public ::testing::WithParamInterface<ChooserCase> {};

// The chosen file need not exist; the field shows it, and the dialog title is checked. A cancel
// afterwards keeps that text.
TEST_P(FileChooser, ShowsTheChoiceAndCancelKeepsIt)
{
    const ChooserCase c = GetParam();
    StartOnAlpha();
    QDir().mkpath(Home("d"));
    const QString chosen = Home("d/chosen.dat");
    QString dialog;
    AnswerInTurn({File(chosen, &dialog)});
    (Form().*c.button)->click();
    EXPECT_EQ(dialog, c.title);
    EXPECT_EQ((Form().*c.edit)->text(), chosen);
    AnswerInTurn({CancelFile()});
    (Form().*c.button)->click();
    EXPECT_EQ((Form().*c.edit)->text(), chosen);
}

// Three choosers, export, tracking and stabilize; the source chooser has its own test above.
INSTANTIATE_TEST_SUITE_P(
    Buttons, FileChooser,
    ::testing::Values(ChooserCase{"export", &Ui_MainWindow::pushButtonExportVideoFile,
                                  &Ui_MainWindow::lineEditExportVideo, "Export Video File"},
                      ChooserCase{"tracking", &Ui_MainWindow::pushButtonTrackingFile,
                                  &Ui_MainWindow::lineEditTrackingPathFile, "Tracking File"},
                      ChooserCase{"stabilize", &Ui_MainWindow::pushButtonStabilizeFile,
                                  &Ui_MainWindow::lineEditStabilizeFile, "Stabilize File"}),
    [](const ::testing::TestParamInfo<ChooserCase>& info) { return std::string(info.param.name); });

// A file that is not a project is refused by Open and Open Recent alike: the
// open project stays, and saving it leaves that file as it was.
struct ForeignCase {
    // Each case names the file kind, whether it is opened from the recent menu or the dialog, and
    // how the file is made.
    const char* name;
    bool recent;  // chosen from the recent menu, else typed into the Open dialog
    // Builds the foreign file inside the given folder and returns its path.
    std::function<QString(const QString& folder)> make;  // the file, made in folder
};

void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.name; }

class ForeignFile : public ProjectCommands, public ::testing::WithParamInterface<ForeignCase> {};

// Copies a generated shaky clip of 20 frames into the folder under a camera-style name, so that a
// real video with a long name is offered as a project.
QString ShakyClip(const QString& folder)
{
    testmedia::ClipSpec clip;
    clip.frames = 20;
    clip.shake = true;
    const QString made = QString::fromStdString(testmedia::MakeClip(clip));
    const QString path = folder + "/holiday-2026-07-14-GX010245.mp4";
    QFile::copy(made, path);
    return path;
}

// Writes the bytes as a new file, or over an existing one, and returns the path. The cases use it
// for cut or unrelated JSON and for files that take a folder's place.
QString Written(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// The foreign file's bytes are kept before the window starts with it in the recent list. After the
// refusal, Save must write only Alpha and leave that file byte for byte as it was.
TEST_P(ForeignFile, IsNotOpenedAndNeverWrittenOver)
{
    const ForeignCase c = GetParam();
    QDir().mkpath(Home("v"));
    const QString foreign = c.make(Home("v"));
    const QByteArray before = ReadAll(foreign);
    ASSERT_FALSE(before.isEmpty());
    QAction* entry = StartOnAlphaRemembering(foreign);
    // The unsaved edit shows that the refusal did not reload Alpha or load the foreign file.
    Form().spinBoxMaxTrackingPoints->setValue(444);

    if (c.recent) {
        ASSERT_NE(entry, nullptr);
        AnswerQuestion(QMessageBox::No);
        entry->trigger();
    } else {
        AnswerInTurn({Question(QMessageBox::No), File(foreign)});
        Form().actionopen_project->trigger();
    }
    // Only the part after the last '/' appears in the line, which keeps a long path within the
    // 79-byte limit.
    const QString name = foreign.mid(foreign.lastIndexOf('/') + 1);
    ASSERT_FALSE(Errors().isEmpty());
    EXPECT_EQ(Errors().last(), "Not a project file: " + name);
    // The limit is counted in UTF-8 bytes, not in characters.
    EXPECT_LE(Errors().last().toUtf8().size(), 79);
    EXPECT_EQ(window->UserConfiguration().ProjectFile, alpha);
    EXPECT_EQ(window->windowTitle(), "IDLE Alpha.kvprj @ Kavoret");
    EXPECT_EQ(Form().spinBoxMaxTrackingPoints->value(), 444);

    Form().actionsave_project->trigger();
    EXPECT_EQ(ReadAll(foreign), before);
    EXPECT_EQ(Points(alpha), 444);
}

// Four cases: a video typed into the dialog and taken from the recent menu, a ".kvprj" cut off in
// the middle, and a ".json" that parses but lacks the other project keys.
INSTANTIATE_TEST_SUITE_P(
    Files, ForeignFile,
    ::testing::Values(ForeignCase{"video_typed", false, ShakyClip},
                      ForeignCase{"video_recent", true, ShakyClip},
                      ForeignCase{"cut_project_typed", false,
                                  [](const QString& folder) {
                                      // The raw string stops inside a key, so the file is not
                                      // valid JSON.
                                      return Written(folder + "/cut.kvprj", R"({"TrackingFile": "/t/T.dat", "Stab)");
                                  }},
                      ForeignCase{"json_without_project_keys_recent", true,
                                  [](const QString& folder) {
                                      // Valid JSON with only TrackingFile, which is not enough for
                                      // a project.
                                      return Written(folder + "/notes.json", R"({"TrackingFile": "/t/T.dat"})");
                                  }}),
    [](const ::testing::TestParamInfo<ForeignCase>& info) { return std::string(info.param.name); });

// A project file that New or Save As could not make is named in the log,
// cut at its start to fit, with the cause; the window stays on its project.
struct UnmadeCase {
    // Each case names the command, the typed location, whether a plain file already sits at that
    // location, and the path end and cause that the logged line must show.
    const char* name;
    bool saveAs;
    const char* entry;  // typed into the location dialog, under HOME
    bool entryIsAFile;  // a file of that name is there already
    const char* file;   // the project file the line names
    const char* cause;
};

void PrintTo(const UnmadeCase& c, std::ostream* os) { *os << c.name; }

class UnmadeProjectFile : public ProjectCommands, public ::testing::WithParamInterface<UnmadeCase> {};

TEST_P(UnmadeProjectFile, IsNamedWithItsCauseAndTheProjectStays)
{
    const UnmadeCase& c = GetParam();
    StartOnAlpha();
    // A plain file at the folder's path makes the project file's folder impossible, so the cause
    // is "Not a directory".
    if (c.entryIsAFile)
        Written(Home(c.entry), "notes, no folder");
    AnswerInTurn({Question(QMessageBox::No), File(Home(c.entry))});
    (c.saveAs ? Form().actionsave_project_as : Form().actionnew_project)->trigger();
    ASSERT_FALSE(Errors().isEmpty());
    const QString line = Errors().last();
    // "..." marks that the path was cut at its start to keep the line within 79 bytes, so only its
    // end is compared.
    EXPECT_TRUE(line.startsWith("Could not create project file: ...")) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QString("%1 (%2)").arg(c.file, c.cause))) << line.toStdString();
    EXPECT_LE(line.toUtf8().size(), 79);
    EXPECT_EQ(window->UserConfiguration().ProjectFile, alpha);
    EXPECT_EQ(window->ProjectFolder(), Home("p/Alpha"));
    EXPECT_EQ(window->windowTitle(), "IDLE Alpha.kvprj @ Kavoret");
}

// With "p/none/deeper/Eps" the parents are missing. The file is still named after the last part,
// Eps/Eps.kvprj, and the cause is "No such file or directory".
INSTANTIATE_TEST_SUITE_P(
    Places, UnmadeProjectFile,
    ::testing::Values(
        UnmadeCase{"new_folder_name_is_a_file", false, "p/Taken", true, "/p/Taken/Taken.kvprj", "Not a directory"},
        UnmadeCase{"save_as_folder_name_is_a_file", true, "p/Taken", true, "/p/Taken/Taken.kvprj",
                   "Not a directory"},
        UnmadeCase{"new_parent_missing", false, "p/none/deeper/Eps", false, "/Eps/Eps.kvprj",
                   "No such file or directory"},
        UnmadeCase{"save_as_parent_missing", true, "p/none/deeper/Eps", false, "/Eps/Eps.kvprj",
                   "No such file or directory"}),
    [](const ::testing::TestParamInfo<UnmadeCase>& info) { return std::string(info.param.name); });

// A folder where a project file was (a recent entry) cannot be opened: the
// line names it with the cause, and the open project stays.
TEST_F(ProjectCommands, AFolderAsProjectIsNamedWithItsCause)
{
    // A folder whose name ends in ".kvprj", offered as a recent entry. Opening it logs the path
    // with "Is a directory" and keeps Alpha.
    const QString folder = Home("v/Holiday.kvprj");
    QDir().mkpath(folder);
    QAction* entry = StartOnAlphaRemembering(folder);
    ASSERT_NE(entry, nullptr);
    AnswerQuestion(QMessageBox::No);
    entry->trigger();
    ASSERT_FALSE(Errors().isEmpty());
    const QString line = Errors().last();
    EXPECT_TRUE(line.startsWith("Could not open project file: ")) << line.toStdString();
    EXPECT_TRUE(line.endsWith("/v/Holiday.kvprj (Is a directory)")) << line.toStdString();
    EXPECT_LE(line.toUtf8().size(), 79);
    EXPECT_EQ(window->UserConfiguration().ProjectFile, alpha);
    EXPECT_EQ(window->windowTitle(), "IDLE Alpha.kvprj @ Kavoret");
}

// An old ".json" project beside a ".kvprj" file of the same name: the newer
// file is replaced only after Yes.
TEST_F(ProjectCommands, OpeningAnOldJsonProjectAsksBeforeReplacingTheKvprjBesideIt)
{
    // work.json (555) and work.kvprj (666) share folder p/work. Opening the json asks to replace
    // the kvprj, under the title "Open Project".
    StartOnAlpha();
    const QString old = MakeProject("work", 555, "json");
    const QString newer = MakeProject("work", 666);
    const QByteArray newerBefore = ReadAll(newer);

    QString title;
    // After No, the kvprj keeps its bytes, and nothing is opened: Alpha and its 300 stay.
    AnswerInTurn({Question(QMessageBox::No), File(old), Question(QMessageBox::No, &title)});
    Form().actionopen_project->trigger();
    EXPECT_EQ(title, "Open Project");
    EXPECT_EQ(ReadAll(newer), newerBefore);
    EXPECT_EQ(window->UserConfiguration().ProjectFile, alpha);
    EXPECT_EQ(Form().spinBoxMaxTrackingPoints->value(), 300);

    // After Yes, the kvprj is rewritten from the json's settings (555) and becomes the open
    // project.
    AnswerInTurn({Question(QMessageBox::No), File(old), Question(QMessageBox::Yes)});
    Form().actionopen_project->trigger();
    EXPECT_EQ(window->UserConfiguration().ProjectFile, newer);
    EXPECT_EQ(Points(newer), 555);
    EXPECT_EQ(Form().spinBoxMaxTrackingPoints->value(), 555);
}

TEST_F(ProjectCommands, ADamagedOldJsonProjectLeavesTheKvprjBesideIt)
{
    StartOnAlpha();
    const QString kvprj = MakeProject("g", 666);
    const QByteArray before = ReadAll(kvprj);
    // The json is cut inside a key. It is refused as no project before the kvprj beside it is
    // touched.
    const QString damaged = Written(Home("p/g/g.json"), R"({"TrackingFile": "/t/T.dat", "MaxTrack)");
    AnswerInTurn({Question(QMessageBox::No), File(damaged)});
    Form().actionopen_project->trigger();
    EXPECT_EQ(Errors().last(), "Not a project file: g.json");
    EXPECT_EQ(ReadAll(kvprj), before);
    EXPECT_EQ(window->UserConfiguration().ProjectFile, alpha);
}

// Only the file's own extension changes: a folder named "….json" stays.
TEST_F(ProjectCommands, AnOldJsonProjectInAFolderNamedJsonContinuesInThatFolder)
{
    // The folder's own name ends in ".json". The conversion replaces only the file's extension, so
    // the project continues at p/Gamma.json/Gamma.kvprj.
    StartOnAlpha();
    const QString folder = Home("p/Gamma.json");
    QDir().mkpath(folder);
    ProjectSettings p;
    p.AnalysisParameters.MaxTrackingPoints = 555;
    ASSERT_TRUE(p.WriteProjectFile(folder + "/Gamma.json"));
    AnswerInTurn({Question(QMessageBox::No), File(folder + "/Gamma.json")});
    Form().actionopen_project->trigger();
    const QString converted = folder + "/Gamma.kvprj";
    EXPECT_EQ(window->UserConfiguration().ProjectFile, converted);
    EXPECT_EQ(window->ProjectFolder(), folder);
    EXPECT_EQ(Points(converted), 555);

    Form().spinBoxMaxTrackingPoints->setValue(444);
    Form().actionsave_project->trigger();
    EXPECT_EQ(Points(converted), 444);
    // A later Save writes into that folder and never makes a Gamma.kvprj one level up.
    EXPECT_FALSE(QFile::exists(Home("p/Gamma.kvprj")));
}

// --- A save that fails stops the action it was asked for -------------------------

// Each action that first asks to save the project, as the user starts it.
struct SavingAction {
    // An action that first asks whether to save the project, with the expected title of that
    // question and the code that starts it.
    const char* name;
    const char* question;  // the title of the save question
    // Receives the form and the recent entry for Beta; only open_recent uses the entry.
    std::function<void(Ui_MainWindow&, QAction* recentBeta)> start;
};

// How the save after Yes ends, made once the window has opened Alpha.
struct SaveEnd {
    // How the save after Yes ends. The make step damages Alpha's folder only after the window has
    // opened Alpha, so startup itself still succeeds.
    const char* name;
    bool ownDisk;  // Alpha's folder is a small tmpfs of its own (root only)
    std::function<void(const QString& folder)> make;
    rlim_t room;        // largest file the save may write
    // When `front` is null the save succeeds, and no line is expected.
    const char* front;  // the one line logged, its start and its end; none when
    const char* back;   // the save succeeds
};

// Names a case as action_end, for example "exit_disk_full".
void PrintTo(const std::tuple<SavingAction, SaveEnd>& c, std::ostream* os)
{
    *os << std::get<0>(c).name << "_" << std::get<1>(c).name;
}

class SaveFirst : public ProjectCommands, public ::testing::WithParamInterface<std::tuple<SavingAction, SaveEnd>> {
};

// Every action asks to save first. When that save fails, the action must stop before its next
// step, and the window, Alpha's file and Alpha's folder must stay as they were.
TEST_P(SaveFirst, ThatFailsStopsTheActionAndKeepsTheWork)
{
    const SavingAction& action = std::get<0>(GetParam());
    const SaveEnd& end = std::get<1>(GetParam());
    const QString folder = Home("p/Alpha");
    QDir().mkpath(folder);
    std::unique_ptr<Tmpfs> disk;
    // The tmpfs is mounted on Alpha's folder before MakeProject writes into it, so Alpha's file
    // lives on that small disk. Where mounting is not possible (not root), the case is skipped.
    if (end.ownDisk) {
        disk = std::make_unique<Tmpfs>(folder.toStdString(), "size=64k,nr_inodes=16");
        if (!disk->mounted)
            GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    // Alpha opens with Beta in the recent list, and the edit 444 makes the save needed.
    QAction* recentBeta = StartOnAlphaRemembering(MakeProject("Beta", 500));
    ASSERT_NE(recentBeta, nullptr);
    Form().spinBoxMaxTrackingPoints->setValue(444);
    // Title, bytes and file list are taken before the folder is damaged and the action runs, so
    // they describe the state that must survive.
    const QString title = window->windowTitle();
    const QByteArray before = ReadAll(alpha);
    if (end.make)
        end.make(folder);
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    TheLog.ClearEntries();

    // Whatever the action would ask next (a location, a file) is cancelled.
    QString question;
    bool askedNext = false;
    // The first answer is Yes to the save question. The second is a callable for whatever modal
    // comes next: it only records that the action went on and rejects the dialog, so nothing
    // further is done.
    QPointer<QTimer> answering = AnswerInTurn({Question(QMessageBox::Yes, &question), [&](QWidget* modal) {
                                                   askedNext = true;
                                                   if (auto* dialog = qobject_cast<QDialog*>(modal))
                                                       dialog->reject();
                                               }});
    {
        // The file-size limit is scoped to the action alone, so the checks below can read and
        // write without it.
        FileSizeLimit limit(end.room);
        ASSERT_TRUE(limit.ok);
        action.start(Form(), recentBeta);
    }
    // Deletes the answering timer if it is still alive, so that unused answers cannot fire during
    // later steps; deleting a null pointer does nothing.
    delete answering.data();
    EXPECT_EQ(question, action.question);
    // The action went on if it asked something more, closed the window (exit), or switched project
    // (open recent opens Beta without a dialog).
    const bool wentOn =
        askedNext || !window->isVisible() || window->UserConfiguration().ProjectFile != alpha;
    // A successful save lets the action proceed, and Alpha on disk holds 444.
    if (!end.front) {
        EXPECT_TRUE(wentOn);
        EXPECT_EQ(Points(alpha), 444);
        return;
    }
    EXPECT_FALSE(wentOn);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->UserConfiguration().ProjectFile, alpha);
    EXPECT_EQ(window->ProjectFolder(), folder);
    EXPECT_EQ(window->windowTitle(), title);
    EXPECT_EQ(Form().spinBoxMaxTrackingPoints->value(), 444);
    EXPECT_EQ(Form().lineEditTrackingPathFile->text(), folder + "/Tracking.dat");
    EXPECT_EQ(ReadAll(alpha), before);
    // Comparing the whole listing, hidden files included, catches a temporary file left by the
    // failed write.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), files);  // nothing left behind
    const QStringList errors = Errors();
    // Exactly one line is logged. Its start and end are compared, because a cut path may sit
    // between them.
    ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors[0].startsWith(end.front)) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].endsWith(end.back)) << errors[0].toStdString();
    EXPECT_LE(errors[0].toUtf8().size(), 79);
}

// Combine makes 5 actions times 5 ends, 25 cases.
INSTANTIATE_TEST_SUITE_P(
    Actions, SaveFirst,
    ::testing::Combine(
        ::testing::Values(
            SavingAction{"exit", "Exit", [](Ui_MainWindow& f, QAction*) { f.actionexit->trigger(); }},
            SavingAction{"new", "Create new Project",
                         [](Ui_MainWindow& f, QAction*) { f.actionnew_project->trigger(); }},
            SavingAction{"open", "Open Project", [](Ui_MainWindow& f, QAction*) { f.actionopen_project->trigger(); }},
            SavingAction{"open_recent", "Open Project", [](Ui_MainWindow&, QAction* beta) { beta->trigger(); }},
            SavingAction{"save_as", "Save as new Project",
                         [](Ui_MainWindow& f, QAction*) { f.actionsave_project_as->trigger(); }}),
        ::testing::Values(
            SaveEnd{"saved", false, nullptr, RLIM_INFINITY, nullptr, nullptr},
            SaveEnd{"file_too_large", false, nullptr, 100, "Project file could not be written: ...",
                    "/Alpha.kvprj (File too large)"},
            SaveEnd{"read_only_file", false,
                    [](const QString& folder) {
                        // The file becomes owner- and group-readable only. The save refuses it
                        // with a line that is the same whole text at front and back.
                        QFile::setPermissions(folder + "/Alpha.kvprj", QFile::ReadOwner | QFile::ReadGroup);
                    },
                    RLIM_INFINITY, "Refused: Alpha.kvprj is read-only", "Refused: Alpha.kvprj is read-only"},
            SaveEnd{"disk_full", true, [](const QString& folder) { FillAllBut(folder.toStdString(), 0); },
                    RLIM_INFINITY, "Project file could not be written: ...",
                    "/Alpha.kvprj (No space left on device)"},
            SaveEnd{"folder_takes_no_file", true, [](const QString& folder) { TakeAllFiles(folder.toStdString()); },
                    RLIM_INFINITY, "Project folder takes no new files: ...", "/p/Alpha (No space left on device)"})),
    [](const auto& info) {
        // Gives test names such as "open_recent_read_only_file".
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// --- Save As brings the analysis along ------------------------------------------

// Gives the test the analysis's own tracking-file writer.
struct AnalysisWriter : PosRotStabilizer {
    using Stabilize::WriteTrackingFiles;
};

// An analysis of a few points of `source`, its two pairs written as an
// analysis writes them.
void WriteAnalysis(const QString& source, const QString& tracking, const QString& stabilizing)
{
    // Fills the writer's fixed char path fields with the encoded paths, with each ".cfg" beside
    // its data file.
    AnalysisWriter s;
    const auto set = [](char* field, const QString& path) { std::strcpy(field, QFile::encodeName(path).constData()); };
    set(s.Paths.SourcePath, source);
    set(s.Paths.TrackingPath, tracking);
    set(s.Paths.TrackingCfgPath, tracking + ".cfg");
    set(s.Paths.StabilizationPath, stabilizing);
    set(s.Paths.StabilizationCfgPath, stabilizing + ".cfg");
    // A 64 x 48 picture at 25 frames/s.
    s.Width = 64;
    s.Height = 48;
    s.Fps = 25;
    // Two frames: the first has no points, the second has three. The motion buffer is sized and
    // counted for both frames before writing.
    s.TrackedPoints = {{}, {{1, 2}, {3, 4}, {5, 6}}};
    s.ResizeMotion(2);
    s.MotionCount = 2;
    // Uses ASSERT in a void function, so a failure only returns from here; callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(s.WriteTrackingFiles(), 0);
    ASSERT_EQ(s.WriteStabilizationFile(), 0);
}

// Data files of one name in two folders: each comes to the new folder under
// a name of its own, its ".cfg" with it, and the saved project may start a
// job.
TEST_F(ProjectCommands, SaveAsGivesDataFilesOfOneNameANameEach)
{
    // Tracking and stabilizing files both named D.dat, in folders a and b. Save As to Beta must
    // keep them apart as D.dat and D-1.dat, each with its ".cfg".
    StartOnAlpha();
    QDir().mkpath(Home("a"));
    QDir().mkpath(Home("b"));
    ASSERT_NO_FATAL_FAILURE(WriteAnalysis(Home("clip.mp4"), Home("a/D.dat"), Home("b/D.dat")));
    Form().lineEditTrackingPathFile->setText(Home("a/D.dat"));
    Form().lineEditStabilizeFile->setText(Home("b/D.dat"));
    Form().lineEditExportVideo->setText(Home("E.webm"));
    // Maps each name expected in Beta to the file it must be a copy of.
    const std::map<QString, QString> copies{{"D.dat", "a/D.dat"},
                                            {"D.dat.cfg", "a/D.dat.cfg"},
                                            {"D-1.dat", "b/D.dat"},
                                            {"D-1.dat.cfg", "b/D.dat.cfg"}};
    std::map<QString, QByteArray> bytes;
    for (const auto& [copy, from] : copies)
        bytes[copy] = ReadAll(Home(from));
    // The two analyses differ, so a swap of the copies would show in the byte comparison.
    ASSERT_NE(bytes["D.dat"], bytes["D-1.dat"]);
    TheLog.ClearEntries();
    AnswerInTurn({Question(QMessageBox::No), File(Home("p/Beta"))});
    Form().actionsave_project_as->trigger();

    const QString beta = Home("p/Beta/Beta.kvprj");
    ASSERT_EQ(window->UserConfiguration().ProjectFile, beta);
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
    const QJsonObject written = ReadJson(beta);
    EXPECT_EQ(written.value("TrackingFile").toString(), Home("p/Beta/D.dat"));
    EXPECT_EQ(written.value("StabilizationFile").toString(), Home("p/Beta/D-1.dat"));
    EXPECT_EQ(written.value("ExportFile").toString(), Home("p/Beta/E.webm"));
    EXPECT_EQ(Form().lineEditTrackingPathFile->text(), Home("p/Beta/D.dat"));
    EXPECT_EQ(Form().lineEditStabilizeFile->text(), Home("p/Beta/D-1.dat"));
    EXPECT_EQ(QDir(Home("p/Beta")).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"Beta.kvprj", "D-1.dat", "D-1.dat.cfg", "D.dat", "D.dat.cfg"}));
    for (const auto& [copy, from] : copies)
        EXPECT_EQ(ReadAll(Home("p/Beta/" + copy)), bytes[copy]) << copy.toStdString();
    // Reads the saved project afresh. An empty refusal from JobRefusal means a Generate All job
    // would be allowed to start on its paths.
    ProjectSettings reopened;
    QString path = beta;
    reopened.ReadProjectFile(path);
    EXPECT_EQ(JobRefusal(JobGenerateAll, reopened.PathBuffers, {{"project file", QFile::encodeName(beta).toStdString()}}),
              "");
}

// Project Alpha analysed from a shaky clip of a few frames, its data files and
// their ".cfg" partners in its own folder.
class AnalysedProject : public ProjectCommands {
protected:
    // Each data file and its ".cfg" partner that an analysis leaves in Alpha's folder.
    static QStringList DataNames() { return {"Tracking.dat", "Tracking.dat.cfg", "Stabilize.dat", "Stabilize.dat.cfg"}; }

    // The field paths are set before the source is chosen, so the analysis job writes into Alpha's
    // folder. Export becoming enabled shows that the job finished with data.
    void AnalyseAlpha()
    {
        StartOnAlpha();
        QDir().mkpath(Home("v"));
        Form().lineEditTrackingPathFile->setText(Home("p/Alpha/Tracking.dat"));
        Form().lineEditStabilizeFile->setText(Home("p/Alpha/Stabilize.dat"));
        AnswerInTurn({File(ShakyClip(Home("v")))});
        Form().pushButtonSourceVideo->click();
        Form().pushButtonAnalyseTrack->click();
        ASSERT_TRUE(WaitFor([&] { return !window->JobRunning(); }));
        ASSERT_TRUE(Form().pushButtonExportVideo->isEnabled());
        for (const QString& name : DataNames()) {
            // Keeps each file's bytes, which must be non-empty, for the byte-for-byte checks
            // later.
            analysis[name] = ReadAll(Home("p/Alpha/" + name));
            ASSERT_FALSE(analysis[name].isEmpty()) << name.toStdString();
        }
    }
    // Alpha's data files still hold the analysis, byte for byte.
    void ExpectAlphaKept()
    {
        for (const QString& name : DataNames())
            EXPECT_EQ(ReadAll(Home("p/Alpha/" + name)), analysis[name]) << name.toStdString();
    }
    // Every file of Beta, hidden ones included (a left-over copy would be).
    QStringList BetaFiles() { return QDir(Home("p/Beta")).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    // Maps a data file name to the bytes the analysis wrote.
    std::map<QString, QByteArray> analysis;
};

TEST_F(AnalysedProject, SaveAsTakesTheDataFilesAlongSoTheyReadBack)
{
    AnalyseAlpha();
    // Copies keep their permission bits.
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    const QFile::Permissions groupReads = ownerOnly | QFile::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(Home("p/Alpha/Tracking.dat"), ownerOnly));
    ASSERT_TRUE(QFile::setPermissions(Home("p/Alpha/Stabilize.dat.cfg"), groupReads));

    AnswerInTurn({Question(QMessageBox::No), File(Home("p/Beta"))});
    Form().actionsave_project_as->trigger();
    ASSERT_EQ(window->UserConfiguration().ProjectFile, Home("p/Beta/Beta.kvprj"));
    for (const QString& name : DataNames())
        EXPECT_EQ(ReadAll(Home("p/Beta/" + name)), analysis[name]) << name.toStdString();
    EXPECT_EQ(QFile::permissions(Home("p/Beta/Tracking.dat")), QFile::permissions(Home("p/Alpha/Tracking.dat")));
    EXPECT_EQ(QFile::permissions(Home("p/Beta/Stabilize.dat.cfg")),
              QFile::permissions(Home("p/Alpha/Stabilize.dat.cfg")));
    // Beta holds exactly the project file and the four data files; a hidden left-over copy would
    // also show here.
    EXPECT_EQ(BetaFiles(), (QStringList{"Beta.kvprj", "Stabilize.dat", "Stabilize.dat.cfg", "Tracking.dat",
                                        "Tracking.dat.cfg"}));
    ExpectAlphaKept();

    // Read Analyzed Data at once reads them under the new names, and the
    // camera path made from them fills the graphs.
    TheLog.ClearEntries();
    // Read Analyzed Data runs on Beta's copies at once, without a restart, and gives no error
    // lines.
    Form().pushButtonReadTrack->click();
    ASSERT_TRUE(WaitFor([&] { return !window->JobRunning(); }));
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
    EXPECT_TRUE(Form().pushButtonExportVideo->isEnabled());
    ASSERT_TRUE(Form().pushButtonCalculateTrack->isEnabled());
    Form().pushButtonCalculateTrack->click();
    // Each of the three graph pages must hold curve points once the camera path is calculated.
    for (int tab = 1; tab <= 3; ++tab) {
        size_t points = 0;
        for (const QwtPlotItem* item : window->Graph(tab).Plot.PlotWidget->itemList(QwtPlotItem::Rtti_PlotCurve))
            points += static_cast<const QwtPlotCurve*>(item)->dataSize();
        EXPECT_GT(points, 0u) << "graph " << tab;
    }
}

// Save As within the project's own folder: the data files are already there.
TEST_F(AnalysedProject, SaveAsIntoItsOwnFolderLeavesTheDataFilesAlone)
{
    // Choosing Alpha's own file as the location asks the replace question (Yes). The data files
    // are already in place and stay byte for byte, with nothing added.
    AnalyseAlpha();
    TheLog.ClearEntries();
    AnswerInTurn({Question(QMessageBox::No), File(alpha), Question(QMessageBox::Yes)});
    Form().actionsave_project_as->trigger();
    ASSERT_EQ(window->UserConfiguration().ProjectFile, alpha);
    ExpectAlphaKept();
    EXPECT_EQ(QDir(Home("p/Alpha")).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"Alpha.kvprj", "Stabilize.dat", "Stabilize.dat.cfg", "Tracking.dat", "Tracking.dat.cfg"}));
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
}

// A tracking file already at its new name is replaced only after Yes.  Save
// As is all or nothing: where a copy fails (no room) or the project file,
// the last of the group, cannot take its place, the window stays on Alpha
// (path, fields, title, recent list) and nothing new is left at Beta: the
// files it replaced there are back.  Alpha's files stay as they were, and
// Beta holds no left-over copy.
struct BringCase {
    // Each case sets what already sits at Beta/Tracking.dat, the answer to replacing it, the
    // file-size limit, and whether the project file's write fails.
    const char* name;
    const char* existing;  // bytes at Beta/Tracking.dat before Save As, or none
    QMessageBox::StandardButton answer;
    rlim_t room;  // largest file Save As may write
    bool projectFails = false;  // the project file's rename fails
};

void PrintTo(const BringCase& c, std::ostream* os) { *os << c.name; }

class BringingTheAnalysis : public AnalysedProject, public ::testing::WithParamInterface<BringCase> {};

TEST_P(BringingTheAnalysis, KeepsWhatItMustNotReplace)
{
    const BringCase c = GetParam();
    AnalyseAlpha();
    if (c.existing) {
        QDir().mkpath(Home("p/Beta"));
        QFile f(Home("p/Beta/Tracking.dat"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.existing);
    }
    TheLog.ClearEntries();
    QString title;
    // An existing folder is chosen by a name inside it, as the dialog opens
    // a folder that is typed.
    std::vector<Answer> answers{Question(QMessageBox::No), File(Home("p/Beta/Beta.kvprj"))};
    // The replace question comes only when a tracking file is already there, so its answer is
    // queued only then.
    if (c.existing)
        answers.push_back(Question(c.answer, &title));
    AnswerInTurn(answers);
    const QString windowTitle = window->windowTitle();
    const QStringList recent = RecentEntries();
    {
        FileSizeLimit limit(c.room);
        ASSERT_TRUE(limit.ok);
        // Injects EIO into every file call except Flush whose path ends in "/Beta.kvprj" (11
        // characters), and only when the case asks for it. Calls on the data files pass.
        const testsupport::FileCalls calls([&](const testsupport::FileCall& call) {
            return c.projectFails && call.kind != testsupport::FileCall::Flush && call.path.size() > 11 &&
                           call.path.compare(call.path.size() - 11, 11, "/Beta.kvprj") == 0
                       ? EIO
                       : 0;
        });
        Form().actionsave_project_as->trigger();
    }
    ExpectAlphaKept();
    // A failed copy (room 100 bytes) or a failed project file must undo the whole Save As.
    if (c.room != RLIM_INFINITY || c.projectFails) {
        EXPECT_EQ(window->ProjectFolder(), Home("p/Alpha"));
        EXPECT_EQ(window->UserConfiguration().ProjectFile, alpha);
        EXPECT_EQ(Form().lineEditTrackingPathFile->text(), Home("p/Alpha/Tracking.dat"));
        EXPECT_EQ(Form().lineEditStabilizeFile->text(), Home("p/Alpha/Stabilize.dat"));
        EXPECT_EQ(window->windowTitle(), windowTitle);
        EXPECT_EQ(RecentEntries(), recent);
        const QStringList errors = Errors();
        ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
        // The line's start tells which step failed, and its end names the file.
        EXPECT_TRUE(errors[0].startsWith(c.projectFails ? "Project file could not be written: "
                                                        : "Data file not copied (File too large): "))
            << errors[0].toStdString();
        // The project's line gives the rename's cause after the name.
        EXPECT_TRUE(errors[0].endsWith(c.projectFails ? "/Beta.kvprj (Input/output error)" : "/Tracking.dat"))
            << errors[0].toStdString();
        EXPECT_LE(errors[0].toUtf8().size(), 79);
        // Without an earlier file, Beta's folder was made by this Save As and must be gone.
        if (!c.existing) {
            EXPECT_FALSE(QFileInfo::exists(Home("p/Beta")));  // made for the save, and gone with it
            return;
        }
        // The existing tracking file is back, alone and with its own bytes.
        EXPECT_EQ(BetaFiles(), QStringList{"Tracking.dat"});
        EXPECT_EQ(ReadAll(Home("p/Beta/Tracking.dat")), QByteArray(c.existing));
        return;
    }
    // From here on Save As succeeded and the window moved to Beta.
    ASSERT_EQ(window->ProjectFolder(), Home("p/Beta"));
    if (c.existing) {
        EXPECT_EQ(title, "Save as Project");
    }

    QStringList expected{"Beta.kvprj", "Stabilize.dat", "Stabilize.dat.cfg"};
    EXPECT_EQ(ReadAll(Home("p/Beta/Stabilize.dat")), analysis["Stabilize.dat"]);
    EXPECT_EQ(ReadAll(Home("p/Beta/Stabilize.dat.cfg")), analysis["Stabilize.dat.cfg"]);
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
    // With Yes and no size limit the tracking pair is copied over the old file. With No the old
    // file stays, and its ".cfg" is not brought either.
    if (c.answer == QMessageBox::Yes && c.room == RLIM_INFINITY) {
        expected << "Tracking.dat" << "Tracking.dat.cfg";
        EXPECT_EQ(ReadAll(Home("p/Beta/Tracking.dat")), analysis["Tracking.dat"]);
        EXPECT_EQ(ReadAll(Home("p/Beta/Tracking.dat.cfg")), analysis["Tracking.dat.cfg"]);
    } else if (c.existing) {
        expected << "Tracking.dat";
        EXPECT_EQ(ReadAll(Home("p/Beta/Tracking.dat")), QByteArray(c.existing));
    }
    // Sorted to match the name-ordered listing.
    expected.sort();
    EXPECT_EQ(BetaFiles(), expected);
}

// Five cases: keeping or replacing an existing file, no room, and a failing project file with and
// without an existing tracking file.
INSTANTIATE_TEST_SUITE_P(
    Cases, BringingTheAnalysis,
    ::testing::Values(BringCase{"existing_kept", "another analysis", QMessageBox::No, RLIM_INFINITY},
                      BringCase{"existing_replaced", "another analysis", QMessageBox::Yes, RLIM_INFINITY},
                      BringCase{"no_room", nullptr, QMessageBox::Yes, 100},
                      BringCase{"project_fails", nullptr, QMessageBox::Yes, RLIM_INFINITY, true},
                      BringCase{"existing_replaced_project_fails", "another analysis", QMessageBox::Yes,
                                RLIM_INFINITY, true}),
    [](const ::testing::TestParamInfo<BringCase>& info) { return std::string(info.param.name); });

// --- What Save As does not bring along --------------------------------------

// What is put in place of one of Alpha's data files or ".cfg" files.
enum class Odd {
    Fifo,
    Folder,
    Device,
    Huge,        // 3 GiB: its data, then a hole (no disk used)
    HugeUntied,  // the same, its ".cfg" gone: its counts tell its size
    Unreadable,  // mode 0
};

// One of Alpha's files, by name, and what takes its place.
struct OddFile {
    const char* name;  // one of Alpha's data files or ".cfg" files
    Odd odd;
};

// Each case lists the files put in, whether the window ends on Beta, each error line's start and
// end in order, and the files Beta must hold.
struct NotBroughtCase {
    const char* name;
    std::vector<OddFile> files;
    bool saved;  // Save As ends with the window on Beta
    std::vector<std::pair<QString, QString>> lines;  // each level-3 line's start and end
    QStringList beta;                                 // Beta's files then
};

void PrintTo(const NotBroughtCase& c, std::ostream* os) { *os << c.name; }

class NotBrought : public AnalysedProject, public ::testing::WithParamInterface<NotBroughtCase> {
protected:
    // Writes an analysis of clip.mp4 into Alpha's folder directly, without running a job.
    void WriteAlphaAnalysis()
    {
        WriteAnalysis(Home("clip.mp4"), Home("p/Alpha/Tracking.dat"), Home("p/Alpha/Stabilize.dat"));
    }
    // Replaces one of Alpha's files in place: it deletes the file and makes the chosen special
    // kind at that path, extends it with a hole, or removes all its permissions.
    void Put(const OddFile& file)
    {
        const std::string path = QFile::encodeName(Home("p/Alpha/") + file.name).toStdString();
        const auto made = [&](const char* kind) {
            ASSERT_EQ(::unlink(path.c_str()), 0);
            ASSERT_TRUE(filekinds::Make(filekinds::Named(kind), path, ""));
        };
        switch (file.odd) {
        case Odd::Fifo:
            return made("fifo_without_writer");
        case Odd::Folder:
            return made("folder");
        case Odd::Device:
            return made("device");
        // Deletes the ".cfg" first, then falls through to the same 3 GiB extension as Huge.
        case Odd::HugeUntied:
            ASSERT_EQ(::unlink((path + ".cfg").c_str()), 0);
            [[fallthrough]];
        case Odd::Huge:
            // 3 << 30 is 3,221,225,472 bytes. truncate extends past the written data with a hole,
            // so no disk space is used.
            ASSERT_EQ(::truncate(path.c_str(), off_t(3) << 30), 0);
            return;
        case Odd::Unreadable:
            ASSERT_EQ(::chmod(path.c_str(), 0), 0);
            return;
        }
    }
};

// Each file that is not brought is named with why: one that is no regular
// file, or a data file that the reader would refuse by its size (refused
// before it is copied, which would take the window for minutes), and Save
// As goes on; a regular file that cannot be read fails it, and is named.
TEST_P(NotBrought, IsNamedWithWhy)
{
    // The fields name Alpha's files before the analysis and the odd files are written, so Save As
    // has these paths to bring.
    const NotBroughtCase& c = GetParam();
    StartOnAlpha();
    Form().lineEditTrackingPathFile->setText(Home("p/Alpha/Tracking.dat"));
    Form().lineEditStabilizeFile->setText(Home("p/Alpha/Stabilize.dat"));
    ASSERT_NO_FATAL_FAILURE(WriteAlphaAnalysis());
    for (const OddFile& file : c.files)
        ASSERT_NO_FATAL_FAILURE(Put(file));
    TheLog.ClearEntries();
    AnswerInTurn({Question(QMessageBox::No), File(Home("p/Beta"))});
    {
        // 1 << 20 is 1 MiB. Any attempt to copy the 3 GiB file fails at once instead of writing
        // gigabytes.
        FileSizeLimit limit(1 << 20);  // a copy of 3 GiB fails here instead of filling the disk
        ASSERT_TRUE(limit.ok);
        // Makes permission bits count for the window's reads, so a mode-0 file really cannot be
        // read.
        testsupport::FileModesApply permissions;  // the window's thread reads as any user does
        Form().actionsave_project_as->trigger();
    }
    EXPECT_EQ(window->ProjectFolder(), Home(c.saved ? "p/Beta" : "p/Alpha"));
    const QStringList errors = Errors();
    // The number of error lines must match the case, one per file that is not brought.
    ASSERT_EQ(errors.size(), static_cast<int>(c.lines.size())) << errors.join('\n').toStdString();
    for (size_t i = 0; i < c.lines.size(); ++i) {
        const QString& line = errors[static_cast<int>(i)];
        EXPECT_TRUE(line.startsWith(c.lines[i].first)) << line.toStdString();
        EXPECT_TRUE(line.endsWith(c.lines[i].second)) << line.toStdString();
        EXPECT_LE(line.toUtf8().size(), 79);
    }
    // A partial copy or a stray file would show up in this listing.
    EXPECT_EQ(BetaFiles(), c.beta);  // nothing else, and no part of a copy
}

// The common start of the line for a file that is not a regular file.
const QString kNoRegularFile = "Data file not brought (no regular file): ";

// Nine cases. A fifo or device data file is left out together with its ".cfg". A folder in place
// of a ".cfg" leaves its data file brought alone. A huge file is refused by its size. An
// unreadable file fails the whole Save As and leaves Beta empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotBrought,
    ::testing::Values(
        NotBroughtCase{"tracking_file_fifo",
                       {{"Tracking.dat", Odd::Fifo}},
                       true,
                       {{kNoRegularFile, "/p/Alpha/Tracking.dat"}},
                       {"Beta.kvprj", "Stabilize.dat", "Stabilize.dat.cfg"}},
        NotBroughtCase{"tracking_cfg_folder",
                       {{"Tracking.dat.cfg", Odd::Folder}},
                       true,
                       {{"Data file not brought (Is a directory): ", "/p/Alpha/Tracking.dat.cfg"}},
                       {"Beta.kvprj", "Stabilize.dat", "Stabilize.dat.cfg", "Tracking.dat"}},
        NotBroughtCase{"stabilizing_file_device",
                       {{"Stabilize.dat", Odd::Device}},
                       true,
                       {{kNoRegularFile, "/p/Alpha/Stabilize.dat"}},
                       {"Beta.kvprj", "Tracking.dat", "Tracking.dat.cfg"}},
        NotBroughtCase{"each_one_named",
                       {{"Tracking.dat.cfg", Odd::Fifo}, {"Stabilize.dat.cfg", Odd::Device}},
                       true,
                       {{kNoRegularFile, "/p/Alpha/Tracking.dat.cfg"}, {kNoRegularFile, "/p/Alpha/Stabilize.dat.cfg"}},
                       {"Beta.kvprj", "Stabilize.dat", "Tracking.dat"}},
        NotBroughtCase{"huge_tracking_file",
                       {{"Tracking.dat", Odd::Huge}},
                       true,
                       {{"Data file not brought (out of date): ", "/p/Alpha/Tracking.dat"}},
                       {"Beta.kvprj", "Stabilize.dat", "Stabilize.dat.cfg"}},
        NotBroughtCase{"huge_stabilizing_file_without_cfg",
                       {{"Stabilize.dat", Odd::HugeUntied}},
                       true,
                       {{"Data file not brought (damaged: extra bytes): ", "/p/Alpha/Stabilize.dat"}},
                       {"Beta.kvprj", "Tracking.dat", "Tracking.dat.cfg"}},
        NotBroughtCase{"unreadable_tracking_file",
                       {{"Tracking.dat", Odd::Unreadable}},
                       false,
                       {{"Data file not copied (Permission denied): ", "/p/Alpha/Tracking.dat"}},
                       {}},
        NotBroughtCase{"unreadable_tracking_cfg",
                       {{"Tracking.dat.cfg", Odd::Unreadable}},
                       false,
                       {{"Data file not copied (Permission denied): ", "/p/Alpha/Tracking.dat.cfg"}},
                       {}},
        // The tracking pair, copied by then, goes with the failure.
        NotBroughtCase{"unreadable_stabilizing_cfg",
                       {{"Stabilize.dat.cfg", Odd::Unreadable}},
                       false,
                       {{"Data file not copied (Permission denied): ", "/p/Alpha/Stabilize.dat.cfg"}},
                       {}}),
    [](const ::testing::TestParamInfo<NotBroughtCase>& info) { return std::string(info.param.name); });

}  // namespace
