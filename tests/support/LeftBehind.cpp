#include "tests/support/LeftBehind.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <linux/wait.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "stabilizer/OpCVThread.h"
#include "stabilizer/WorkerHolder.h"
#include "tests/support/FileCalls.h"
#include "tests/support/NoHardLinks.h"
#include "tests/support/Waits.h"

// The stabilizer's worker holder, in a program that links the stabilizer
// (its address is null in one that does not): the support library itself
// links no part of the application.
extern WorkerHolderRecord WorkerHolder __attribute__((weak));
// Its Release(), called by its symbol's name so that it too is null in a
// program without the stabilizer.
extern "C" void ReleaseWorkerHolder(WorkerHolderRecord* holder) __asm__("_ZN18WorkerHolderRecord7ReleaseEv")
    __attribute__((weak));

extern char** environ;

namespace {

// The check's own descriptors (its handles on children): not the test's.
std::set<int>& OwnDescriptors()
{
    static std::set<int> own;
    return own;
}

}  // namespace

namespace testsupport {

class ChildHandle {
public:
    explicit ChildHandle(int pidfd) : fd(pidfd) { OwnDescriptors().insert(fd); }
    ~ChildHandle()
    {
        OwnDescriptors().erase(fd);
        ::close(fd);
    }
    ChildHandle(const ChildHandle&) = delete;
    ChildHandle& operator=(const ChildHandle&) = delete;

    const int fd;
};

}  // namespace testsupport

namespace {

// The names in a /proc folder, without "." and "..".
std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    return names;
}

std::string FirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string LinkTarget(const std::string& path)
{
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// The descriptors open now, each with what it refers to; not the one that
// reads the folder, nor the check's own.
std::map<int, std::string> Descriptors()
{
    std::map<int, std::string> open;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return open;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != own && !OwnDescriptors().count(fd))
            open[fd] = LinkTarget(std::string("/proc/self/fd/") + entry->d_name);
    }
    ::closedir(dir);
    return open;
}

// This process's threads, each with its name.
std::map<int, std::string> Threads()
{
    std::map<int, std::string> threads;
    for (const std::string& task : Entries("/proc/self/task"))
        threads[std::atoi(task.c_str())] = FirstLine("/proc/self/task/" + task + "/comm");
    return threads;
}

// A thread of a library's pool that starts and ends threads as its work
// comes and goes (Qt's global pool ends an idle one after 30 s): not a
// test's.
bool PoolThread(const std::string& name) { return name == "Thread (pooled)"; }

// This process's children, running or not yet waited for, each with its
// name: from each thread's list where the kernel keeps one, else from every
// process's parent.
std::map<int, std::string> Children()
{
    std::map<int, std::string> children;
    const pid_t self = ::getpid();
    const auto name = [](const std::string& pid) {
        std::string stat = FirstLine("/proc/" + pid + "/stat");
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size())
            return std::string("?");
        return stat.substr(open + 1, close - open - 1) + (stat[close + 2] == 'Z' ? " (not waited for)" : "");
    };
    if (std::ifstream(std::string("/proc/self/task/") + std::to_string(self) + "/children")) {
        for (const std::string& task : Entries("/proc/self/task")) {
            std::istringstream pids(FirstLine("/proc/self/task/" + task + "/children"));
            for (std::string pid; pids >> pid;)
                children[std::atoi(pid.c_str())] = name(pid);
        }
        return children;
    }
    for (const std::string& pid : Entries("/proc")) {
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = FirstLine("/proc/" + pid + "/stat");
        const size_t close = stat.rfind(')');
        if (close != std::string::npos && std::atoi(stat.c_str() + std::min(stat.size(), close + 4)) == self)
            children[std::atoi(pid.c_str())] = name(pid);
    }
    return children;
}

// Whether `pid` is a child of this process now (running or not waited for).
bool IsChild(int pid)
{
    const std::string stat = FirstLine("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && std::atoi(stat.c_str() + std::min(stat.size(), close + 4)) == ::getpid();
}

// Each child held by a handle.  One that ended and was waited for since it
// was listed is no child any more; one whose number passed to another
// process meanwhile is not taken for it.
void HoldChildren(testsupport::ProcessState& s)
{
    for (auto child = s.children.begin(); child != s.children.end();) {
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, child->first, 0));
        if (fd < 0 && errno == ESRCH) {
            child = s.children.erase(child);
            continue;
        }
        std::shared_ptr<testsupport::ChildHandle> handle;
        if (fd >= 0)
            handle = std::make_shared<testsupport::ChildHandle>(fd);
        if (!IsChild(child->first)) {
            child = s.children.erase(child);
            continue;
        }
        if (handle)
            s.childHandles[child->first] = handle;
        ++child;
    }
}

