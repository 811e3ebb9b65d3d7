// Which project the window opens at start-up, what it shows then, and the
// close question.
#include <QCloseEvent>
#include <QFileInfo>
#include <QJsonArray>
#include <QMenu>
#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <random>
#include <tuple>

#include "HeldStabilizer.h"
#include "WindowTestSupport.h"
#include "log/LogLine.h"
#include "tests/support/BoundedRun.h"
#include "tests/support/FileKinds.h"
#include "tests/support/FileModes.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Waits.h"
#include "app/DirSettings.h"
#include "project/ProjectSettings.h"
#include "stabilizer/CameraPath.h"
#include "stabilizer/JobCode.h"
#include "stabilizer/JobFiles.h"
#include "tests/support/TestMedia.h"
#include <QTreeWidget>

using namespace windowtest;

namespace {

class Startup : public WindowTest {
protected:
    // A complete project file at path with a recognisable MaxTrackingPoints.
    QString WriteProject(const QString& name, int maxPoints)
    {
        const QString path = Home(name);
        QDir().mkpath(path.left(path.lastIndexOf('/')));
        ProjectSettings p;
        p.AnalysisParameters.MaxTrackingPoints = maxPoints;
        p.SourceFile = Home("clip.mp4");
        QFile(p.SourceFile).open(QIODevice::WriteOnly);
        EXPECT_TRUE(p.WriteProjectFile(path));
        return path;
    }
    int ShownMaxPoints() { return Form().spinBoxMaxTrackingPoints->value(); }
    bool Logged(const QString& text) { return Errors().join('\n').contains(text); }
};

TEST_F(Startup, LastProjectIsOpenedWhenItExists)
{
    const QString last = WriteProject("p/Last/Last.kvprj", 321);
    WriteConfiguration(last, true);
    Start();
    EXPECT_EQ(window->UserConfiguration().ProjectFile, last);
    EXPECT_EQ(window->ProjectFolder(), Home("p/Last"));
    EXPECT_EQ(ShownMaxPoints(), 321);
    EXPECT_EQ(window->windowTitle(), "IDLE Last.kvprj @ Kavoret");
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
}

TEST_F(Startup, MissingLastProjectGivesTheDefaultProject)
{
    WriteConfiguration(Home("gone/Gone.kvprj"), true);
    Start();
    EXPECT_EQ(window->UserConfiguration().ProjectFile, DefaultProject());
    EXPECT_EQ(window->ProjectFolder(), Home("Kavoret/Start"));
    const QJsonObject written = ReadJson(DefaultProject());
    EXPECT_EQ(written.value("TrackingFile").toString(), Home("Kavoret/Start/Tracking.dat"));
    EXPECT_EQ(written.value("ExportFile").toString(), Home("Kavoret/Start/Export.webm"));
    EXPECT_EQ(written.value("SourceFile").toString(), "Source.mp4");
    EXPECT_EQ(ReadJson(Configuration::FilePath()).value("ProjectFile").toString(), DefaultProject());
    EXPECT_EQ(window->windowTitle(), "IDLE Start.kvprj @ Kavoret");
}

// The start project may hold the user's work: with the last project gone it is
// opened as it is, and the log says why.
TEST_F(Startup, MissingLastProjectOpensTheStartProjectWithoutWritingIt)
{
    ProjectSettings kept;
    kept.AnalysisParameters.MaxTrackingPoints = 321;
    kept.FlowH.ManualPath.resize(1);
    kept.FlowH.ManualPath[0].Points = {{4, 2.5}, {9, -1.0}};
    kept.IgnoreSections = {IgnoreSection{3, 8, 0.0}};
    QDir().mkpath(Home("Kavoret/Start"));
    ASSERT_TRUE(kept.WriteProjectFile(DefaultProject()));
    const QByteArray before = ReadAll(DefaultProject());
    const QString name = "Hochzeit Anna und Jonas 2026-06-20 Kamera 2.kvprj";
    WriteConfiguration(Home("p/Wedding/" + name), true);
    TheLog.ClearEntries();

    Start();
    EXPECT_EQ(ReadAll(DefaultProject()), before);
    EXPECT_EQ(window->UserConfiguration().ProjectFile, DefaultProject());
    EXPECT_EQ(window->ProjectFolder(), Home("Kavoret/Start"));
    EXPECT_EQ(ShownMaxPoints(), 321);
    ASSERT_EQ(window->Project().FlowH.ManualPath.size(), 1u);
    EXPECT_EQ(window->windowTitle(), "IDLE Start.kvprj @ Kavoret");
    const QString missing = "Last project missing: " + name;
    EXPECT_TRUE(Errors().contains(missing)) << Errors().join('\n').toStdString();
    EXPECT_LE(missing.toUtf8().size(), 79);

    // Exit without saving leaves it as it was, too.
    AnswerQuestion(QMessageBox::No);
    window->close();
    EXPECT_EQ(ReadAll(DefaultProject()), before);
}

// The configuration's last project has become something else (a video
// saved under its name): it is neither read as defaults nor written over.
TEST_F(Startup, LastProjectThatIsNoProjectOpensTheStartProjectAndStaysAsItWas)
{
    const QString last = Home("p/Holiday/Holiday.kvprj");
    QDir().mkpath(Home("p/Holiday"));
    {
        QFile file(last);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromHex("1a45dfa3") + " not a project");  // a Matroska header
    }
    const QByteArray before = ReadAll(last);
    WriteConfiguration(last, true);
    TheLog.ClearEntries();

