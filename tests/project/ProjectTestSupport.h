#pragma once
// Helpers shared by the project tests: reading the log and running a piece of
// code in a child process (to crash it, limit it or drop root's rights).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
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

}  // namespace projecttest