// Ends the child `handle` holds and waits for it, `ms` at the most.
bool EndChild(const testsupport::ChildHandle& handle, int ms)
{
    if (::syscall(SYS_pidfd_send_signal, handle.fd, SIGKILL, nullptr, 0) != 0 && errno != ESRCH)
        return false;
    pollfd ended{handle.fd, POLLIN, 0};
    QElapsedTimer clock;
    clock.start();
    int ready = 0;
    do
        ready = ::poll(&ended, 1, std::max<int>(0, ms - static_cast<int>(clock.elapsed())));
    while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    // The handle waits for its own process only; one that somebody else
    // waited for meanwhile is gone already.
    siginfo_t info{};
    return ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(handle.fd), &info, WEXITED | WNOHANG) == 0 ||
           errno == ECHILD;
}

std::string Umask()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0)
            return line.substr(line.find_first_not_of(" \t", 6));
    return std::string();
}

// The environment's entries `after` has lost, and those it has gained.
std::pair<std::vector<std::string>, std::vector<std::string>> EnvironmentChange(const testsupport::ProcessState& before,
                                                                                const testsupport::ProcessState& after)
{
    std::vector<std::string> gone, added;
    std::set_difference(before.environment.begin(), before.environment.end(), after.environment.begin(),
                        after.environment.end(), std::back_inserter(gone));
    std::set_difference(after.environment.begin(), after.environment.end(), before.environment.begin(),
                        before.environment.end(), std::back_inserter(added));
    return {gone, added};
}

}  // namespace