    Start();
    EXPECT_EQ(window->UserConfiguration().ProjectFile, DefaultProject());
    EXPECT_TRUE(Errors().contains("Not a project file: Holiday.kvprj")) << Errors().join('\n').toStdString();
    EXPECT_FALSE(Logged("Last project missing"));
    Form().actionsave_project->trigger();
    QApplication::processEvents();
    EXPECT_EQ(ReadAll(last), before);
}

// The start project named in the configuration is damaged (cut short): it is
// refused at start-up, and no save writes over what may still be recovered
// from it.  The window holds its project without a file.
class DamagedStartProject : public Startup {
protected:
    void SetUp() override
    {
        Startup::SetUp();
        ProjectSettings kept;
        kept.AnalysisParameters.MaxTrackingPoints = 321;
        QDir().mkpath(Home("Kavoret/Start"));
        ASSERT_TRUE(kept.WriteProjectFile(DefaultProject()));
        damaged = ReadAll(DefaultProject()).left(200);
        QFile file(DefaultProject());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(damaged), damaged.size());
        file.close();
        WriteConfiguration(DefaultProject(), true);
        TheLog.ClearEntries();
        Start();
        window->show();
        EXPECT_TRUE(Errors().contains("Not a project file: Start.kvprj")) << Errors().join('\n').toStdString();
    }
    QByteArray damaged;
};

// A save asks where the project goes.
TEST_F(DamagedStartProject, IsNeverSavedOver)
{
    // Nor does an empty name enter the recent projects.
    for (const QJsonValue& recent : ReadJson(Configuration::FilePath()).value("RecentList").toArray())
        EXPECT_FALSE(recent.toObject().value("ProjectFile").toString().isEmpty());

    // Exit, Yes: asked where to save; cancelled, the window stays open.
    AnswerInTurn({Question(QMessageBox::Yes), CancelFile()});
    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(ReadAll(DefaultProject()), damaged);

    Form().spinBoxMaxTrackingPoints->setValue(999);
    AnswerInTurn({CancelFile()});
    Form().actionsave_project->trigger();
    EXPECT_EQ(ReadAll(DefaultProject()), damaged);

    ASSERT_TRUE(QDir().mkpath(Home("p")));
    AnswerInTurn({Question(QMessageBox::Yes), File(Home("p/Rescue"))});
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(ReadAll(DefaultProject()), damaged);
    const QString rescue = Home("p/Rescue/Rescue.kvprj");
    EXPECT_EQ(ReadJson(rescue).value("MaxTrackingPoints").toInt(), 999);
    EXPECT_EQ(ReadJson(Configuration::FilePath()).value("ProjectFile").toString(), rescue);
}

// During a job the project cannot move to a new place: Exit answered Yes
// says that it was not saved and keeps the window open.
TEST_F(DamagedStartProject, IsNotSavedOverWhileAJobRuns)
{
    HeldStabilizer* held = HeldStabilizer::PutInPlace(Hold::Analysing);
    testmedia::ClipSpec clip;
    clip.frames = 20;
    clip.shake = true;
    Form().lineEditSourceVideo->setText(QString::fromStdString(testmedia::MakeClip(clip)));
    Form().lineEditTrackingPathFile->setText(Home("Tracking.dat"));
    Form().lineEditStabilizeFile->setText(Home("Stabilize.dat"));
    Form().pushButtonAnalyseTrack->click();
    const bool reached = WaitFor([&] { return held->Reached(); });
    if (reached) {
        TheLog.ClearEntries();
        AnswerQuestion(QMessageBox::Yes);
        window->close();
    }
    held->Release();
    ASSERT_TRUE(reached) << "the job never came to the point";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(Errors(), QStringList{"Could not save project file"});
    ASSERT_TRUE(WaitFor([&] { return !window->JobRunning(); }));
    EXPECT_EQ(ReadAll(DefaultProject()), damaged);
}

