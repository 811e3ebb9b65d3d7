/*
 * Maps the project settings, including each motion channel's FlowSettings, to and from one JSON
 * object, and saves that object through a temporary file. Reading goes ReadProjectFile, then
 * ReadJsonFile, then, for a legacy ".json" file, a ".kvprj" copy written beside it, then
 * ReadObject, which fills every field and uses its default for any key that is missing or has the
 * wrong type. Writing goes PrepareProjectFile, which builds the object, then PrepareProject, which
 * writes and closes the temporary file, then CommitProject, which moves it into place. Each
 * failure leaves one line in TheLog at level 3.
 */
#include "project/ProjectFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonParseError>

#include "files/NewFile.h"
#include "files/ReadFile.h"
#include "log/Log.h"
#include "project/JsonFile.h"
#include "project/ProjectSettings.h"
#include "log/LogLine.h"

namespace {

const QString kIgnoreSections = QStringLiteral("IgnoreSections");
const QString kManualPath = QStringLiteral("ManualPath");
const QString kPoint = QStringLiteral("Point");
// The SourceFile of a project that names no video; ReadObject skips the existence check for
// exactly this value.
const QString kPlaceholderSource = QStringLiteral("Source.mp4");

// One left-to-right pass over non-overlapping matches, so "a//b" becomes "a/b" but "a///b" only
// becomes "a//b".
QString CollapseDoubleSlashes(QString path) { return path.replace(QStringLiteral("//"), QStringLiteral("/")); }

// Writes the object into a new file beside the project file at path; a
// failure leaves one line: the file refused by name and cause, the folder
// that took no temporary file, or else the file with the writer's cause,
// each cut to fit.
bool PrepareProject(const QString& path, const QJsonObject& object, NewFile& file)
{
    JsonWriteFailure failure;
    if (PrepareJsonFile(path, object, file, &failure))
        return true;
    // OpenFailure fills refusal or folder, never both; a missing folder or a short write leaves
    // both empty, and the generic line with the writer's cause is used instead.
    const QString refused =
        !failure.refusal.isEmpty() ? failure.refusal : FolderRefusedLine(QStringLiteral("Project"), failure);
    TheLog.Add(3, !refused.isEmpty() ? refused : ProjectWriteFailureLine(path, file.Cause()));
    return false;
}

// Moves the prepared project file into place; a failure is logged with its
// cause.
bool CommitProject(const QString& path, NewFile& file)
{
    // Only this step changes the file on disk; PrepareProject has already closed the temporary
    // file.
    if (file.Commit())
        return true;
    TheLog.Add(3, ProjectWriteFailureLine(path, file.Cause()));
    return false;
}

// Called only for the legacy conversion in ReadProjectFile; unlike WriteProjectFile it logs no
// success line.
bool WriteProject(const QString& path, const QJsonObject& object)
{
    NewFile file;
    return PrepareProject(path, object, file) && CommitProject(path, file);
}

}  // namespace

void ReadIgnoreSections(std::vector<IgnoreSection>& sections, const QJsonObject& object)
{
    // Cleared first so that a file without the key does not keep the sections from before.
    sections.clear();
    if (!object.contains(kIgnoreSections))
        return;
    // A non-array value reads as an empty array, and a non-object element reads as an empty
    // object, so such an element still adds a default section (Start 0, End 1, Offset 0).
    const QJsonArray array = object.value(kIgnoreSections).toArray();
    sections.reserve(size_t(array.size()));
    for (const QJsonValue& element : array) {
        const QJsonObject o = element.toObject();
        IgnoreSection s;
        s.Start = JsonGetInt(o, "Start", s.Start);
        s.End = JsonGetInt(o, "End", s.End);
        s.Offset = JsonGetDouble(o, "Offset", s.Offset);
        sections.push_back(s);
    }
}

