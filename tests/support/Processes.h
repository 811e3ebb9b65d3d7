#pragma once
// Processes as the tests see them: whether one still runs, the id a stand-in
// program wrote down, the id of one that has ended, the peak of its memory.
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/Waits.h"

namespace processes {

// This process's peak memory so far in KiB.  A forked child's starts afresh,
// whatever its parent took before.
inline long PeakKilobytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Whether the process runs (a zombie no longer does).
inline bool Runs(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' &&
           line[close + 2] != 'X';
}

// Waits (waits::kPromptMs at most) for a process to end; whether it did.
inline bool Ends(pid_t pid)
{
    return waits::Until([pid] { return !Runs(pid); });
}

// The process id a stand-in program writes into `path`, once it has; 0 when
// it does not within waits::kPromptMs.
inline pid_t WaitForPid(const std::string& path)
{
    pid_t pid = 0;
    waits::Until([&] {
        std::ifstream in(path);
        return in >> pid && pid > 0;
    });
    return pid > 0 ? pid : 0;
}

// The id of a process that has ended (and been waited for).
inline pid_t DeadPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// A stand-in script for a program that never ends: it writes its process id
// into "pid" beside itself and sleeps; `trap` ignores the request to end.
inline std::string EndlessScript(bool ignoreTerm)
{
    return std::string("#!/bin/sh\n") + (ignoreTerm ? "trap '' TERM\n" : "") +
           "echo $$ > \"$(dirname \"$0\")/pid\"\nexec sleep 100000\n";
}

}  // namespace processes
