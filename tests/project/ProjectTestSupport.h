#pragma once
// Helpers shared by the project tests: reading the log and running a piece of
// code in a child process (to crash it, limit it or drop root's rights).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <ostream>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "log/Log.h"

namespace projecttest {

// A temporary folder with whole-file helpers; names are relative to it.
struct ScratchFolder {
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }
    // Writes bytes into the named file, making its folder first.
    void Put(const QString& name, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(Path(name)).path());
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The named file's bytes; empty when it cannot be read.
    QByteArray Get(const QString& name) const
    {
        QFile f(Path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Texts of the log entries of one level, oldest first.
inline QStringList Logged(int level)
{
    QStringList texts;
    for (const LogEntry* e : TheLog.Entries())
        if (e->level == level)
            texts << e->text;
    return texts;
}

// Runs body in a forked child and returns its exit code, or minus the signal
// that ended it.  With unprivileged set, a child running as root first becomes
// "nobody", so file permissions apply to it.
inline int RunInChild(const std::function<int()>& body, bool unprivileged = false)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(100);
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return 101;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// How a write that a child makes ends: with room enough, on a full disk (a
// write beyond `limit` bytes comes up short) or killed (SIGXFSZ at the limit).
struct WriteEnd {
    const char* name;
    rlim_t limit;
    bool killed;
};

inline void PrintTo(const WriteEnd& e, std::ostream* os) { *os << e.name; }

inline const WriteEnd kWriteEnds[] = {{"room_enough", RLIM_INFINITY, false},
                                      {"disk_full", 200, false},
                                      {"killed_while_writing", 200, true}};

// Sets up the end in the calling child; false when the limit cannot be set.
inline bool MeetWriteEnd(const WriteEnd& e)
{
    if (!e.killed)
        std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{e.limit, RLIM_INFINITY};
    return e.limit == RLIM_INFINITY || setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

}  // namespace projecttest
