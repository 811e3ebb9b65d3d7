#include "project/ProjectSettings.h"

#include <QFile>
#include <cstring>

#include "log/Log.h"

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

// Stores path in the file system's 8-bit encoding.  Bytes after the
// terminating zero keep what they held.  A path that does not fit is not cut
// (a cut path names another file): the buffer is left empty and the error logged.
void FillPathBuffer(char (&buffer)[PathBuffers::Size], const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.size() > PathBuffers::Size - 1) {
        buffer[0] = '\0';
        TheLog.Add(3, QStringLiteral("Path too long for the worker (more than %1 bytes): %2")
                          .arg(PathBuffers::Size - 1)
                          .arg(path));
        return;
    }
    std::memcpy(buffer, encoded.constData(), size_t(encoded.size()));
    buffer[encoded.size()] = '\0';
}

}  // namespace

void ProjectSettings::UpdatePathBuffers()
{
    FillPathBuffer(PathBuffers.SourcePath, SourceFile);
    FillPathBuffer(PathBuffers.ExportPath, ExportFile);
    FillPathBuffer(PathBuffers.TrackingPath, TrackingFile);
    FillPathBuffer(PathBuffers.TrackingCfgPath, QStringLiteral("%1.cfg").arg(TrackingFile));
    FillPathBuffer(PathBuffers.StabilizationPath, StabilizationFile);
    FillPathBuffer(PathBuffers.StabilizationCfgPath, QStringLiteral("%1.cfg").arg(StabilizationFile));
}