void WriteIgnoreSections(const std::vector<IgnoreSection>& sections, QJsonObject& object)
{
    // No key for an empty list; ReadIgnoreSections reads a missing key as an empty list, so the
    // round trip holds.
    if (sections.empty())
        return;
    QJsonArray array;
    for (const IgnoreSection& s : sections)
        array.append(QJsonObject{{"Start", s.Start}, {"End", s.End}, {"Offset", s.Offset}});
    object.insert(kIgnoreSections, array);
}

bool IsProjectFile(const QString& path)
{
    QJsonObject object;
    QJsonParseError error;
    ReadJsonFile(path, object, error);
    // Any file that cannot be read or parsed yields an empty object, so every check fails and the
    // result is false.
    bool ok = object.value("TrackingFile").isString();
    ok &= JsonIsNumber(object, "StabilizeType");
    ok &= JsonIsNumber(object, "MaxTrackingPoints");
    ok &= JsonIsBool(object, "EnableCrop");
    ok &= JsonIsNumber(object, "CropFactor");
    ok &= JsonIsBool(object, "EnRescale");
    return ok;
}

QString ProjectReadFault(const QString& path)
{
    // Opened as every reader opens it: a pipe or a device is refused before
    // anything waits on it.
    ReadableFile file;
    if (file.Open(QFile::encodeName(path).toStdString()))
        return QString();
    return QString::fromLocal8Bit(file.Failure().Cause().c_str());
}

QString ProjectWriteFailureLine(const QString& path, const std::string& cause)
{
    // With an empty cause the line ends at the path, without parentheses.
    const std::string back = cause.empty() ? std::string() : " (" + cause + ")";
    return QString::fromStdString(LogLine("Project file could not be written: ", path.toStdString(), back));
}

QString ConvertedProjectPath(const QString& path)
{
    const QString legacy = QStringLiteral(".json");
    // Case-sensitive: "a/p.json" becomes "a/p.kvprj", while "a/p.JSON" comes back unchanged.
    if (!path.endsWith(legacy))
        return path;
    return path.left(path.size() - legacy.size()) + QStringLiteral(".kvprj");
}

void ReadFlowSettings(FlowSettings& flow, const QJsonObject& channel, int avgPathImagesDefault)
{
    flow.UseModified = JsonGetBool(channel, "UseModified", false);
    flow.UseStartValue = JsonGetBool(channel, "UseStartValue", false);
    flow.UseEndValue = JsonGetBool(channel, "UseEndValue", false);
    // These two default to true when the key is missing, unlike the false in FlowSettings itself.
    flow.EnableIgnoreSections = JsonGetBool(channel, "EnableIgnoreSections", true);
    flow.EnableManualPath = JsonGetBool(channel, "EnableManualPath", true);
    flow.Lock = JsonGetBool(channel, "Lock", false);
    // The default is 12 for FlowH and FlowV and 5 for FlowAngle; a stored number that is not a
    // whole int32, such as 12.5, reads as 0.
    flow.AvgPathImages = JsonGetInt(channel, "AvgPathImages", avgPathImagesDefault);
    flow.AvgPathOrder = JsonGetInt(channel, "AvgPathOrder", 3);
    flow.IgnoreStartFramesMargin = JsonGetInt(channel, "IgnoreStartFramesMargin", 5);
    flow.StartValue = JsonGetDouble(channel, "StartValue", 0.0);
    flow.EndValue = JsonGetDouble(channel, "EndValue", 0.0);
    ReadIgnoreSections(flow.IgnoreSections, channel);

    // A missing key drops all manual sections, including their sort keys.
    if (!channel.contains(kManualPath)) {
        flow.ManualPath.clear();
        return;
    }
    // Sections already held keep their display order key; the points come
    // only from the file, in the file's order.
    const QJsonArray sections = channel.value(kManualPath).toArray();
    // resize keeps the first N held sections, adds default ones with SortKey -1 and drops any
    // beyond the file's count.
    flow.ManualPath.resize(size_t(sections.size()));
    for (int i = 0; i < sections.size(); ++i) {
        PathSection& section = flow.ManualPath[size_t(i)];
        section.Points.clear();
        // A section without a "Point" array stays in the list as an empty section.
        for (const QJsonValue& element : sections.at(i).toObject().value(kPoint).toArray()) {
            const QJsonObject o = element.toObject();
            PathPoint p;
            p.FrameNr = JsonGetInt(o, "FrameNr", p.FrameNr);
            p.Value = JsonGetDouble(o, "Value", p.Value);
            section.Points.push_back(p);
        }
    }
}

