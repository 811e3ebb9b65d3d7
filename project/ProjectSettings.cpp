#include "project/ProjectSettings.h"

#include <QFile>
#include <cstring>
#include <string>

#include "log/Log.h"
#include "log/LogLine.h"

ProjectSettings::ProjectSettings()
{
    // Values a project file supplies when it lacks them, so a run that opens
    // no project starts from the same settings as an empty project.
    FlowH.EnableIgnoreSections = true;
    FlowH.EnableManualPath = true;
    FlowAngle.AvgPathImages = 5;
    FlowAngleRad.AvgPathImages = 5;
}

namespace {

constexpr int kRoom = PathBuffers::Size - 1;  // bytes before the terminating zero

void LogTooLong(int room, const QString& path)
{
    const std::string front = "Path too long for the worker (more than " + std::to_string(room) + " bytes): ";
    TheLog.Add(3, QString::fromStdString(LogLine(front, path.toStdString())));
}

void Store(char (&buffer)[PathBuffers::Size], const QByteArray& encoded)
{
    std::memcpy(buffer, encoded.constData(), size_t(encoded.size()));
    buffer[encoded.size()] = '\0';
}

// Stores path in the file system's 8-bit encoding.  Bytes after the
// terminating zero keep what they held.  A path that does not fit is not cut
// (a cut path names another file): the buffer is left empty and the error logged.
void FillPathBuffer(char (&buffer)[PathBuffers::Size], const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.size() > kRoom) {
        buffer[0] = '\0';
        LogTooLong(kRoom, path);
        return;
    }
    Store(buffer, encoded);
}

// A data file and its ".cfg" matching file, which the worker only uses
// together: both fit, or both stay empty with one message.
void FillDataPathPair(char (&data)[PathBuffers::Size], char (&matching)[PathBuffers::Size], const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    const QByteArray encodedCfg = QFile::encodeName(QStringLiteral("%1.cfg").arg(path));
    if (encodedCfg.size() > kRoom) {
        data[0] = '\0';
        matching[0] = '\0';
        LogTooLong(kRoom - int(encodedCfg.size() - encoded.size()), path);
        return;
    }
    Store(data, encoded);
    Store(matching, encodedCfg);
}

}  // namespace

void ProjectSettings::UpdatePathBuffers()
{
    FillPathBuffer(PathBuffers.SourcePath, SourceFile);
    FillPathBuffer(PathBuffers.ExportPath, ExportFile);
    FillDataPathPair(PathBuffers.TrackingPath, PathBuffers.TrackingCfgPath, TrackingFile);
    FillDataPathPair(PathBuffers.StabilizationPath, PathBuffers.StabilizationCfgPath, StabilizationFile);
}
