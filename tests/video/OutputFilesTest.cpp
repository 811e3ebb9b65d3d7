#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/Processes.h"
#include "tests/support/TestMedia.h"
#include "log/LogLine.h"
#include "video/OutputFiles.h"

namespace {

namespace fs = std::filesystem;

// Before a new file is made beside a target, the files that a process which
// no longer runs left there for the same target and suffix go; a running
// process's files and every other name stay.
TEST(Leftovers, OnlyThoseOfAnEndedWriterOfTheSameTargetGo)
{
    const std::string dir = testmedia::ScratchDir("leftover_names");
    const std::string dead = std::to_string(processes::DeadPid()), live = std::to_string(::getpid());
    const struct {
        std::string name;
        bool goes;
    } files[] = {
        {".out.mkv." + dead + "-0123abcd.mkv", true},
        {".out.mkv." + dead + "-89abcdef.mkv", true},
        {".out.mkv." + live + "-0123abcd.mkv", false},  // its writer runs
        {".out.mkv." + dead + "-0123abcd.mkv.bak", false},
        {".out.mkv." + dead + "-0123abcd.ivf", false},   // another suffix
        {".out.mkv." + dead + "-0123ABCD.mkv", false},
        {".out.mkv." + dead + "-0123abc.mkv", false},
        {".out.mkv." + dead + "-0123abcde.mkv", false},
        {".out.mkv." + dead + "0123abcd.mkv", false},
        {".out.mkv.0" + dead + "-0123abcd.mkv", false},
        {".out.mkv.x" + dead + "-0123abcd.mkv", false},
        {".out.mkv.-0123abcd.mkv", false},
        {"out.mkv." + dead + "-0123abcd.mkv", false},
        {".xout.mkv." + dead + "-0123abcd.mkv", false},  // another target
        {".mkv." + dead + "-0123abcd.mkv", false},
        {".out.mkv.cfg." + dead + "-0123abcd.mkv", false},
    };
    for (const auto& f : files)
        std::ofstream(dir + "/" + f.name) << "left";
    std::string temp;
    FILE* file = CreateFileBeside(dir + "/out.mkv", ".mkv", temp);
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    for (const auto& f : files)
        EXPECT_EQ(fs::exists(dir + "/" + f.name), !f.goes) << f.name;
    // The new one carries the id of the process that writes it.
    const std::string name = BaseName(temp);
    EXPECT_EQ(name.rfind(".out.mkv." + live + "-", 0), 0u) << name;
    EXPECT_EQ(name.size(), (".out.mkv." + live + "-0123abcd.mkv").size()) << name;
}

// A file written to replace a private one is private while it is written.
TEST(NewFileBeside, IsOpenToNoMoreThanTheFileItReplaces)
{
    const std::string dir = testmedia::ScratchDir("private_beside");
    const std::string target = dir + "/Tracking.dat";
    std::ofstream(target) << "private";
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    std::string temp;
    FILE* file = CreateFileBeside(target, ".part", temp);
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    struct stat st {};
    ASSERT_EQ(::stat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

}  // namespace