void ReadFlowSettingsObject(const QJsonObject& object, const QString& key, FlowSettings& flow,
                            int avgPathImagesDefault)
{
    ReadFlowSettings(flow, object.value(key).toObject(), avgPathImagesDefault);
}

void WriteFlowSettings(QJsonObject& parent, const QString& key, const FlowSettings& flow)
{
    // Every scalar is always written, so a read of a file written here never falls back to a
    // default; SortKey is never stored.
    QJsonObject channel{
        {"UseModified", flow.UseModified},
        {"UseStartValue", flow.UseStartValue},
        {"UseEndValue", flow.UseEndValue},
        {"EnableIgnoreSections", flow.EnableIgnoreSections},
        {"EnableManualPath", flow.EnableManualPath},
        {"Lock", flow.Lock},
        {"AvgPathImages", flow.AvgPathImages},
        {"AvgPathOrder", flow.AvgPathOrder},
        {"IgnoreStartFramesMargin", flow.IgnoreStartFramesMargin},
        {"StartValue", flow.StartValue},
        {"EndValue", flow.EndValue},
    };
    if (!flow.ManualPath.empty()) {
        QJsonArray sections;
        for (const PathSection& section : flow.ManualPath) {
            QJsonArray points;
            for (const PathPoint& p : section.Points)
                points.append(QJsonObject{{"FrameNr", p.FrameNr}, {"Value", p.Value}});
            sections.append(QJsonObject{{kPoint, points}});
        }
        channel.insert(kManualPath, sections);
    }
    WriteIgnoreSections(flow.IgnoreSections, channel);
    parent.insert(key, channel);
}

void ProjectSettings::ReadProjectFile(QString& path)
{
    QJsonObject object;
    bool readable = false;
    // An empty path leaves the object empty, and ConvertedProjectPath returns it unchanged, so the
    // settings become the defaults with nothing written.
    if (!path.isEmpty()) {
        // A missing file changes no setting.
        if (!QFile::exists(path)) {
            TheLog.Add(3, QStringLiteral("Project file access error!"));
            return;
        }
        QJsonParseError error;
        ReadJsonFile(path, object, error);
        // An existing file that does not parse, or holds an array, leaves the object empty, so
        // ReadObject gives every default.
        readable = error.error == QJsonParseError::NoError && !object.isEmpty();
    }

    // A legacy ".json" project continues as a ".kvprj" file; the old file
    // stays.  A file that holds nothing readable is not carried over, so it
    // cannot empty the ".kvprj" file beside it.
    const QString converted = ConvertedProjectPath(path);
    // path takes the ".kvprj" name whether or not the write succeeds; a failed write is logged
    // inside WriteProject.
    if (converted != path && readable) {
        path = converted;
        WriteProject(path, object);
    }
    ReadObject(object);
    TheLog.Add(1, QStringLiteral("Project file opened!"));
    UpdatePathBuffers();
}

void ProjectSettings::ReadDefaults()
{
    // With an empty object every field takes its default, and the placeholder SourceFile triggers
    // no access error.
    ReadObject(QJsonObject());
    UpdatePathBuffers();
}

