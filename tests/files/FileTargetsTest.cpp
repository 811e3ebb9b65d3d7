// Which file a path names: one file named twice is found however the two
// paths reach it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "files/FileTargets.h"
#include "files/NewFile.h"
#include "tests/support/TestMedia.h"
#include "tests/support/Tmpfs.h"

namespace fs = std::filesystem;

namespace {

void Touch(const std::string& path)
{
    std::ofstream(path) << "x";
}

// A scratch folder holding: file, dir/ (with dir/inner), link -> file,
// hard (a hard link of file), dirlink -> dir/inner, dangling -> new.dat.
struct Folder {
    std::string root = testmedia::ScratchDir("same_files");
    Folder()
    {
        fs::create_directories(root + "/dir/inner");
        Touch(root + "/file");
        Touch(root + "/other");
        fs::create_symlink(root + "/file", root + "/link");
        fs::create_hard_link(root + "/file", root + "/hard");
        fs::create_directory_symlink(root + "/dir/inner", root + "/dirlink");
        fs::create_symlink("new.dat", root + "/dangling");
    }
    std::string operator()(const std::string& name) const { return root + "/" + name; }
};

struct SameCase {
    const char* name;
    const char* a;
    const char* b;
    bool same;
};

void PrintTo(const SameCase& c, std::ostream* os) { *os << c.name; }

class SameFiles : public ::testing::TestWithParam<SameCase> {};

TEST_P(SameFiles, FoundHoweverThePathsReachIt)
{
    const SameCase& c = GetParam();
    const Folder f;
    EXPECT_EQ(SameFile(f(c.a), f(c.b)), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(SameFile(f(c.b), f(c.a)), c.same) << "the other way round";
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SameFiles,
    ::testing::Values(SameCase{"same_path", "file", "file", true},
                      SameCase{"dot_dot", "dir/inner/../../file", "file", true},
                      SameCase{"double_slash_and_dot", "dir//./inner/..//../file", "file", true},
                      SameCase{"symlink", "link", "file", true},
                      SameCase{"hard_link", "hard", "file", true},
                      SameCase{"other_file", "other", "file", false},
                      SameCase{"new_equal_normalised", "dir/inner/../new.dat", "dir/./new.dat", true},
                      SameCase{"new_under_new_folder", "gone/x/../new.dat", "gone/new.dat", true},
                      SameCase{"new_and_existing", "new.dat", "file", false},
                      SameCase{"new_through_linked_folder", "dirlink/new.dat", "dir/inner/new.dat", true},
                      // ".." after a link to a folder goes to the link's target's parent.
                      SameCase{"dot_dot_after_folder_link", "dirlink/../new.dat", "dir/new.dat", true},
                      SameCase{"dot_dot_after_folder_link_by_name", "dirlink/../new.dat", "new.dat", false},
                      SameCase{"dangling_link", "dangling", "new.dat", true},
                      SameCase{"two_new_files", "new.dat", "new.cfg", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SameFile, ARelativePathIsTakenFromTheWorkingFolder)
{
    const Folder f;
    const fs::path saved = fs::current_path();
    fs::current_path(f.root + "/dir");
    EXPECT_TRUE(SameFile("../file", f("file")));
    EXPECT_TRUE(SameFile("inner/../new.dat", f("dir/new.dat")));
    EXPECT_FALSE(SameFile("", ""));  // an empty path names no file
    fs::current_path(saved);
}

// The folder of a path, as the target checks and the new file beside a
// target take it: one rule for both.
TEST(FolderOf, IsThePathBeforeTheLastName)
{
    const struct {
        const char* path;
        const char* folder;
    } cases[] = {{"a", "."}, {"./a", "."}, {"/a", "/"}, {"dir/a", "dir"}, {"/dir/a", "/dir"}};
    for (const auto& c : cases)
        EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
}

// A bare name and a relative one: the new file is made in the folder that
// the target check looks at, and lands at the name.
TEST(FolderOf, ServesTheNewFileBesideARelativeTarget)
{
    const Folder f;
    const fs::path saved = fs::current_path();
    fs::current_path(f.root);
    for (const std::string name : {"a", "./b", "dir/c"}) {
        NewFile file;
        ASSERT_TRUE(file.Open(name)) << name << ": " << file.Cause();
        EXPECT_EQ(FolderOf(file.TempPath()), FolderOf(name)) << name;
        EXPECT_TRUE(SameFile(FolderOf(file.TempPath()), FolderOf(name))) << name;
        ASSERT_TRUE(file.Write("x", 1) && file.Commit()) << name << ": " << file.Cause();
        EXPECT_TRUE(fs::is_regular_file(f(name))) << name;
    }
    fs::current_path(saved);
}

// A target whose folder takes no new file (missing, or on a read-only
// disk) is refused by a line that names that folder, its path cut at its
// start, and gives the whole cause, within 79 bytes whatever the writer's
// front; a long file name takes none of the folder's room.
TEST(TargetRefusal, NamesTheFolderThatTakesNoFileWithTheWholeCause)
{
    const std::string dir = testmedia::ScratchDir("refused_folders");
    const std::string missing = dir + "/" + std::string(60, 'd') + "/Missing Videos";
    const std::string readOnly = dir + "/Read Only";
    fs::create_directory(readOnly);
    const Tmpfs disk(readOnly, "ro,size=100k");
    struct Case {
        std::string target, folder, cause;
    };
    std::vector<Case> cases = {
        {missing + "/trip.mkv", "/Missing Videos", "No such file or directory"},
        {missing + "/" + std::string(200, 'n') + ".mkv", "/Missing Videos", "No such file or directory"},
        {"/nowhere/Tracking.dat", "/nowhere", "No such file or directory"},
        {"no such folder/Tracking.dat", "/no such folder", "No such file or directory"},
    };
    if (disk.mounted)
        cases.push_back({readOnly + "/out.mkv", "/Read Only", "Read-only file system"});
    for (const Case& c : cases) {
        EXPECT_EQ(TargetCause(c.target), c.cause) << c.target;
        for (const std::string front : {"Export refused: ", "Refused: "}) {
            const std::string line = TargetRefusal(front, c.target);
            const std::string back = c.folder + " (" + c.cause + ")";
            EXPECT_LE(line.size(), 79u) << line;
            EXPECT_EQ(line.rfind(front + "cannot write in ", 0), 0u) << line;
            EXPECT_TRUE(line.size() > back.size() && line.compare(line.size() - back.size(), back.size(), back) == 0)
                << line;
        }
    }
    EXPECT_EQ(TargetRefusal("Refused: ", "/nowhere/Tracking.dat"),
              "Refused: cannot write in /nowhere (No such file or directory)");
}

}  // namespace
