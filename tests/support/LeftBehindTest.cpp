// The check after every test: what a test leaves in the process is told,
// and the test that left it fails, named.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/Environment.h"
#include "tests/support/FileCalls.h"
#include "tests/support/LeftBehind.h"
#include "tests/support/NoHardLinks.h"
#include "tests/support/Processes.h"
#include "tests/support/TestMedia.h"

namespace {

using testsupport::Changes;
using testsupport::ProcessState;

// Something a test leaves, and how it is put back.
struct Leftover {
    const char* name;
    std::function<std::function<void()>()> leave;  // leaves it; returns what puts it back
    const char* told;                              // in every line that tells it
};

void PrintTo(const Leftover& c, std::ostream* os) { *os << c.name; }

class Leftovers : public ::testing::TestWithParam<Leftover> {};

TEST_P(Leftovers, AreToldAndGoneOncePutBack)
{
    const Leftover& c = GetParam();
    const ProcessState before = ProcessState::Now();
    const std::function<void()> putBack = c.leave();
    const std::vector<std::string> lines = Changes(before, ProcessState::Now());
    putBack();
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines)
        EXPECT_NE(line.find(c.told), std::string::npos) << line;
    EXPECT_TRUE(Changes(before, ProcessState::Now()).empty());
}

// A child that runs until it is ended.
pid_t Sleeper()
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    return child;
}

std::function<void()> Ended(pid_t child)
{
    return [child] {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    };
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Leftovers,
    ::testing::Values(
        Leftover{"open_file",
                 [] {
                     const std::string path = testmedia::ScratchDir("left_behind") + "/open";
                     const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
                     return std::function<void()>([fd] { ::close(fd); });
                 },
                 "/scratch/left_behind_"},
        Leftover{"pipe",
                 [] {
                     int ends[2] = {-1, -1};
                     EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
                     return std::function<void()>([ends] {
                         ::close(ends[0]);
                         ::close(ends[1]);
                     });
                 },
                 "opened: pipe:["},
        Leftover{"environment_variable",
                 [] {
                     ::setenv("KAVORET_LEFT_BEHIND", "1", 1);
                     return std::function<void()>([] { ::unsetenv("KAVORET_LEFT_BEHIND"); });
                 },
                 "KAVORET_LEFT_BEHIND=1"},
        Leftover{"home_changed",
                 [] {
                     const std::string home = std::getenv("HOME");
                     ::setenv("HOME", "/nowhere", 1);
                     return std::function<void()>([home] { ::setenv("HOME", home.c_str(), 1); });
                 },
                 "HOME="},
        Leftover{"umask",
                 [] {
                     const mode_t old = ::umask(077);
                     return std::function<void()>([old] { ::umask(old); });
                 },
                 "umask"},
        Leftover{"working_folder",
                 [] {
                     const std::string here = std::filesystem::current_path().string();
                     EXPECT_EQ(::chdir("/"), 0);
                     return std::function<void()>([here] { EXPECT_EQ(::chdir(here.c_str()), 0); });
                 },
                 "working folder"},
        Leftover{"child", [] { return Ended(Sleeper()); }, "child process"},
        Leftover{"child_not_waited_for",
                 [] {
                     const pid_t child = ::fork();
                     if (child == 0)
                         ::_exit(0);
                     EXPECT_TRUE(processes::Ends(child));
                     return Ended(child);
                 },
                 "(not waited for)"},
        Leftover{"window",
                 [] {
                     auto* window = new QWidget;
                     window->setWindowTitle("left open");
                     window->show();
                     return std::function<void()>([window] { delete window; });
                 },
                 "a visible window: QWidget \"left open\""},
        Leftover{"file_calls",
                 [] {
                     auto* calls = new testsupport::FileCalls([](const testsupport::FileCall&) { return 0; });
                     return std::function<void()>([calls] { delete calls; });
                 },
                 "FileCalls"},
        Leftover{"link_refusal",
                 [] {
                     auto* refusal = new testsupport::NoHardLinks;
                     return std::function<void()>([refusal] { delete refusal; });
                 },
                 "NoHardLinks"}),
    [](const auto& info) { return std::string(info.param.name); });

// A descriptor open before and closed since is told too.
TEST(Leftovers, AClosedDescriptorIsTold)
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const ProcessState before = ProcessState::Now();
    ::close(fd);
    EXPECT_EQ(Changes(before, ProcessState::Now()),
              std::vector<std::string>{"descriptor " + std::to_string(fd) + " closed: /proc/" +
                                       std::to_string(::getpid()) + "/status"});
}

// A hidden window and a refusal that is not in force are no leftovers.
TEST(Leftovers, AHiddenWindowAndAnInactiveRefusalAreNone)
{
    const ProcessState before = ProcessState::Now();
    QWidget window;
    window.show();
    window.hide();
    const testsupport::NoHardLinks inactive(false);
    EXPECT_TRUE(Changes(before, ProcessState::Now()).empty());
}

// Run alone by the test below: it leaves a variable in the environment.
TEST(LeftBehindProbe, DISABLED_LeavesAVariable) { ::setenv("KAVORET_LEFT_BEHIND", "1", 1); }
TEST(LeftBehindProbe, DISABLED_LeavesNothing) {}

// Run as a program of its own, the test that leaves something fails, named
// with what it left; the one that leaves nothing passes.
TEST(LeftBehindCheck, FailsTheTestThatLeftSomethingAndNamesIt)
{
    // The program runs both tests whatever shard this one runs in.
    const testsupport::ScopedEnvironment whole({{"GTEST_TOTAL_SHARDS", nullptr}, {"GTEST_SHARD_INDEX", nullptr}});
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string out;
    EXPECT_EQ(testmedia::RunProgram({self, "--gtest_also_run_disabled_tests", "--gtest_filter=LeftBehindProbe.*"}, &out),
              1);
    EXPECT_NE(out.find("LeftBehindProbe.DISABLED_LeavesAVariable left the process other than it found it:\n"
                       "  environment gained KAVORET_LEFT_BEHIND=1\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[  FAILED  ] LeftBehindProbe.DISABLED_LeavesAVariable"), std::string::npos) << out;
    EXPECT_NE(out.find("[       OK ] LeftBehindProbe.DISABLED_LeavesNothing"), std::string::npos) << out;
}

}  // namespace