// What is in the configuration's place at start-up, made from the
// configuration the user has built up (a last project, the recent list, a
// quick-access folder); a null result puts nothing there.
struct ConfigurationPlace {
    const char* name;
    QByteArray (*bytes)(const QByteArray& kept);
    bool writeOnly;     // mode 0200: the user may not read it
    const char* cause;  // why it is not read; none when it is read or missing
};

void PrintTo(const ConfigurationPlace& c, std::ostream* os) { *os << c.name; }

class ConfigurationAtStart : public Startup, public ::testing::WithParamInterface<ConfigurationPlace> {};

// A configuration that is there but not read: the window starts with the
// defaults and the log says why; the file keeps its bytes through a change
// of the quick-access folders and an exit that saves, and the next start
// says it again.  A missing configuration and one that is read start
// silently and are written as before.
TEST_P(ConfigurationAtStart, NotReadIsToldAndKeptOtherwiseWritten)
{
    const ConfigurationPlace& c = GetParam();
    const QString last = Home("p/Last/Last.kvprj");
    QDir().mkpath(Home("p/Last"));
    ASSERT_TRUE(ProjectSettings().WriteProjectFile(last));
    const QString path = Configuration::FilePath();
    const QByteArray kept =
        QJsonDocument(QJsonObject{{"ProjectFile", last},
                                  {"AutoLoadLastProject", true},
                                  {"RecentList", QJsonArray{QJsonObject{{"ProjectFile", last}}}},
                                  {"DirList", QJsonArray{QJsonObject{{"Dir", Home("films")}}}}})
            .toJson();
    const QByteArray bytes = c.bytes(kept);
    QDir().mkpath(Home("Kavoret"));
    if (!bytes.isNull()) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    if (c.writeOnly) {
        ASSERT_TRUE(QFile::setPermissions(path, QFile::WriteOwner));
    }
    const QStringList told =
        c.cause ? QStringList{QString::fromStdString(LogLine("Configuration not read: ", path.toStdString(),
                                                             std::string(" (") + c.cause + ")")),
                              QStringLiteral("This run keeps nothing in the configuration; mend or delete it and restart.")}
                : QStringList();
    const QString project = c.cause || bytes.isNull() ? DefaultProject() : last;
    for (int start = 0; start < 2; ++start) {
        {
            std::optional<testsupport::FileModesApply> modes;
            if (c.writeOnly) {
                modes.emplace();
                ASSERT_TRUE(modes->Held());
            }
            TheLog.ClearEntries();
            Start();
            // Every line about the configuration (the projects' placeholder
            // sources may add their own).
            EXPECT_EQ(Errors().filter("onfiguration"), told) << "start " << start;
            EXPECT_EQ(window->UserConfiguration().ProjectFile, project);
            EXPECT_EQ(window->UserConfiguration().RecentList, QStringList{project});
            // The user adds a quick-access folder and leaves, saving.
            Form().actionFile_Settings->trigger();
            window->DirectoryDialog()->AddDirRow(Home("more"));
            window->DirectoryDialog()->accept();
            AnswerQuestion(QMessageBox::Yes);
            window->close();
            EXPECT_FALSE(window->isVisible());
            window.reset();
        }
        if (c.cause) {
            EXPECT_EQ(ReadAll(path), bytes) << "start " << start;
            EXPECT_EQ(QDir(Home("Kavoret")).entryList(QDir::Files | QDir::Hidden),
                      QStringList{".KavoretConfiguration.json"});
        } else {
            const QJsonObject written = ReadJson(path);
            EXPECT_EQ(written.value("ProjectFile").toString(), project);
            EXPECT_EQ(written.value("DirList").toArray().last().toObject().value("Dir").toString(), Home("more"));
        }
    }
    for (const QString& line : told)
        EXPECT_LE(line.toUtf8().size(), 79) << line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ConfigurationAtStart,
    ::testing::Values(
        ConfigurationPlace{"cut_short", [](const QByteArray& kept) { return kept.left(kept.indexOf("/films")); },
                           false, "unterminated string"},
        ConfigurationPlace{"random_bytes",
                           [](const QByteArray&) { return QByteArray::fromStdString(testfiles::RandomBytes(1, 4096)); },
                           false, "illegal value"},
        ConfigurationPlace{"nested_deeply",
                           [](const QByteArray&) { return QByteArray::fromStdString(testfiles::NestedJson(5000)); },
                           false, "too deeply nested document"},
        ConfigurationPlace{"not_readable", [](const QByteArray& kept) { return kept; }, true, "Permission denied"},
        ConfigurationPlace{"read", [](const QByteArray& kept) { return kept; }, false, nullptr},
        ConfigurationPlace{"missing", [](const QByteArray&) { return QByteArray(); }, false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A start project that cannot be read as one leaves nothing of itself in
// the window: the window holds what a new project holds (as a fresh home's
// start project), and what Save As makes of it is a whole project whose
// files are its own.  The damaged file stays as it was.
struct StartDamage {
    const char* name;
    // Damages the start project at path, which holds the project `whole`.
    void (*make)(const QString& path, const QByteArray& whole);
};

void PrintTo(const StartDamage& d, std::ostream* os) { *os << d.name; }

void Replace(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

const StartDamage kStartDamages[] = {
    {"cut_short", [](const QString& path, const QByteArray& whole) { Replace(path, whole.left(whole.size() / 2)); }},
    {"random_bytes",
     [](const QString& path, const QByteArray&) {
         std::mt19937 random(47);
         QByteArray bytes(4096, '\0');
         for (char& c : bytes)
             c = char(random());
         Replace(path, bytes);
     }},
    {"empty", [](const QString& path, const QByteArray&) { Replace(path, QByteArray()); }},
    {"json_of_another_kind",
     [](const QString& path, const QByteArray&) { Replace(path, R"({"TrackingFile": 7, "ExpResH": 99})"); }},
    {"folder",
     [](const QString& path, const QByteArray&) {
         ASSERT_TRUE(QFile::remove(path));
         ASSERT_TRUE(QDir().mkdir(path));
     }},
};

class DamagedStartFile : public Startup, public ::testing::WithParamInterface<StartDamage> {
protected:
    static QString Text(const QJsonObject& object) { return QString::fromUtf8(QJsonDocument(object).toJson()); }
    // A record as a save writes it.
    QString Written(ProjectSettings project)
    {
        const QString path = Home("written.kvprj");
        EXPECT_TRUE(project.WriteProjectFile(path));
        const QJsonObject object = ReadJson(path);
        QFile::remove(path);
        return Text(object);
    }
};

TEST_P(DamagedStartFile, LeavesTheWindowANewProjectThatSavesWhole)
{
    // What a new project holds: the start project of a fresh home.
    Start();
    const QJsonObject fresh = ReadJson(DefaultProject());
    ASSERT_EQ(fresh.value("TrackingFile").toString(), Home("Kavoret/Start/Tracking.dat"));
    AnswerQuestion(QMessageBox::No);
    window->close();
    window.reset();

    // The user's work in it, with values a partial read would show.
    ProjectSettings work;
    work.AnalysisParameters.MaxTrackingPoints = 321;
    work.ExportParameters.ExpResH = 99;
    work.ExportParameters.ExpResV = 99;
    work.TrackingFile = Home("Kavoret/Start/Mine.dat");
    ASSERT_TRUE(work.WriteProjectFile(DefaultProject()));
    GetParam().make(DefaultProject(), ReadAll(DefaultProject()));
    const QByteArray damaged = ReadAll(DefaultProject());
    const bool folder = QFileInfo(DefaultProject()).isDir();

    TheLog.ClearEntries();
    Start();
    window->show();
    EXPECT_EQ(Errors().size(), 1) << Errors().join('\n').toStdString();
    // Nothing was opened: no success follows the refusal.
    for (const LogEntry* e : TheLog.Entries())
        EXPECT_NE(e->text, "Project file opened!");
    EXPECT_EQ(Written(window->Project()), Text(fresh));
    EXPECT_EQ(Form().spinBoxMaxTrackingPoints->value(), fresh.value("MaxTrackingPoints").toInt());
    EXPECT_EQ(Form().spinBoxRescaleXAxis->value(), fresh.value("ExpResH").toInt());
    EXPECT_EQ(Form().lineEditStabilizeFile->text(), fresh.value("StabilizationFile").toString());

    // Save As to a new folder: the file fields name files of their own there,
    // and a job may start on them.
    AnswerInTurn({File(Home("R"))});
    Form().actionsave_project_as->trigger();
    const QString saved = Home("R/R.kvprj");
    ASSERT_EQ(window->UserConfiguration().ProjectFile, saved);
    const QJsonObject written = ReadJson(saved);
    EXPECT_EQ(written.value("TrackingFile").toString(), Home("R/Tracking.dat"));
    EXPECT_EQ(written.value("StabilizationFile").toString(), Home("R/Stabilize.dat"));
    EXPECT_EQ(written.value("ExportFile").toString(), Home("R/Export.webm"));
    ProjectSettings reopened;
    QString path = saved;
    reopened.ReadProjectFile(path);
    const QByteArray project = QFile::encodeName(saved);
    EXPECT_EQ(JobRefusal(JobGenerateAll, reopened.PathBuffers, {{"project file", project.toStdString()}}), "");

    EXPECT_EQ(QFileInfo(DefaultProject()).isDir(), folder);
    EXPECT_EQ(ReadAll(DefaultProject()), damaged);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedStartFile, ::testing::ValuesIn(kStartDamages),
                         [](const ::testing::TestParamInfo<StartDamage>& info) { return std::string(info.param.name); });

TEST_F(Startup, FreshHomeGetsTheDefaultProjectAndAnEmptyArgumentIsNoArgument)
{
    Start("");
    EXPECT_TRUE(QFile::exists(DefaultProject()));
    EXPECT_FALSE(Logged("Could not"));
    EXPECT_FALSE(Logged("missing"));
}

// The first start in a new home: the new project's placeholder source is no
// video the user chose, so nothing is reported about it.
TEST_F(Startup, FreshHomeReportsNoError)
{
    Start();
    window->show();
    QApplication::processEvents();
    EXPECT_TRUE(QFile::exists(DefaultProject()));
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
}

// A start project that names a video that is gone says so.
TEST_F(Startup, StartProjectWithAMissingSourceSaysSo)
{
    ProjectSettings kept;
    kept.SourceFile = Home("media/gone.mp4");
    QDir().mkpath(Home("Kavoret/Start"));
    ASSERT_TRUE(kept.WriteProjectFile(DefaultProject()));
    TheLog.ClearEntries();
    Start();
    QApplication::processEvents();
    EXPECT_TRUE(Errors().contains("Source video file access error!")) << Errors().join('\n').toStdString();
}

TEST_F(Startup, ArgumentOpensItsProjectEvenWithAutoLoadOff)
{
    const QString last = WriteProject("p/Last/Last.kvprj", 321);
    const QString named = WriteProject("p/Named/Named.kvprj", 654);
    WriteConfiguration(last, false);
    Start(named);
    EXPECT_EQ(window->UserConfiguration().ProjectFile, named);
    EXPECT_EQ(ShownMaxPoints(), 654);
}

struct Rejected {
    const char* name;
    std::function<void(const QString& path)> spoil;  // makes the written project at path what is named
    const char* cause;
};

void PrintTo(const Rejected& r, std::ostream* os) { *os << r.name; }

class RejectedArgument : public Startup, public ::testing::WithParamInterface<Rejected> {};

// The line names the file, cut at its start to fit, and why it is no project.
TEST_P(RejectedArgument, IsReportedWithItsPathAndCauseAndTheLastProjectOpens)
{
    const QString last = WriteProject("p/Last/Last.kvprj", 321);
    const QString bad = WriteProject("p/Bad/Bad.kvprj", 654);
    GetParam().spoil(bad);
    WriteConfiguration(last, true);
    Start(bad);
    // The placeholder source is an empty file: the preview may already have
    // said that it cannot read it.
    QStringList errors = Errors();
    errors.removeAll("Cannot read video clip.mp4 (Invalid data found when processing input)");
    ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    const QString line = errors.first();
    EXPECT_TRUE(line.startsWith("Could not open project file: ")) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QString("/p/Bad/Bad.kvprj (%1)").arg(GetParam().cause))) << line.toStdString();
    EXPECT_LE(line.toUtf8().size(), 79);
    EXPECT_EQ(window->UserConfiguration().ProjectFile, last);
    EXPECT_EQ(ShownMaxPoints(), 321);
}

// Rewrites the project file at path with spoil applied to its object.
std::function<void(const QString&)> Spoiled(const std::function<void(QJsonObject&)>& spoil)
{
    return [spoil](const QString& path) {
        QJsonObject object = ReadJson(path);
        spoil(object);
        WriteJson(path, object);
    };
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RejectedArgument,
    ::testing::Values(
        Rejected{"tracking_file_is_a_number", Spoiled([](QJsonObject& o) { o["TrackingFile"] = 5; }),
                 "not a project file"},
        Rejected{"no_rescale_switch", Spoiled([](QJsonObject& o) { o.remove("EnRescale"); }), "not a project file"},
        Rejected{"not_json", Spoiled([](QJsonObject& o) { o = QJsonObject(); }), "not a project file"},
        Rejected{"missing", [](const QString& path) { QFile::remove(path); }, "No such file or directory"},
        Rejected{"folder",
                 [](const QString& path) {
                     QFile::remove(path);
                     QDir().mkdir(path);
                 },
                 "Is a directory"}),
    [](const ::testing::TestParamInfo<Rejected>& info) { return std::string(info.param.name); });

TEST_F(Startup, AutoLoadOffWithoutArgumentReadsNoProject)
{
    const QString last = WriteProject("p/Last/Last.kvprj", 321);
    WriteConfiguration(last, false);
    Start();
    EXPECT_EQ(ShownMaxPoints(), 200);  // the window's own default
    EXPECT_EQ(window->Project().AnalysisParameters.MaxTrackingPoints, 200);
    EXPECT_EQ(window->windowTitle(), "IDLE Last.kvprj @ Kavoret");
    EXPECT_FALSE(QFile::exists(DefaultProject()));

    // Save writes the window's settings into that file.
    Form().actionsave_project->trigger();
    EXPECT_EQ(ReadJson(last).value("MaxTrackingPoints").toInt(), 200);
}

TEST_F(Startup, MenusAndHiddenControls)
{
    Start();
    QStringList main;
    for (QAction* a : Form().menumain->actions())
        main << (a->isSeparator() ? QString("-") : a->text());
    EXPECT_EQ(main.join('|'), "New Project|-|Open Project|Open Recent|-|Save Project|Save Project as|-|-|Exit");
    QStringList settings;
    for (QAction* a : Form().menuSettings->actions())
        if (a->isVisible())
            settings << a->text();
    EXPECT_EQ(settings, QStringList{"File/Directory Settings"});
    window->show();
    EXPECT_FALSE(Form().statusbar->isVisible());
    EXPECT_FALSE(Form().pushButtonTest->isVisible());
    EXPECT_TRUE(Form().pushButtonGenerateAll->isVisible());
    EXPECT_EQ(Form().spinBoxRescaleXAxis->minimum(), 50);
    EXPECT_EQ(Form().spinBoxRescaleYAxis->maximum(), 20000);
    EXPECT_EQ(Form().comboBoxWarpType->currentText(), "Position & Rotate");
    EXPECT_FALSE(Form().comboBoxWarpType->isEnabled());
}

TEST_F(Startup, ExitAsksAndCancelKeepsTheWindow)
{
    Start();
    window->show();
    QString title;
    AnswerQuestion(QMessageBox::Cancel, &title);
    Form().actionexit->trigger();
    EXPECT_EQ(title, "Exit");
    EXPECT_TRUE(window->isVisible());

    AnswerQuestion(QMessageBox::No);
    Form().spinBoxMaxTrackingPoints->setValue(999);
    Form().actionexit->trigger();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(ReadJson(DefaultProject()).value("MaxTrackingPoints").toInt(), 800);
}

TEST_F(Startup, ExitWithYesWritesTheProjectAndConfiguration)
{
    Start();
    window->show();
    QFile::remove(Configuration::FilePath());
    Form().spinBoxMaxTrackingPoints->setValue(999);
    AnswerQuestion(QMessageBox::Yes);
    Form().actionexit->trigger();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(ReadJson(DefaultProject()).value("MaxTrackingPoints").toInt(), 999);
    EXPECT_TRUE(QFile::exists(Configuration::FilePath()));
}

// The camera paths outlive the window: once it is gone they hold no pointer
// into its project and no data smoothed with it, so a window built after it
// (whose preview plots the paths at once) reads nothing freed.
TEST_F(Startup, ClosedWindowLeavesTheCameraPathsNothingOfItsProject)
{
    Start();
    CameraPath* paths[] = {&CameraPathX, &CameraPathY, &CameraPathAngle, &CameraPathAngleDeg};
    const std::vector<double> motion(40, 0.5);
    for (CameraPath* path : paths) {
        ASSERT_NE(path->Flow, nullptr);
        path->Smooth(motion, 640.0, 25.0);
        ASSERT_TRUE(path->IsValid());
    }
    window.reset();
    for (CameraPath* path : paths) {
        EXPECT_EQ(path->Flow, nullptr);
        EXPECT_EQ(path->Export, nullptr);
        EXPECT_FALSE(path->IsValid());
    }
    Start();
    EXPECT_EQ(CameraPathX.Flow, &window->Project().FlowH);
}

}  // namespace

namespace {

TEST_F(Startup, HelpMenuShowsTheInformationWindowsWithoutBlocking)
{
    Start();
    window->show();
    Form().actionAbout->trigger();
    Form().actionAbout->trigger();
    Form().actionAbout_Codecs->trigger();
    QStringList shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w != window.get())
            shown << w->windowTitle();
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"Dialog", "Kavoret License"}));
}