void ProjectSettings::ReadObject(const QJsonObject& object)
{
    SourceFile = CollapseDoubleSlashes(JsonGetString(object, "SourceFile", kPlaceholderSource));
    // The placeholder of a new project names no video the user chose.
    if (SourceFile != kPlaceholderSource && !QFile::exists(SourceFile))
        TheLog.Add(3, QStringLiteral("Source video file access error!"));
    ExportFile = CollapseDoubleSlashes(JsonGetString(object, "ExportFile", "Export.webm"));
    TrackingFile = CollapseDoubleSlashes(JsonGetString(object, "TrackingFile", "Tracking.dat"));
    StabilizationFile = CollapseDoubleSlashes(JsonGetString(object, "StabilizationFile", "Stabilize.dat"));

    // Values that are not whole int32 numbers read as 0 rather than as these defaults.
    StabilizeType = JsonGetInt(object, "StabilizeType", 1);
    AnalysisParameters.MaxTrackingPoints = JsonGetInt(object, "MaxTrackingPoints", 800);
    ReadIgnoreSections(IgnoreSections, object);
    EnGlobalIgnoreList = JsonGetBool(object, "EnGlobalIgnoreList", true);
    UseFlowVSettings = JsonGetBool(object, "UseFlowVSettings", true);
    UseFlowRotSettings = JsonGetBool(object, "UseFlowRotSettings", true);
    ReadFlowSettingsObject(object, "FlowH", FlowH);
    ReadFlowSettingsObject(object, "FlowV", FlowV);
    // The last argument is the averaging-depth default for this channel: 5 frames instead of 12.
    ReadFlowSettingsObject(object, "FlowAngle", FlowAngle, 5);

    ExportParameters.EnableCrop = JsonGetBool(object, "EnableCrop", true);
    ExportParameters.CropFactor = JsonGetDouble(object, "CropFactor", 1.1);
    ExportParameters.EnRescale = JsonGetBool(object, "EnRescale", false);
    ExportParameters.ExpResH = JsonGetInt(object, "ExpResH", 1920);
    ExportParameters.ExpResV = JsonGetInt(object, "ExpResV", 1080);
    ExportParameters.ExpOffH = JsonGetInt(object, "ExpOffH", 0);
    ExportParameters.ExpOffV = JsonGetInt(object, "ExpOffV", 0);
    ExportParameters.ExpAngle = JsonGetDouble(object, "ExpAngle", 0.0);
}

bool ProjectSettings::WriteProjectFile(const QString& path)
{
    NewFile file;
    if (!PrepareProjectFile(path, file) || !CommitProject(path, file))
        return false;
    // Logged only after the commit, so this line means the new file is in place.
    TheLog.Add(1, QStringLiteral("Project file written!"));
    return true;
}

bool ProjectSettings::PrepareProjectFile(const QString& path, NewFile& file)
{
    // Always includes TrackingFile, StabilizeType, MaxTrackingPoints, EnableCrop, CropFactor and
    // EnRescale with the types IsProjectFile checks, so a file written here passes it.
    QJsonObject object{
        {"SourceFile", SourceFile},
        {"ExportFile", ExportFile},
        {"TrackingFile", TrackingFile},
        {"StabilizationFile", StabilizationFile},
        {"StabilizeType", StabilizeType},
        {"MaxTrackingPoints", AnalysisParameters.MaxTrackingPoints},
    };
    // Added only when the list is not empty; key order in the object does not depend on insertion
    // order.
    WriteIgnoreSections(IgnoreSections, object);
    object.insert("EnGlobalIgnoreList", EnGlobalIgnoreList);
    object.insert("UseFlowVSettings", UseFlowVSettings);
    object.insert("UseFlowRotSettings", UseFlowRotSettings);
    WriteFlowSettings(object, "FlowH", FlowH);
    WriteFlowSettings(object, "FlowV", FlowV);
    WriteFlowSettings(object, "FlowAngle", FlowAngle);
    object.insert("EnableCrop", ExportParameters.EnableCrop);
    object.insert("CropFactor", ExportParameters.CropFactor);
    object.insert("EnRescale", ExportParameters.EnRescale);
    object.insert("ExpResH", ExportParameters.ExpResH);
    object.insert("ExpResV", ExportParameters.ExpResV);
    object.insert("ExpOffH", ExportParameters.ExpOffH);
    object.insert("ExpOffV", ExportParameters.ExpOffV);
    object.insert("ExpAngle", ExportParameters.ExpAngle);

    // A failure here has already logged its one line, and the old project file is unchanged.
    return PrepareProject(path, object, file);
}
