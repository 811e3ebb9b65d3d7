/*
 * Tests how Configuration loads and writes its JSON file under the home folder, each test pointing
 * HOME at a scratch folder of its own. Load falls back to defaults for a missing, damaged or
 * unreadable file, keeps the recent list to the newest ten and appends the project file unless it
 * is already the last entry. Write also adds the project to the recent list and stores five keys.
 * When a save fails (full disk, read-only folder or file, dangling link) or the file could not be
 * read, one log line per cause of at most 79 bytes must appear, and the old file must keep its
 * bytes. The style sheet tests cover the built-in resource and a user sheet read as Latin-1 up to
 * a zero byte.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <optional>

#include "log/LogLine.h"
#include "project/Configuration.h"
#include "tests/project/ProjectTestSupport.h"
#include "tests/support/FileModes.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Tmpfs.h"

// The compiled-in resources sit in a static library: register them by hand, as
// the program does at start-up.
static void RegisterResources() { Q_INIT_RESOURCE(resources); }

namespace {

// Every test gets a home folder of its own.
struct ConfigurationTest : ::testing::Test, projecttest::ScratchFolder {
    // Relative to the scratch folder, which is the home folder during each test.
    const QString file = "Kavoret/.KavoretConfiguration.json";
    QByteArray savedHome;
    void SetUp() override
    {
        savedHome = qgetenv("HOME");
        // HOME is restored in TearDown; the assert stops a test whose redirect did not take before
        // the configuration is touched.
        qputenv("HOME", dir.path().toUtf8());
        ASSERT_EQ(QDir::homePath(), dir.path());
        // Only the folder is made, not the file, so each test starts with no configuration.
        QDir(dir.path()).mkpath("Kavoret");
    }
    void TearDown() override { qputenv("HOME", savedHome); }
    // The default project every fallback below expects, under the scratch home.
    QString StartProject() const { return Path("Kavoret/Start/Start.kvprj"); }
    void PutObject(const QJsonObject& o) const { Put(file, QJsonDocument(o).toJson()); }
};

// Each path becomes an object with the single key ProjectFile, as entries of RecentList are
// stored.
QJsonArray RecentArray(const QStringList& paths)
{
    QJsonArray a;
    for (const QString& p : paths)
        a.append(QJsonObject{{"ProjectFile", p}});
    return a;
}

// Inclusive at both ends: Numbered("R", 1, 3) gives R1, R2, R3.
QStringList Numbered(const QString& stem, int from, int to)
{
    QStringList list;
    for (int i = from; i <= to; ++i)
        list << stem + QString::number(i);
    return list;
}

TEST_F(ConfigurationTest, NoFileGivesTheDefaults)
{
    Configuration c;
    c.Load();
    EXPECT_EQ(c.ProjectFile, StartProject());
    EXPECT_TRUE(c.AutoLoadLastProject);
    EXPECT_EQ(c.StyleSheet, "standard.css");
    // With no file the recent list holds just the default project, which Load appends.
    EXPECT_EQ(c.RecentList, QStringList{StartProject()});
    EXPECT_TRUE(c.DirList.isEmpty());
}

TEST_F(ConfigurationTest, DamagedFileGivesTheDefaults)
{
    // Cut off inside a key, so the text does not parse as JSON.
    Put(file, R"({"ProjectFile": "/p/a.kvprj", "AutoLoad)");
    Configuration c;
    c.Load();
    EXPECT_EQ(c.ProjectFile, StartProject());
    EXPECT_EQ(c.RecentList, QStringList{StartProject()});
}

TEST_F(ConfigurationTest, StoredValuesAreLoaded)
{
    PutObject({{"ProjectFile", "/p/b.kvprj"},
               {"AutoLoadLastProject", false},
               {"StyleSheet", "/s/dark.css"},
               {"RecentList", RecentArray({"/p/a.kvprj", "/p/b.kvprj"})},
               {"DirList", QJsonArray{QJsonObject{{"Dir", "%HOME%/Videos"}}, QJsonObject{{"Dir", "/media"}}}}});
    Configuration c;
    c.Load();
    EXPECT_EQ(c.ProjectFile, "/p/b.kvprj");
    EXPECT_FALSE(c.AutoLoadLastProject);
    EXPECT_EQ(c.StyleSheet, "/s/dark.css");
    // /p/b.kvprj is already the last entry, so Load does not append it again.
    EXPECT_EQ(c.RecentList, (QStringList{"/p/a.kvprj", "/p/b.kvprj"}));  // no repeat of the last entry
    // The %HOME% marker is kept as stored, not expanded.
    EXPECT_EQ(c.DirList, (QStringList{"%HOME%/Videos", "/media"}));
}

struct TwelveCase {
    const char* name;
    const char* projectFile;
    int firstKept;  // first of R1..R12 still in the list
    bool appended;
};

class TwelveEntries : public ConfigurationTest, public ::testing::WithParamInterface<TwelveCase> {};

TEST_P(TwelveEntries, KeepTheNewestTen)
{
    const TwelveCase& t = GetParam();
    PutObject({{"ProjectFile", t.projectFile}, {"RecentList", RecentArray(Numbered("R", 1, 12))}});
    Configuration c;
    c.Load();
    QStringList expected = Numbered("R", t.firstKept, 12);
    if (t.appended)
        expected << t.projectFile;
    EXPECT_EQ(c.RecentList, expected);
}

// Worked through: with R12 as the project, R1..R12 is cut to the last ten, R3..R12, and nothing is
// appended. A new project, or R5 which is not the last entry, is appended, which would make
// eleven, so R3 drops too: R4..R12 then the project. An earlier copy such as R5 stays in the list.
INSTANTIATE_TEST_SUITE_P(Cases, TwelveEntries,
                         ::testing::Values(TwelveCase{"project_is_the_last_entry", "R12", 3, false},
                                           TwelveCase{"project_is_new", "/p/new.kvprj", 4, true},
                                           TwelveCase{"project_is_an_older_entry", "R5", 4, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigurationTest, OddRecentAndDirEntries)
{
    PutObject({{"ProjectFile", "/p/a.kvprj"},
               {"RecentList", QJsonArray{QJsonObject{{"Other", "x"}}, QJsonObject{{"ProjectFile", 5}}, "plain",
                                         QJsonObject{{"ProjectFile", "/p/z.kvprj"}}}},
               {"DirList", QJsonArray{QJsonObject{{"Dir", true}}, 3, QJsonObject{{"Dir", "/d"}}}}});
    Configuration c;
    c.Load();
    // The three malformed entries leave one empty string ahead of the valid path, and the project
    // file is appended last; of the two malformed folder entries one empty string remains.
    EXPECT_EQ(c.RecentList, (QStringList{"", "/p/z.kvprj", "/p/a.kvprj"}));
    EXPECT_EQ(c.DirList, (QStringList{"", "/d"}));
}

TEST_F(ConfigurationTest, DirListIsNotCapped)
{
    QJsonArray dirs;
    for (const QString& d : Numbered("/d", 1, 14))
        dirs.append(QJsonObject{{"Dir", d}});
    PutObject({{"DirList", dirs}});
    Configuration c;
    c.Load();
    // All fourteen folders stay, where the recent list would be cut to ten.
    EXPECT_EQ(c.DirList, Numbered("/d", 1, 14));
}

TEST_F(ConfigurationTest, LoadingTwiceRepeatsNothing)
{
    PutObject({{"ProjectFile", "/p/b.kvprj"},
               {"RecentList", RecentArray({"/p/a.kvprj"})},
               {"DirList", QJsonArray{QJsonObject{{"Dir", "/d"}}}}});
    Configuration c;
    c.Load();
    c.Load();
    // A second Load neither appends the project a second time nor repeats the folder, so the lists
    // are replaced rather than extended.
    EXPECT_EQ(c.RecentList, (QStringList{"/p/a.kvprj", "/p/b.kvprj"}));
    EXPECT_EQ(c.DirList, QStringList{"/d"});
}

struct RecentCase {
    const char* name;
    QStringList before;
    QString added;
    QStringList after;
};

void PrintTo(const RecentCase& c, std::ostream* os) { *os << c.name; }

class AddRecent : public ::testing::TestWithParam<RecentCase> {};

TEST_P(AddRecent, AppendsUnlessItIsTheLastEntry)
{
    Configuration c;
    c.RecentList = GetParam().before;
    c.AddRecentProject(GetParam().added);
    EXPECT_EQ(c.RecentList, GetParam().after);
}

// Only the last entry is compared: an equal earlier entry is appended again. The comparison is
// case-sensitive, an empty path adds nothing, and a full list of ten drops its oldest entry to
// make room.
INSTANTIATE_TEST_SUITE_P(
    Rules, AddRecent,
    ::testing::Values(RecentCase{"into_empty", {}, "A", {"A"}},
                      RecentCase{"same_as_last", {"B", "A"}, "A", {"B", "A"}},
                      RecentCase{"same_as_earlier", {"A", "B"}, "A", {"A", "B", "A"}},
                      RecentCase{"case_sensitive", {"a"}, "A", {"a", "A"}},
                      RecentCase{"no_project_file", {"A"}, "", {"A"}},
                      RecentCase{"full_drops_oldest", Numbered("R", 1, 10), "N", Numbered("R", 2, 10) << "N"},
                      RecentCase{"full_same_as_last", Numbered("R", 1, 10), "R10", Numbered("R", 1, 10)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigurationTest, WriteStoresAllFiveKeysAndAddsTheProject)
{
    Configuration c;
    c.ProjectFile = QString::fromUtf8("/проекты/a/a.kvprj");
    c.AutoLoadLastProject = false;
    c.StyleSheet = "standard.css";
    c.RecentList = QStringList{"/p/x.kvprj"};
    c.Write();
    // Write appends the project to the list in memory as well as in the file.
    EXPECT_EQ(c.RecentList, (QStringList{"/p/x.kvprj", c.ProjectFile}));
    // Keys appear in alphabetical order and the Cyrillic path is stored as UTF-8 rather than
    // escaped.
    EXPECT_EQ(QString::fromUtf8(Get(file)), QString::fromUtf8(R"({
    "AutoLoadLastProject": false,
    "DirList": [
    ],
    "ProjectFile": "/проекты/a/a.kvprj",
    "RecentList": [
        {
            "ProjectFile": "/p/x.kvprj"
        },
        {
            "ProjectFile": "/проекты/a/a.kvprj"
        }
    ],
    "StyleSheet": "standard.css"
}
)"));
}

TEST_F(ConfigurationTest, WrittenConfigurationLoadsBackTheSame)
{
    Configuration c;
    c.ProjectFile = "/p/b.kvprj";
    c.AutoLoadLastProject = false;
    c.StyleSheet = "/s/x.css";
    // Nine entries: Write appends /p/b.kvprj to make ten, and on loading back that is the last
    // entry, so the lists match.
    c.RecentList = Numbered("/r", 1, 9);
    c.DirList = QStringList{"%HOME%", QString::fromUtf8("/媒体"), "/d"};
    c.Write();
    Configuration back;
    back.Load();
    EXPECT_EQ(back.ProjectFile, c.ProjectFile);
    EXPECT_EQ(back.AutoLoadLastProject, c.AutoLoadLastProject);
    EXPECT_EQ(back.StyleSheet, c.StyleSheet);
    EXPECT_EQ(back.RecentList, c.RecentList);
    EXPECT_EQ(back.DirList, c.DirList);
}

TEST_F(ConfigurationTest, WriteWithoutTheFolderCreatesNothing)
{
    // Without the folder, Write must neither create it nor log anything.
    QDir(Path("Kavoret")).removeRecursively();
    Configuration c;
    c.Load();
    TheLog.ClearEntries();
    c.Write();
    EXPECT_FALSE(QFile::exists(Path("Kavoret")));
    EXPECT_TRUE(projecttest::Logged(3).isEmpty());
}

// A configuration folder that takes no new files: the configuration is not
// written in place (a full disk or a kill there would cut it), the old file
// keeps every byte, and one line names the folder.  Root ignores a folder's
// mode, so the write runs in a child that has become "nobody".
TEST_F(ConfigurationTest, FolderThatTakesNoNewFilesKeepsTheOldFileAndSaysSo)
{
    PutObject(QJsonObject{{"ProjectFile", "/p/old/old.kvprj"}});
    const QByteArray old = Get(file);
    const QFile::Permissions everyone = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    // The file itself may be written by anyone, so only a rewrite in place could succeed; the test
    // checks none happens.
    ASSERT_TRUE(QFile::setPermissions(Path(file), everyone | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther));
    const QFile::Permissions enter = everyone | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(dir.path(), enter | QFile::WriteOwner));
    // The configuration folder can be entered and listed but takes no new file.
    ASSERT_TRUE(QFile::setPermissions(Path("Kavoret"), enter));
    const QString folder = Path("Kavoret");
    const int code = projecttest::RunInChild(
        [&] {
            Configuration c;
            c.ProjectFile = "/p/new/new.kvprj";
            TheLog.ClearEntries();
            c.Write();
            const QStringList errors = projecttest::Logged(3);
            if (errors.size() != 1)
                return 1;
            // Distinct codes tell the parent why the child failed: 1 for a wrong number of lines,
            // 2 for the wrong text or a line over 79 bytes.
            return errors.first().startsWith("Configuration folder takes no new files: ") &&
                           errors.first().endsWith("/Kavoret (Permission denied)") &&
                           errors.first().toUtf8().size() <= 79
                       ? 0
                       : 2;
        },
        true);
    // Owner rights come back so the scratch folder can be removed.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Get(file), old);
    // No temporary file is left beside the configuration.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{".KavoretConfiguration.json"});
}

// --- A save that fails ----------------------------------------------------------

struct FailedSave {
    const char* name;
    void (*make)(const QString& folder, const QString& file);  // the fault, on the configuration's folder
    bool ownDisk;       // the folder is a small tmpfs of its own (root only)
    const char* front;  // the one line logged, its start and its end
    const char* back;
};

void PrintTo(const FailedSave& c, std::ostream* os) { *os << c.name; }

class ConfigurationSave : public ConfigurationTest, public ::testing::WithParamInterface<FailedSave> {};

// The last project and the recent list are lost to the next start: the log
// says so with the cause, whole, and the old file keeps its bytes.
TEST_P(ConfigurationSave, ThatFailsIsToldWithItsCause)
{
    const FailedSave& c = GetParam();
    const QString folder = Path("Kavoret");
    std::optional<Tmpfs> disk;
    if (c.ownDisk) {
        // A 64 KiB tmpfs with 16 inodes is mounted over the folder; where mounting fails the case
        // is skipped.
        disk.emplace(folder.toStdString(), "size=64k,nr_inodes=16");
        if (!disk->mounted)
            GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    PutObject(QJsonObject{{"ProjectFile", "/p/old/old.kvprj"}});
    // The fault is made after the old file is written, and those bytes are read now to compare
    // with after the failed save.
    c.make(folder, Path(file));
    const QByteArray old = Get(file);
    Configuration configuration;
    configuration.Load();
    configuration.ProjectFile = "/p/new/new.kvprj";
    TheLog.ClearEntries();
    {
        testsupport::FileModesApply modes;
        ASSERT_TRUE(modes.Held());
        // Write runs while the FileModesApply is held; the scope ends before the folder's mode is
        // restored.
        configuration.Write();
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QStringList errors = projecttest::Logged(3);
    ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors[0].startsWith(c.front)) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].endsWith(c.back)) << errors[0].toStdString();
    // The logged line must fit in 79 bytes.
    EXPECT_LE(errors[0].toUtf8().size(), 79);
    EXPECT_EQ(Get(file), old);
}

// For disk_full only the end of the file name is matched. In dangling_link the file is replaced by
// a link into a folder that does not exist, and that folder is the one named.
INSTANTIATE_TEST_SUITE_P(
    Faults, ConfigurationSave,
    ::testing::Values(
        FailedSave{"disk_full", [](const QString& folder, const QString&) { FillAllBut(folder.toStdString(), 0); },
                   true, "Configuration could not be written: ", "iguration.json (No space left on device)"},
        FailedSave{"folder_read_only",
                   [](const QString& folder, const QString&) {
                       QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
                   },
                   false, "Configuration folder takes no new files: ", "/Kavoret (Permission denied)"},
        FailedSave{"file_read_only",
                   [](const QString&, const QString& file) { QFile::setPermissions(file, QFile::ReadOwner); }, false,
                   "Refused: .KavoretConfiguration.json is read-only", "is read-only"},
        // The new file is made where the link leads: that folder is named.
        FailedSave{"dangling_link",
                   [](const QString& folder, const QString& file) {
                       QFile::remove(file);
                       QFile::link(folder + "/../gone/c.json", file);
                   },
                   false, "Configuration folder takes no new files: ", "/gone (No such file or directory)"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A configuration that is there but not read -------------------------------

// A configuration the user has built up: a last project, recent projects and
// quick-access folders.
QByteArray KeptConfiguration()
{
    // Loaded back, this gives values unlike the defaults, so a fallback shows.
    return QJsonDocument(QJsonObject{{"ProjectFile", "/p/Last/Last.kvprj"},
                                     {"AutoLoadLastProject", true},
                                     {"RecentList", RecentArray({"/p/Old/Old.kvprj", "/p/Last/Last.kvprj"})},
                                     {"DirList", QJsonArray{QJsonObject{{"Dir", "/media/films"}}}}})
        .toJson();
}

struct UnreadCase {
    const char* name;
    QByteArray bytes;
    bool writeOnly;     // mode 0200: the user may not read it
    const char* cause;  // the log's reason; none for a configuration that is read or missing
    bool present;       // a file is there at all
};

void PrintTo(const UnreadCase& c, std::ostream* os) { *os << c.name; }

class UnreadConfiguration : public ConfigurationTest, public ::testing::WithParamInterface<UnreadCase> {};

// What the user keeps in the file stays there, byte for byte, whatever this
// run would write; the log says why it was not read, each time it is loaded.
// A missing configuration and one that is read are written as before.
TEST_P(UnreadConfiguration, GivesTheDefaultsSaysWhyAndKeepsItsBytes)
{
    const UnreadCase& c = GetParam();
    if (c.present)
        Put(file, c.bytes);
    // Only for the write-only case are file modes held across the loads and writes.
    std::optional<testsupport::FileModesApply> modes;
    if (c.writeOnly) {
        ASSERT_TRUE(QFile::setPermissions(Path(file), QFile::WriteOwner));
        modes.emplace();
        ASSERT_TRUE(modes->Held());
    }
    // Why, and that this run saves nothing to it: what the user can do.
    const QStringList line =
        c.cause ? QStringList{QString::fromStdString(LogLine("Configuration not read: ", Path(file).toStdString(),
                                                             std::string(" (") + c.cause + ")")),
                              QStringLiteral("This run keeps nothing in the configuration; mend or delete it and restart.")}
                : QStringList();
    // Two rounds: the reason is logged on every Load, and a Write after a failed read must still
    // leave the file alone.
    for (int load = 0; load < 2; ++load) {
        TheLog.ClearEntries();
        Configuration configuration;
        configuration.Load();
        EXPECT_EQ(projecttest::Logged(3), line) << "load " << load;
        if (c.cause) {
            EXPECT_EQ(configuration.ProjectFile, StartProject());
            EXPECT_EQ(configuration.RecentList, QStringList{StartProject()});
            EXPECT_TRUE(configuration.DirList.isEmpty());
        }
        configuration.ProjectFile = "/p/New/New.kvprj";
        configuration.DirList = QStringList{"/d"};
        configuration.Write();
        // The new project still reaches the recent list in memory even when nothing is written.
        EXPECT_EQ(configuration.RecentList.last(), "/p/New/New.kvprj");
    }
    // The modes are released before the file is read back.
    modes.reset();
    if (c.cause) {
        EXPECT_EQ(Get(file), c.bytes);
        EXPECT_EQ(QDir(Path("Kavoret")).entryList(QDir::Files | QDir::Hidden),
                  QStringList{".KavoretConfiguration.json"});
    } else {
        Configuration back;
        back.Load();
        EXPECT_EQ(back.ProjectFile, "/p/New/New.kvprj");
        EXPECT_EQ(back.DirList, QStringList{"/d"});
    }
    for (const QString& l : line)
        EXPECT_LE(l.toUtf8().size(), 79) << l.toStdString();
}

// cut_short ends just before "/media", leaving a string open; nested_deeply is 5000 levels deep.
// The read and missing cases log nothing and are written anew.
INSTANTIATE_TEST_SUITE_P(
    Files, UnreadConfiguration,
    ::testing::Values(UnreadCase{"cut_short", KeptConfiguration().left(KeptConfiguration().indexOf("/media")), false, "unterminated string", true},
                      UnreadCase{"random_bytes", QByteArray::fromStdString(testfiles::RandomBytes(1, 4096)), false, "illegal value", true},
                      UnreadCase{"nested_deeply", QByteArray::fromStdString(testfiles::NestedJson(5000)), false, "too deeply nested document", true},
                      UnreadCase{"not_readable", KeptConfiguration(), true, "Permission denied", true},
                      UnreadCase{"read", KeptConfiguration(), false, nullptr, true},
                      UnreadCase{"missing", QByteArray(), false, nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Style sheet -------------------------------------------------------------------

QByteArray BuiltInStyleSheet()
{
    QFile f(":/l/Logos/standard.css");
    // An empty array when the resource cannot be opened, which the first style test rejects.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct StyleSheet : ConfigurationTest {
    // Once per suite, before any test reads a ":/" path.
    static void SetUpTestSuite() { RegisterResources(); }
    void TearDown() override
    {
        // The application keeps no sheet for the tests that follow.
        qApp->setStyleSheet(QString());
        ConfigurationTest::TearDown();
    }
    QString Sheet(const QByteArray& bytes) const
    {
        Put("sheet.css", bytes);
        return Path("sheet.css");
    }
};

TEST_F(StyleSheet, BuiltInSheetIsTheDarkGreenLook)
{
    const QByteArray sheet = BuiltInStyleSheet();
    ASSERT_FALSE(sheet.isEmpty());
    EXPECT_TRUE(sheet.contains("#3C7000"));
    EXPECT_TRUE(sheet.contains("gelb_eee8aa"));
    // No zero byte: ApplyStyleSheet stops at the first one.
    EXPECT_EQ(sheet.indexOf('\0'), -1);
}

// Global because the message handler is a lambda without captures, converted to a plain function
// pointer.
QStringList warnings;

TEST_F(StyleSheet, BuiltInSheetParses)
{
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { warnings << text; });
    Configuration c;
    c.StyleSheet = Path("missing.css");
    c.ApplyStyleSheet();
    QWidget window;
    QPushButton button("Generate All", &window);
    window.show();
    // Showing a widget and processing events makes Qt apply the sheet; a warning about style
    // during this fails the test.
    QCoreApplication::processEvents();
    // The earlier handler is restored before checking, so failures are reported as usual.
    qInstallMessageHandler(previous);
    for (const QString& w : warnings)
        EXPECT_FALSE(w.contains("style", Qt::CaseInsensitive)) << w.toStdString();
}

TEST_F(StyleSheet, MissingFileAppliesTheBuiltInSheet)
{
    Configuration c;
    c.StyleSheet = Path("missing.css");
    c.ApplyStyleSheet();
    EXPECT_EQ(qApp->styleSheet(), QString::fromLatin1(BuiltInStyleSheet()));
}

TEST_F(StyleSheet, FileIsAppliedAsLatin1UpToAZeroByte)
{
    Configuration c;
    // The length of 60 keeps the zero byte and the rule after it; only the first 37 bytes apply,
    // the 0xE9 byte becoming é in Latin-1.
    c.StyleSheet = Sheet(QByteArray("QLabel { color: #E9E9E9; } /* caf\xE9 */\0QLabel { color: red; }", 60));
    c.ApplyStyleSheet();
    EXPECT_EQ(qApp->styleSheet(), QString::fromLatin1("QLabel { color: #E9E9E9; } /* caf\xE9 */"));

    c.StyleSheet = Sheet("QPushButton { color: #FFFFFF; }");
    // A second call replaces the earlier sheet rather than adding to it.
    c.ApplyStyleSheet();
    EXPECT_EQ(qApp->styleSheet(), "QPushButton { color: #FFFFFF; }");
}

}  // namespace