TEST_F(Startup, DirectorySettingsAreRefilledEachTimeTheyAreShown)
{
    Start();
    Form().actionFile_Settings->trigger();
    auto* tree = window->DirectoryDialog()->findChild<QTreeWidget*>("treeWidget");
    ASSERT_NE(tree, nullptr);
    const int rows = tree->topLevelItemCount();
    EXPECT_GT(rows, 0);
    tree->addTopLevelItem(new QTreeWidgetItem(QStringList{"/left/over"}));
    window->DirectoryDialog()->reject();
    Form().actionFile_Settings->trigger();
    EXPECT_EQ(tree->topLevelItemCount(), rows);
    EXPECT_TRUE(window->DirectoryDialog()->isVisible());
}

// A pipe (or a folder) in the place of the configuration or of the last
// project: the window shows at once, with the start project, and the log
// says why.  A read that waits on the pipe is rescued by a writer that opens
// and closes it, and fails the test.
struct UnreadablePlace {
    const char* name;
    bool configuration;  // the configuration's place, else the last project's
};

void PrintTo(const UnreadablePlace& p, std::ostream* os) { *os << p.name; }

class UnreadableAtStart : public Startup,
                          public ::testing::WithParamInterface<std::tuple<filekinds::Kind, UnreadablePlace>> {};

