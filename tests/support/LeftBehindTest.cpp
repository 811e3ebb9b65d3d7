// The check after every test: what a test leaves in the process is told,
// and the test that left it fails, named.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/sched.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QWidget>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "stabilizer/OpCVThread.h"
#include "stabilizer/WorkerHolder.h"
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

// A grandchild that runs until it is ended, orphaned by its parent (which
// has ended and been waited for): the test program takes it in.
pid_t Orphan()
{
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return -1;
    const pid_t parent = ::fork();
    if (parent == 0) {
        const pid_t grandchild = Sleeper();
        ::_exit(::write(channel[1], &grandchild, sizeof grandchild) == sizeof grandchild ? 0 : 1);
    }
    ::close(channel[1]);
    pid_t grandchild = -1;
    if (::read(channel[0], &grandchild, sizeof grandchild) != sizeof grandchild)
        grandchild = -1;
    ::close(channel[0]);
    ::waitpid(parent, nullptr, 0);
    return grandchild;
}

// A descriptor opened to `path`, closed when put back.
std::function<void()> Opened(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    return [fd] { ::close(fd); };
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
        Leftover{"device", [] { return Opened("/dev/null"); }, "opened: /dev/null"},
        Leftover{"installed_file", [] { return Opened("/etc/passwd"); }, "opened: /etc/passwd"},
        Leftover{"eventfd",
                 [] {
                     const int fd = ::eventfd(0, EFD_CLOEXEC);
                     EXPECT_GE(fd, 0);
                     return std::function<void()>([fd] { ::close(fd); });
                 },
                 "opened: anon_inode:[eventfd]"},
        Leftover{"thread",
                 [] {
                     auto stop = std::make_shared<std::atomic<bool>>(false);
                     auto thread = std::make_shared<std::thread>([stop] {
                         while (!*stop)
                             ::usleep(1000);
                     });
                     return std::function<void()>([stop, thread] {
                         *stop = true;
                         thread->join();
                     });
                 },
                 "\" still runs"},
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
        Leftover{"orphaned_grandchild", [] { return Ended(Orphan()); }, "child process"},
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

// A stand-in or a refusal left in place beside one already there is told
// all the same.
TEST(Leftovers, AStandInOrRefusalBesideAnotherIsTold)
{
    const testsupport::FileCalls first([](const testsupport::FileCall&) { return 0; });
    const testsupport::NoHardLinks refusal;
    const ProcessState before = ProcessState::Now();
    {
        const testsupport::FileCalls second([](const testsupport::FileCall&) { return 0; });
        const testsupport::NoHardLinks another;
        EXPECT_EQ(Changes(before, ProcessState::Now()),
                  (std::vector<std::string>{"a file-call stand-in (FileCalls) still in place",
                                            "a link refusal (NoHardLinks) still in place"}));
    }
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

// A child with the number `pid`, asked of the kernel (root), that sleeps
// until it is ended; -1 where the number cannot be had.  Made by the bare
// system call: the child runs nothing of the program's.
pid_t SleeperNumbered(pid_t pid)
{
    clone_args args{};
    args.exit_signal = SIGCHLD;
    args.set_tid = reinterpret_cast<uint64_t>(&pid);
    args.set_tid_size = 1;
    const long child = ::syscall(SYS_clone3, &args, sizeof args);
    if (child == 0)
        for (;;)
            ::syscall(SYS_pause);
    return child > 0 ? static_cast<pid_t>(child) : -1;
}

// A child the test waited for itself, whose number went to another child
// meanwhile: putting back ends neither the new one nor anything else.
TEST(Leftovers, APutBackEndsTheChildItSawNotAnotherOfItsNumber)
{
    const ProcessState before = ProcessState::Now();
    const pid_t seen = Sleeper();
    const ProcessState left = ProcessState::Now();
    ASSERT_EQ(left.children.count(seen), 1u);
    Ended(seen)();
    const pid_t other = SleeperNumbered(seen);
    if (other < 0)
        GTEST_SKIP() << "no way to ask for a process number here: " << std::strerror(errno);
    testsupport::PutBack(before, left);
    int status = 0;
    EXPECT_EQ(::waitpid(other, &status, WNOHANG), 0) << "the other child was ended";
    Ended(other)();
}

// A program that cannot take in the orphans of its tests runs no test and
// says why, rather than missing them.
TEST(LeftBehindCheck, NoTestRunsWhereOrphansCannotBeTakenIn)
{
#if defined(__x86_64__)
    // prctl(PR_SET_CHILD_SUBREAPER) refused, every other call allowed.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_prctl, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PR_SET_CHILD_SUBREAPER, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    const std::string filterArgument = "--gtest_filter=Leftovers.AHiddenWindowAndAnInactiveRefusalAreNone";
    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(output[1], 1);
        ::dup2(output[1], 2);
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0)
            ::_exit(97);
        ::execl("/proc/self/exe", "/proc/self/exe", filterArgument.c_str(), static_cast<char*>(nullptr));
        ::_exit(98);
    }
    ::close(output[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(got));
    ::close(output[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 2) << out;
    EXPECT_NE(out.find("No test run: this program cannot take in orphaned processes (Operation not permitted)"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("[ RUN"), std::string::npos) << out;
#else
    GTEST_SKIP() << "the filter is written for x86-64";
#endif
}

// Run alone, in this order, by the test below: each but the first and the
// last leaves something; the last finds the process as the first found it.
testsupport::ProcessState probesBegan;

TEST(LeftBehindProbe, DISABLED_TakesTheProcessAsItBegins) { probesBegan = ProcessState::Now(); }
TEST(LeftBehindProbe, DISABLED_LeavesAVariable) { ::setenv("KAVORET_LEFT_BEHIND", "1", 1); }
TEST(LeftBehindProbe, DISABLED_ChangesTheUmask) { ::umask(077); }
TEST(LeftBehindProbe, DISABLED_ChangesTheWorkingFolder) { EXPECT_EQ(::chdir("/"), 0); }
TEST(LeftBehindProbe, DISABLED_LeavesAThread)
{
    std::thread([] {
        for (;;)
            ::pause();
    }).detach();
}
TEST(LeftBehindProbe, DISABLED_OrphansAProcess) { EXPECT_EQ(std::system("sleep 40 </dev/null >/dev/null 2>&1 &"), 0); }
TEST(LeftBehindProbe, DISABLED_OpensADeviceAndAnEventfd)
{
    EXPECT_GE(::open("/dev/null", O_RDONLY | O_CLOEXEC), 0);
    EXPECT_GE(::eventfd(0, EFD_CLOEXEC), 0);
}
TEST(LeftBehindProbe, DISABLED_LeavesTheWorkerHeld) { EXPECT_TRUE(CreateWorker()); }
// What the probes below leave in place, kept for the life of the program.
std::vector<std::shared_ptr<void>> leftInPlace;

TEST(LeftBehindProbe, DISABLED_LeavesALinkRefusal) { leftInPlace.push_back(std::make_shared<testsupport::NoHardLinks>()); }
TEST(LeftBehindProbe, DISABLED_LeavesAnotherLinkRefusal)
{
    leftInPlace.push_back(std::make_shared<testsupport::NoHardLinks>());
}
TEST(LeftBehindProbe, DISABLED_LeavesAStandIn)
{
    leftInPlace.push_back(std::make_shared<testsupport::FileCalls>([](const testsupport::FileCall&) { return 0; }));
}
TEST(LeftBehindProbe, DISABLED_LeavesAnotherStandIn)
{
    leftInPlace.push_back(std::make_shared<testsupport::FileCalls>([](const testsupport::FileCall&) { return 0; }));
}
TEST(LeftBehindProbe, DISABLED_LeavesNothing)
{
    const ProcessState now = ProcessState::Now();
    EXPECT_EQ(now.umask, probesBegan.umask);
    EXPECT_EQ(now.environment, probesBegan.environment);
    EXPECT_EQ(now.folder, probesBegan.folder);
    EXPECT_EQ(now.children, probesBegan.children);
    EXPECT_FALSE(now.held);
}

// A probe above, and what each line told of it holds, in order.
struct Probe {
    const char* name;
    std::vector<std::string> told;
};

const Probe kProbes[] = {
    {"DISABLED_LeavesAVariable", {"environment gained KAVORET_LEFT_BEHIND=1"}},
    {"DISABLED_ChangesTheUmask", {" became 0077"}},
    {"DISABLED_ChangesTheWorkingFolder", {" became /"}},
    {"DISABLED_LeavesAThread", {"\" still runs"}},
    {"DISABLED_OrphansAProcess", {" sleep"}},
    {"DISABLED_OpensADeviceAndAnEventfd", {"opened: /dev/null", "opened: anon_inode:[eventfd]"}},
    {"DISABLED_LeavesTheWorkerHeld", {"the worker holder still holds a worker or a stabilizer"}},
    {"DISABLED_LeavesALinkRefusal", {"a link refusal (NoHardLinks) still in place"}},
    {"DISABLED_LeavesAnotherLinkRefusal", {"a link refusal (NoHardLinks) still in place"}},
    {"DISABLED_LeavesAStandIn", {"a file-call stand-in (FileCalls) still in place"}},
    {"DISABLED_LeavesAnotherStandIn", {"a file-call stand-in (FileCalls) still in place"}},
};

// The lines told of a test in a program's output.
std::vector<std::string> Told(const std::string& out, const std::string& test)
{
    std::vector<std::string> lines;
    const std::string head = "LeftBehindProbe." + test + " left the process other than it found it:\n";
    const size_t at = out.find(head);
    if (at == std::string::npos)
        return lines;
    std::istringstream rest(out.substr(at + head.size()));
    for (std::string line; std::getline(rest, line) && line.rfind("  ", 0) == 0;)
        lines.push_back(line);
    return lines;
}

// Run as a program of its own, each test that leaves something fails, named
// with what it left and nothing else; what it left is put back, and the
// test after it passes.
TEST(LeftBehindCheck, FailsTheTestThatLeftSomethingAndNamesIt)
{
    // The program runs every probe whatever shard this one runs in, and gives
    // what a probe leaves no time to end by itself: none of it does.
    const testsupport::ScopedEnvironment whole({{"GTEST_TOTAL_SHARDS", nullptr},
                                                {"GTEST_SHARD_INDEX", nullptr},
                                                {"KAVORET_LEFT_BEHIND_GRACE_MS", "200"}});
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string out;
    EXPECT_EQ(testmedia::RunProgram({self, "--gtest_also_run_disabled_tests", "--gtest_filter=LeftBehindProbe.*"}, &out),
              1);
    for (const Probe& probe : kProbes) {
        const std::vector<std::string> lines = Told(out, probe.name);
        EXPECT_EQ(lines.size(), probe.told.size()) << probe.name << "\n" << out;
        for (size_t i = 0; i < std::min(lines.size(), probe.told.size()); ++i)
            EXPECT_NE(lines[i].find(probe.told[i]), std::string::npos) << probe.name << ": " << lines[i];
        EXPECT_NE(out.find(std::string("[  FAILED  ] LeftBehindProbe.") + probe.name), std::string::npos)
            << probe.name << "\n" << out;
    }
    for (const char* passes : {"DISABLED_TakesTheProcessAsItBegins", "DISABLED_LeavesNothing"})
        EXPECT_NE(out.find(std::string("[       OK ] LeftBehindProbe.") + passes), std::string::npos)
            << passes << "\n" << out;
}

}  // namespace
