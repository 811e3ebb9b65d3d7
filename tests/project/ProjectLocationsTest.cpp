/*
 * Tests how a typed entry is settled into a project folder and a project file named after it with
 * the .kvprj extension, and checks three path helpers. The Locations fixture seeds the scratch
 * folder with an existing Alpha project and presets both output strings to /old values, so failure
 * tests can check they were left as they were. Parameterized suites cover the accepted entry forms
 * and the faults, where each fault reports the file it names and errno's text.
 */
#include <gtest/gtest.h>

#include "project/ProjectLocations.h"
#include "tests/project/ProjectTestSupport.h"

namespace {

// The scratch folder stands for /home/u/Projects, which holds the existing
// project "Alpha" (folder and file).
struct Locations : ::testing::Test, projecttest::ScratchFolder {
    // Preset values that a successful settle overwrites and a failed one must leave untouched.
    QString projectFile = "/old/Old.kvprj";
    QString projectDir = "/old";
    // Gives Alpha non-empty content so a test can tell whether settling rewrote the existing file.
    void SetUp() override { Put("Alpha/Alpha.kvprj", "{\"StabilizeType\": 3}"); }
};

struct SettleCase {
    const char* name;
    const char* entry;   // relative to the scratch folder
    const char* folder;  // expected project folder, relative
    const char* file;    // expected project file, relative
};

// Lets gtest print a failing case by its name rather than as raw bytes of the struct.
void PrintTo(const SettleCase& c, std::ostream* os) { *os << c.name; }

class Settle : public Locations, public ::testing::WithParamInterface<SettleCase> {};

TEST_P(Settle, GivesFolderAndFileNamedAfterIt)
{
    const SettleCase& c = GetParam();
    ASSERT_TRUE(SettleProjectLocation(Path(c.entry), projectFile, projectDir));
    EXPECT_EQ(projectDir, Path(c.folder));
    EXPECT_EQ(projectFile, Path(c.file));
    // Success also means the folder and file exist on disk, not only that the strings were set.
    EXPECT_TRUE(QFileInfo(projectDir).isDir());
    EXPECT_TRUE(QFile::exists(projectFile));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, Settle,
    ::testing::Values(SettleCase{"existing_folder", "Alpha", "Alpha", "Alpha/Alpha.kvprj"},
                      SettleCase{"new_folder", "Beta", "Beta", "Beta/Beta.kvprj"},
                      SettleCase{"project_file_itself", "Alpha/Alpha.kvprj", "Alpha", "Alpha/Alpha.kvprj"},
                      SettleCase{"project_name_inside_folder", "Alpha/Alpha", "Alpha", "Alpha/Alpha.kvprj"},
                      SettleCase{"legacy_name_inside_folder", "Alpha/Alpha.json", "Alpha", "Alpha/Alpha.kvprj"},
                      SettleCase{"json_named_folder", "Gamma.json", "Gamma.json", "Gamma.json/Gamma.kvprj"},
                      SettleCase{"non_latin_folder", "Проект", "Проект", "Проект/Проект.kvprj"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Locations, NewFolderGetsAnEmptyProjectFile)
{
    ASSERT_TRUE(SettleProjectLocation(Path("Beta"), projectFile, projectDir));
    // A new folder's project file is created empty, with no content written yet.
    EXPECT_EQ(Get("Beta/Beta.kvprj"), "");
}

TEST_F(Locations, ExistingProjectIsLeftForTheSaveToReplace)
{
    ASSERT_TRUE(SettleProjectLocation(Path("Alpha"), projectFile, projectDir));
    EXPECT_EQ(Get("Alpha/Alpha.kvprj"), "{\"StabilizeType\": 3}");
}

TEST_F(Locations, DoubledSlashesAreCollapsed)
{
    // Joined by hand so the entry really carries a doubled slash, which must be gone from both
    // outputs.
    ASSERT_TRUE(SettleProjectLocation(dir.path() + "//Delta", projectFile, projectDir));
    EXPECT_EQ(projectDir, Path("Delta"));
    EXPECT_EQ(projectFile, Path("Delta/Delta.kvprj"));
}

TEST_F(Locations, FailureLeavesBothStrings)
{
    // An empty entry, the root, and a name under two missing folders each fail.
    for (const QString& entry : {QString(), QString("/"), Path("missing/deeper/Eps")}) {
        SCOPED_TRACE(entry.toStdString());
        EXPECT_FALSE(SettleProjectLocation(entry, projectFile, projectDir));
        EXPECT_EQ(projectFile, "/old/Old.kvprj");
        EXPECT_EQ(projectDir, "/old");
    }
    // Settling creates the project folder only, never missing parents, so nothing under missing
    // appears.
    EXPECT_FALSE(QFile::exists(Path("missing")));  // one level only
}

struct FaultCase {
    const char* name;
    const char* entry;  // relative to the scratch folder
    const char* file;   // the file named, relative; null: none (no place chosen)
    const char* cause;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class SettleFault : public Locations, public ::testing::WithParamInterface<FaultCase> {};

// A file that could not be made is named with errno's text; the folder's
// own failure comes first, as the file's would only say it is not there.
TEST_P(SettleFault, NamesTheFileAndTheCause)
{
    const FaultCase& c = GetParam();
    // Sets up folder_name_is_a_file: a plain file already holds the name Taken.
    Put("Taken", "a file where the folder would go");
    // Sets up project_file_is_a_folder: a directory sits where Filed's project file would be
    // created.
    ASSERT_TRUE(QDir().mkpath(Path("Filed/Filed.kvprj")));
    LocationFault fault;
    // Cases with no file named pass their entry raw, so "/" reaches the code as the root itself
    // rather than as a path under the scratch folder.
    EXPECT_FALSE(SettleProjectLocation(c.file ? Path(c.entry) : QString(c.entry), projectFile, projectDir, &fault));
    EXPECT_EQ(fault.file, c.file ? Path(c.file) : QString());
    EXPECT_EQ(fault.cause, c.cause);
    EXPECT_EQ(projectFile, "/old/Old.kvprj");
}

INSTANTIATE_TEST_SUITE_P(
    Entries, SettleFault,
    ::testing::Values(FaultCase{"no_place", "/", nullptr, ""},
                      FaultCase{"parent_missing", "missing/deeper/Eps", "missing/deeper/Eps/Eps.kvprj",
                                "No such file or directory"},
                      FaultCase{"folder_name_is_a_file", "Taken", "Taken/Taken.kvprj", "Not a directory"},
                      FaultCase{"project_file_is_a_folder", "Filed", "Filed/Filed.kvprj", "Is a directory"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(ProjectLocations, DialogStartsBesideTheProjectFolder)
{
    // An absolute folder gives its parent; a bare name has no parent and comes back unchanged.
    EXPECT_EQ(ProjectDialogStartFolder("/home/u/Projects/Alpha"), "/home/u/Projects");
    EXPECT_EQ(ProjectDialogStartFolder("Alpha"), "Alpha");
}

TEST(ProjectLocations, RebaseMovesTheFileNameIntoTheFolder)
{
    // Whatever directory the path had, or none, only its file name survives under the project
    // folder.
    for (const char* path : {"/old/dir/Tracking.dat", "Tracking.dat", "/Tracking.dat"}) {
        QString p = path;
        RebaseOnProjectDir("/p/A", p);
        EXPECT_EQ(p, "/p/A/Tracking.dat") << path;
    }
}

TEST(ProjectLocations, DirectoryOfPath)
{
    EXPECT_EQ(DirectoryOfPath("/v/clip.mp4"), "/v");
    EXPECT_EQ(DirectoryOfPath("clip.mp4"), "");
    // Backslashes become forward slashes and doubled separators collapse to one; a trailing slash
    // leaves an empty file name, so /v/ gives /v.
    EXPECT_EQ(DirectoryOfPath("C:\\v\\clip.mp4"), "C:/v");
    EXPECT_EQ(DirectoryOfPath("C:\\\\v\\\\clip.mp4"), "C:/v");
    EXPECT_EQ(DirectoryOfPath("/v/"), "/v");
}

}  // namespace
