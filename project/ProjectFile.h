#pragma once
// Reading and writing the parts of a project file (".kvprj", JSON).  The
// whole-file operations are ProjectSettings::ReadProjectFile and
// ProjectSettings::WriteProjectFile.
#include <QJsonObject>
#include <QString>
#include <string>
#include <vector>

#include "project/FlowSettings.h"

// Reads the channel object stored under key (a missing key or a value that is
// not an object reads as an empty object).
void ReadFlowSettingsObject(const QJsonObject& object, const QString& key, FlowSettings& flow,
                            int avgPathImagesDefault = 12);
void ReadFlowSettings(FlowSettings& flow, const QJsonObject& channel, int avgPathImagesDefault);
void WriteFlowSettings(QJsonObject& parent, const QString& key, const FlowSettings& flow);

// The object's "IgnoreSections" array; a missing key empties the list.
void ReadIgnoreSections(std::vector<IgnoreSection>& sections, const QJsonObject& object);
// Stores the list as "IgnoreSections" unless it is empty.
void WriteIgnoreSections(const std::vector<IgnoreSection>& sections, QJsonObject& object);

// True when the file holds the keys, with their types, that every written
// project carries; a video, a damaged file or a folder is not a project.
bool IsProjectFile(const QString& path);

// Why the file at path cannot be read as a project, for the log: errno's
// text ("No such file or directory", "Permission denied", "Is a directory"
// for a folder), "no regular file" for a pipe or a device; empty when it can
// be read.  Nothing is read from it.
QString ProjectReadFault(const QString& path);

// The log line for a project file that could not be written:
// "Project file could not be written: <path> (<cause>)" within 79 bytes, the
// path cut at its start, the cause (the writer's errno text) whole.
QString ProjectWriteFailureLine(const QString& path, const std::string& cause);

// The ".kvprj" file an old ".json" project continues in: only the file's own
// extension changes.  Any other path comes back as it is.
QString ConvertedProjectPath(const QString& path);
