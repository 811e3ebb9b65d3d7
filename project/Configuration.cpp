#include "project/Configuration.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>
#include <cerrno>

#include "files/NewFile.h"
#include "files/ReadFile.h"
#include "log/Log.h"
#include "log/LogLine.h"
#include "project/JsonFile.h"

namespace {

// Told after a configuration that is there but not read.
constexpr char kNothingKept[] = "This run keeps nothing in the configuration; mend or delete it and restart.";

// The largest style sheet that is read: the built-in one is 17 KiB.
constexpr int64_t kMaxStyleSheetBytes = int64_t(16) << 20;

const QString kProjectFile = QStringLiteral("ProjectFile");
const QString kDir = QStringLiteral("Dir");

// Appends the string under key of every element of the array under listKey;
// an element lacking the key is skipped, a value of another type adds "".
void ReadStringList(const QJsonObject& object, const QString& listKey, const QString& key, QStringList& list,
                    int cap)
{
    list.clear();
    if (!object.contains(listKey))
        return;
    for (const QJsonValue& element : object.value(listKey).toArray()) {
        const QJsonObject o = element.toObject();
        if (o.contains(key))
            list.append(o.value(key).toString());
        while (cap > 0 && list.size() > cap)
            list.removeFirst();
    }
}

QJsonArray WriteStringList(const QStringList& list, const QString& key)
{
    QJsonArray array;
    for (const QString& entry : list)
        array.append(QJsonObject{{key, entry}});
    return array;
}

}  // namespace

QString Configuration::FilePath()
{
    return QStringLiteral("%1/Kavoret/.KavoretConfiguration.json").arg(QDir::homePath());
}

void Configuration::Load()
{
    QJsonObject object;
    QJsonParseError error;
    ReadFailure failure;
    ReadJsonFile(FilePath(), object, error, &failure);
    // No file yet is the first start.  Anything else not read (a pipe, a
    // folder, a file too large or not readable, a damaged file) leaves the
    // defaults, the log says why, and the file is kept as the user's: this
    // run writes nothing over it, and the next start tells it again.
    Unread.clear();
    if (failure.kind != ReadFailure::None && failure.error != ENOENT)
        Unread = QString::fromStdString(failure.Cause());
    else if (failure.kind == ReadFailure::None && error.error != QJsonParseError::NoError)
        Unread = error.errorString();
    if (!Unread.isEmpty()) {
        TheLog.Add(3, QString::fromStdString(LogLine("Configuration not read: ", FilePath().toStdString(),
                                                     " (" + Unread.toStdString() + ")")));
        TheLog.Add(3, QString::fromUtf8(kNothingKept));
    }
    ProjectFile = JsonGetString(object, kProjectFile,
                                QStringLiteral("%1/Kavoret/Start/Start.kvprj").arg(QDir::homePath()));
    AutoLoadLastProject = JsonGetBool(object, "AutoLoadLastProject", true);
    StyleSheet = JsonGetString(object, "StyleSheet", "standard.css");
    ReadStringList(object, "RecentList", kProjectFile, RecentList, MaxRecent);
    AddRecentProject(ProjectFile);
    ReadStringList(object, "DirList", kDir, DirList, 0);
}

void Configuration::AddRecentProject(const QString& path)
{
    if (path.isEmpty())  // no project file: nothing to remember
        return;
    if (RecentList.isEmpty() || RecentList.last() != path)
        RecentList.append(path);
    while (RecentList.size() > MaxRecent)
        RecentList.removeFirst();
}

void Configuration::Write()
{
    AddRecentProject(ProjectFile);
    // The file found but not read at start may still hold what the user
    // keeps (the last project, the recent list, the quick-access folders):
    // as a damaged project, it is never saved over.
    if (!Unread.isEmpty())
        return;
    QJsonObject object{
        {kProjectFile, ProjectFile},
        {"AutoLoadLastProject", AutoLoadLastProject},
        {"StyleSheet", StyleSheet},
    };
    object.insert("RecentList", WriteStringList(RecentList, kProjectFile));
    object.insert("DirList", WriteStringList(DirList, kDir));
    // A save that fails is told with its cause (the old file stays as it
    // was): a folder that takes no new file, a configuration that cannot be
    // replaced (read-only), a full disk.  Only a missing folder is silent:
    // nothing was ever saved there.
    JsonWriteFailure failure;
    NewFile file;
    if (PrepareJsonFile(FilePath(), object, file, &failure) && file.Commit())
        return;
    if (!failure.folder.isEmpty())
        TheLog.Add(3, FolderRefusedLine(QStringLiteral("Configuration"), failure));
    else if (!failure.refusal.isEmpty())
        TheLog.Add(3, failure.refusal);
    else if (QFileInfo(QFileInfo(FilePath()).absolutePath()).isDir())
        TheLog.Add(3, QString::fromStdString(LogLine("Configuration could not be written: ", FilePath().toStdString(),
                                                     " (" + file.Cause() + ")")));
}

void Configuration::ApplyStyleSheet()
{
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!application)
        return;
    QByteArray bytes;
    if (QFile::exists(StyleSheet)) {
        // The user's file is read as every file a user brings; one that is
        // refused (a pipe, a device, a folder) gives no style sheet.
        FileBytes read;
        if (ReadFileBytes(QFile::encodeName(StyleSheet).toStdString(), kMaxStyleSheetBytes, read))
            bytes = QByteArray(read.Data(), int(read.Size()));
    } else {
        QFile file(QStringLiteral(":/l/Logos/standard.css"));
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    application->setStyleSheet(QString::fromLatin1(bytes));
}
