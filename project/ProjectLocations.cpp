#include "project/ProjectLocations.h"

#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log/LogLine.h"

namespace {

// The text before the last '/', or all of it.
QString BeforeLastSlash(const QString& path)
{
    const int slash = path.lastIndexOf('/');
    return slash < 0 ? path : path.left(slash);
}

}  // namespace

QString ProjectDialogStartFolder(const QString& projectDir) { return BeforeLastSlash(projectDir); }

bool ResolveProjectLocation(const QString& entry, QString& projectFile, QString& projectDir)
{
    if (entry.size() < 2)
        return false;
    QString folder = entry;
    const QString name = BaseName(entry).remove(QStringLiteral(".json")).remove(QStringLiteral(".kvprj"));
    const QString parent = BeforeLastSlash(entry);
    if (name == BaseName(parent))
        folder = parent;
    folder.replace(QStringLiteral("//"), QStringLiteral("/"));
    if (folder.endsWith('/'))
        folder.chop(1);
    projectFile = QStringLiteral("%1/%2.kvprj").arg(folder, name);
    projectDir = folder;
    return true;
}

bool SettleProjectLocation(const QString& entry, QString& projectFile, QString& projectDir, LocationFault* fault)
{
    QString file, folder;
    if (!ResolveProjectLocation(entry, file, folder))
        return false;
    // The folder's own failure is the cause worth telling: the file's would
    // only say that the folder is not there.
    int folderError = 0;
    if (!QFileInfo(folder).isDir() && ::mkdir(QFile::encodeName(folder).constData(), 0777) != 0 && errno != EEXIST)
        folderError = errno;

    // Create the file when missing, but never empty an existing project here:
    // the caller's save replaces it whole, or leaves it as it was if that fails.
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0 || ::close(fd) != 0) {
        if (fault)
            *fault = LocationFault{file, QString::fromLocal8Bit(std::strerror(folderError ? folderError : errno))};
        return false;
    }
    projectFile = file;
    projectDir = folder;
    return true;
}

void RebaseOnProjectDir(const QString& projectDir, QString& path)
{
    const int slash = path.lastIndexOf('/');
    const QString filePart = slash < 0 ? path : path.mid(slash);
    path = QStringLiteral("%1/%2").arg(projectDir, filePart).replace(QStringLiteral("//"), QStringLiteral("/"));
}

QString DirectoryOfPath(const QString& path)
{
    QString p = path;
    p.replace(QStringLiteral("\\\\"), QStringLiteral("/")).replace('\\', '/');
    const int slash = p.lastIndexOf('/');
    return slash < 0 ? QString() : p.left(slash);
}
