#pragma once
// The open project in memory: file names, analysis and export parameter blocks,
// the smoothing settings of the channels, the global ignore sections and the
// 8-bit path copies handed to the worker.  One instance lives in the main
// window; it is written on the GUI thread only.
#include <QString>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "project/FlowSettings.h"

class QJsonObject;

class NewFile;

// Copied as a whole into the stabilizer and compared byte for byte with the
// tracking file's matching file, so the two reserved values must stay 0 and -1.
struct AnalysisParameters {
    int32_t MaxTrackingPoints = 200;
    int32_t Reserved1 = 0;
    int32_t Reserved2 = -1;
};
static_assert(sizeof(AnalysisParameters) == 12 && std::is_standard_layout<AnalysisParameters>::value,
              "AnalysisParameters is stored as three native int32");

struct ExportParameters {
    bool EnableCrop = false;
    bool EnRescale = false;
    double CropFactor = 1.0;  // zoom factor of the crop window
    double ExpAngle = 0.0;    // extra rotation of the export, degrees
    int32_t ExpResH = 1920;
    int32_t ExpResV = 1080;
    int32_t ExpOffH = 0;
    int32_t ExpOffV = 0;
};

// Six zero-terminated 8-bit paths (file-system encoding) and a guard byte;
// copied as one block into the stabilizer.
struct PathBuffers {
    static constexpr int Size = 512;
    char SourcePath[Size] = {};
    char ExportPath[Size] = {};
    char TrackingPath[Size] = {};
    char TrackingCfgPath[Size] = {};
    char StabilizationPath[Size] = {};
    char StabilizationCfgPath[Size] = {};
    char Guard = 0;
};
static_assert(sizeof(PathBuffers) == 3073 && std::is_standard_layout<PathBuffers>::value,
              "PathBuffers is copied as one 3073-byte block");

class ProjectSettings {
public:
    ProjectSettings();

    // Rebuilds the six path buffers from the four file names.  A path whose
    // encoded form does not fit leaves its buffer empty and logs an error.
    void UpdatePathBuffers();

    // Fills the record from the project file at path, or with every default
    // when path is empty.  A legacy ".json" project that reads as JSON is
    // written to the ".kvprj" file beside it (ConvertedProjectPath), replacing
    // one that is there: the caller asks first.  path then names that file.
    void ReadProjectFile(QString& path);
    // Fills the record with every default, as an empty path does, without
    // telling of a project opened.
    void ReadDefaults();
    // Saves the record; true when the file was written completely, else
    // false with one level-3 line that gives the cause.
    bool WriteProjectFile(const QString& path);
    // Writes the record into `file` beside path without moving it into
    // place (the caller commits it with the files it must land with); a
    // failure is logged as WriteProjectFile logs it.
    bool PrepareProjectFile(const QString& path, NewFile& file);

    QString SourceFile;
    QString ExportFile;
    QString TrackingFile;
    QString StabilizationFile;
    int32_t StabilizeType = 1;
    ::AnalysisParameters AnalysisParameters;
    FlowSettings FlowH;
    FlowSettings FlowV;
    FlowSettings FlowAngle;     // degrees
    FlowSettings FlowAngleRad;  // radians, derived from FlowAngle or FlowH; not stored
    bool UseFlowVSettings = true;
    bool UseFlowRotSettings = true;
    bool EnGlobalIgnoreList = true;
    std::vector<IgnoreSection> IgnoreSections;
    ::ExportParameters ExportParameters;
    ::PathBuffers PathBuffers;

private:
    // Takes every field that is stored from the object, defaults for the rest.
    void ReadObject(const QJsonObject& object);
};
