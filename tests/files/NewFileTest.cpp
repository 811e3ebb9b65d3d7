#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/NewFile.h"
#include "log/LogLine.h"
#include "tests/support/Processes.h"
#include "tests/support/TestMedia.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Names(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Before a new file is made beside a target, the files that a process of
// this host which no longer runs left there for the same target and suffix
// go; a running process's files, another host's and every other name stay.
TEST(Leftovers, OnlyThoseOfAnEndedWriterOfThisHostAndTheSameTargetGo)
{
    const std::string dir = testmedia::ScratchDir("leftover_names");
    const std::string dead = std::to_string(processes::DeadPid()), live = std::to_string(::getpid());
    const std::string host = HostTag() + "-";
    const struct {
        std::string name;
        bool goes;
    } files[] = {
        {".out.mkv." + host + dead + "-0123abcd.mkv", true},
        {".out.mkv." + host + dead + "-89abcdef.mkv", true},
        {".out.mkv." + host + live + "-0123abcd.mkv", false},  // its writer runs
        {".out.mkv.other-host-" + dead + "-0123abcd.mkv", false},  // another machine's, maybe running
        {".out.mkv." + host + "x-" + dead + "-0123abcd.mkv", false},
        {".out.mkv.x" + host + dead + "-0123abcd.mkv", false},
        {".out.mkv." + dead + "-0123abcd.mkv", false},  // no host at all
        {".out.mkv." + host + dead + "-0123abcd.mkv.bak", false},
        {".out.mkv." + host + dead + "-0123abcd.ivf", false},  // another suffix
        {".out.mkv." + host + dead + "-0123ABCD.mkv", false},
        {".out.mkv." + host + dead + "-0123abc.mkv", false},
        {".out.mkv." + host + dead + "-0123abcde.mkv", false},
        {".out.mkv." + host + dead + "0123abcd.mkv", false},
        {".out.mkv." + host + "0" + dead + "-0123abcd.mkv", false},
        {".out.mkv." + host + "x" + dead + "-0123abcd.mkv", false},
        {".out.mkv." + host + "-0123abcd.mkv", false},
        {"out.mkv." + host + dead + "-0123abcd.mkv", false},
        {".xout.mkv." + host + dead + "-0123abcd.mkv", false},  // another target
        {".mkv." + host + dead + "-0123abcd.mkv", false},
        {".out.mkv.cfg." + host + dead + "-0123abcd.mkv", false},
    };
    for (const auto& f : files)
        std::ofstream(dir + "/" + f.name) << "left";
    NewFile file;
    ASSERT_TRUE(file.Open(dir + "/out.mkv", ".mkv"));
    for (const auto& f : files)
        EXPECT_EQ(fs::exists(dir + "/" + f.name), !f.goes) << f.name;
    // The new one carries the host and the id of the process that writes it.
    const std::string name = BaseName(file.TempPath());
    EXPECT_EQ(name.rfind(".out.mkv." + host + live + "-", 0), 0u) << name;
    EXPECT_EQ(name.size(), (".out.mkv." + host + live + "-0123abcd.mkv").size()) << name;
}

// A host name of any characters and a name of any length give a temporary
// name of safe characters within a file name's 255 bytes.
TEST(Leftovers, TemporaryNamesStayWithinAFileName)
{
    for (const char c : HostTag())
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_') << HostTag();
    EXPECT_LE(HostTag().size(), 64u);
    const std::string dir = testmedia::ScratchDir("long_names");
    NewFile file;
    ASSERT_TRUE(file.Open(dir + "/" + std::string(250, 'n') + ".dat", ".part")) << file.Cause();
    EXPECT_LE(BaseName(file.TempPath()).size() + 64 - HostTag().size(), 255u);
}

// A file written to replace a private one is private while it is written.
TEST(NewFileBeside, IsOpenToNoMoreThanTheFileItReplaces)
{
    const std::string dir = testmedia::ScratchDir("private_beside");
    const std::string target = dir + "/Tracking.dat";
    std::ofstream(target) << "private";
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    NewFile file;
    ASSERT_TRUE(file.Open(target));
    struct stat st {};
    ASSERT_EQ(::stat(file.TempPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(Read(target), "new");
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A group lands together: when its last file cannot be moved into place,
// the files it added go again and nothing temporary is left.
TEST(NewFileBeside, AGroupThatFailsLeavesNothingNew)
{
    const std::string dir = testmedia::ScratchDir("group_commit");
    NewFile data, project;
    ASSERT_TRUE(data.Open(dir + "/Tracking.dat"));
    ASSERT_TRUE(data.Write("data", 4));
    ASSERT_TRUE(project.Open(dir + "/p.kvprj"));
    ASSERT_TRUE(project.Write("{}", 2));
    ASSERT_TRUE(project.Close());
    // Something takes the project file's name before the commit.
    fs::create_directory(dir + "/p.kvprj");
    std::ofstream(dir + "/p.kvprj/inside") << "x";
    NewFile* failed = nullptr;
    EXPECT_FALSE(CommitAll({&data, &project}, &failed));
    EXPECT_EQ(failed, &project);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"p.kvprj"});
}

}  // namespace