namespace testsupport {

ProcessState ProcessState::Now()
{
    ProcessState s;
    if (&WorkerHolder != nullptr) {
        s.held = WorkerHolder.thread != nullptr || WorkerHolder.stabilizer != nullptr;
        s.running = WorkerHolder.thread != nullptr && WorkerHolder.thread->isRunning();
    }
    if (qApp)
        for (const QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                s.windows.insert(w);
    s.threads = Threads();
    s.children = Children();
    HoldChildren(s);
    s.fileCalls = FileCallsInPlace();
    s.linksRefused = HardLinkRefusals();
    s.umask = Umask();
    for (char** entry = environ; *entry; ++entry)
        s.environment.emplace_back(*entry);
    std::sort(s.environment.begin(), s.environment.end());
    s.folder = LinkTarget("/proc/self/cwd");
    s.descriptors = Descriptors();
    return s;
}

std::vector<std::string> Changes(const ProcessState& before, const ProcessState& after, bool settling)
{
    std::vector<std::string> lines;
    if (after.running && !before.running)
        lines.push_back("the stabilizer's worker thread still runs");
    for (const auto& [tid, name] : after.threads)
        if (!before.threads.count(tid) && !PoolThread(name))
            lines.push_back("thread " + std::to_string(tid) + " \"" + name + "\" still runs");
    for (const auto& [pid, name] : after.children)
        if (!before.children.count(pid))
            lines.push_back("child process " + std::to_string(pid) + " " + name);
    for (const auto& [fd, target] : after.descriptors) {
        const auto was = before.descriptors.find(fd);
        if (was == before.descriptors.end() || was->second != target)
            lines.push_back("descriptor " + std::to_string(fd) + " opened: " + target);
    }
    for (const auto& [fd, target] : before.descriptors) {
        const auto now = after.descriptors.find(fd);
        if (now == after.descriptors.end() || now->second != target)
            lines.push_back("descriptor " + std::to_string(fd) + " closed: " + target);
    }
    if (settling)
        return lines;
    if (after.held && !before.held)
        lines.push_back("the worker holder still holds a worker or a stabilizer");
    for (const QWidget* w : after.windows)
        if (!before.windows.count(w))
            lines.push_back(std::string("a visible window: ") + w->metaObject()->className() + " \"" +
                            w->windowTitle().toStdString() + "\"");
    if (after.fileCalls != 0 && after.fileCalls != before.fileCalls)
        lines.push_back("a file-call stand-in (FileCalls) still in place");
    if (after.linksRefused > before.linksRefused)
        lines.push_back("a link refusal (NoHardLinks) still in place");
    if (after.umask != before.umask)
        lines.push_back("umask " + before.umask + " became " + after.umask);
    const auto [gone, added] = EnvironmentChange(before, after);
    for (const std::string& entry : gone)
        lines.push_back("environment lost " + entry);
    for (const std::string& entry : added)
        lines.push_back("environment gained " + entry);
    if (after.folder != before.folder)
        lines.push_back("working folder " + before.folder + " became " + after.folder);
    return lines;
}

void PutBack(const ProcessState& found, const ProcessState& left, int waitMs)
{
    if (left.umask != found.umask)
        ::umask(static_cast<mode_t>(std::strtoul(found.umask.c_str(), nullptr, 8)));
    // What was gained goes first: a variable whose value changed is both.
    const auto [gone, added] = EnvironmentChange(found, left);
    for (const std::string& entry : added)
        ::unsetenv(entry.substr(0, entry.find('=')).c_str());
    for (const std::string& entry : gone) {
        const size_t equals = entry.find('=');
        ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
    if (left.folder != found.folder && ::chdir(found.folder.c_str()) != 0)
        ADD_FAILURE() << "the working folder " << found.folder << " could not be put back";
    if (left.held && !found.held && ReleaseWorkerHolder)
        ReleaseWorkerHolder(&WorkerHolder);
    // Each child through its handle, never by its number: what the test
    // did meanwhile may have waited for it, and the number gone to another.
    for (const auto& [pid, name] : left.children) {
        if (found.children.count(pid))
            continue;
        const auto held = left.childHandles.find(pid);
        if (held == left.childHandles.end())
            ADD_FAILURE() << "child process " << pid << " " << name << " could not be held, so it was not ended";
        else if (!EndChild(*held->second, waitMs))
            ADD_FAILURE() << "child process " << pid << " " << name << " did not end within " << waitMs << " ms";
    }
}

}  // namespace testsupport

namespace {

// OpenCV's pool starts its threads on its first parallel loop and keeps
// them for the life of the process.  Every thread of it is asked for at
// once here: each part of the loop waits until all have begun (or a
// prompt while has passed).
void StartOpenCVPool()
{
    const int parts = cv::getNumThreads();
    std::atomic<int> begun{0};
    QElapsedTimer clock;
    clock.start();
    cv::parallel_for_(
        cv::Range(0, parts),
        [&](const cv::Range& range) {
            begun += range.size();
            waits::Until([&] { return begun.load() >= parts; },
                         std::max<int>(0, waits::kPromptMs - static_cast<int>(clock.elapsed())));
        },
        parts);
}

class LeftBehind : public ::testing::EmptyTestEventListener {
    static constexpr const char* kGraceVariable = "KAVORET_LEFT_BEHIND_GRACE_MS";

    void OnTestStart(const ::testing::TestInfo&) override { before = testsupport::ProcessState::Now(); }

    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        // A thread or a child that is ending, and what it holds open, gets
        // the time anything prompt gets (the check's own test, whose probes
        // leave such things on purpose, gives less).
        static const int grace = std::getenv(kGraceVariable) ? std::atoi(std::getenv(kGraceVariable)) : waits::kPromptMs;
        testsupport::ProcessState after = testsupport::ProcessState::Now();
        if (!testsupport::Changes(before, after, true).empty())
            waits::Until(
                [&] {
                    after = testsupport::ProcessState::Now();
                    return testsupport::Changes(before, after, true).empty();
                },
                grace);
        const std::vector<std::string> lines = testsupport::Changes(before, after);
        if (lines.empty())
            return;
        std::string text = std::string(test.test_suite_name()) + "." + test.name() +
                           " left the process other than it found it:";
        for (const std::string& line : lines)
            text += "\n  " + line;
        ADD_FAILURE() << text;
        testsupport::PutBack(before, after);
    }

    testsupport::ProcessState before;
};

}  // namespace

namespace testsupport {

void CheckWhatEveryTestLeaves()
{
    // An orphaned grandchild of a test becomes this process's child, seen
    // and ended as any other.  Without that the check would miss it: no
    // test runs.
    const bool set = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    const int cause = errno;
    int reaper = 0;
    if (!set || ::prctl(PR_GET_CHILD_SUBREAPER, &reaper) != 0 || reaper != 1) {
        std::fprintf(stderr, "No test run: this program cannot take in orphaned processes (%s)\n",
                     set ? "it was not made their subreaper" : std::strerror(cause));
        std::exit(2);
    }
    StartOpenCVPool();
    ::testing::UnitTest::GetInstance()->listeners().Append(new LeftBehind);
}

}  // namespace testsupport