TEST_P(UnreadableAtStart, TheWindowShowsWithTheStartProjectAndSaysWhy)
{
    const auto& [kind, place] = GetParam();
    const QString last = Home("p/Last.kvprj");
    QDir().mkpath(Home("p"));
    QDir().mkpath(Home("Kavoret"));
    if (!place.configuration)
        WriteConfiguration(last, true);
    const QString path = place.configuration ? Configuration::FilePath() : last;
    ASSERT_TRUE(filekinds::Make(kind, path.toStdString(), ""));
    TheLog.ClearEntries();
    const auto writerComes = [&] {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    };
    ASSERT_TRUE(waits::ReturnsHere([&] { Start(); }, writerComes, bounded::kReadMs)) << "the start waited";
    window->show();
    QApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->UserConfiguration().ProjectFile, DefaultProject());
    const QString why = place.configuration ? QString::fromStdString(LogLine("Configuration not read: ", path.toStdString(),
                                                                             std::string(" (") + kind.cause + ")"))
                                            : "Not a project file: Last.kvprj";
    EXPECT_TRUE(Errors().contains(why)) << Errors().join('\n').toStdString();
}

const filekinds::Kind kUnreadableKinds[] = {filekinds::Named("fifo_without_writer"),
                                            filekinds::Named("link_to_a_fifo"), filekinds::Named("folder")};

INSTANTIATE_TEST_SUITE_P(Places, UnreadableAtStart,
                         ::testing::Combine(::testing::ValuesIn(kUnreadableKinds),
                                            ::testing::Values(UnreadablePlace{"configuration", true},
                                                              UnreadablePlace{"last_project", false})),
                         [](const auto& info) {
                             return std::string(std::get<1>(info.param).name) + "_" + std::get<0>(info.param).name;
                         });

}  // namespace
