/*
 * Tests how ProjectSettings reads, writes and converts project files, and that a failed save
 * leaves the old file on disk. FileDefaults gives what a file with no keys reads as, and
 * FullProject is a project whose fields are all set, so field-by-field comparisons show any field
 * the reader or writer drops. The ProjectFile fixture puts content into a scratch folder and
 * clears TheLog before each test, so Logged sees only that test's messages. The failure tests take
 * write permission away from the folder or file, or set a file size limit, and run the save in a
 * child through RunInChild; the parent then checks that the old bytes are still there.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "project/JsonFile.h"
#include "project/ProjectFile.h"
#include "project/ProjectSettings.h"
#include "tests/project/ProjectTestSupport.h"

using projecttest::Logged;
using projecttest::RunInChild;

// Equality for IgnoreSection, so EXPECT_EQ can compare whole vectors of sections; Offset is
// compared exactly, so values that were written must read back bit for bit.
bool operator==(const IgnoreSection& a, const IgnoreSection& b)
{
    return a.Start == b.Start && a.End == b.End && a.Offset == b.Offset;
}
// Equality for PathPoint, so the std::list of points in a section compares element by element with
// EXPECT_EQ.
bool operator==(const PathPoint& a, const PathPoint& b) { return a.FrameNr == b.FrameNr && a.Value == b.Value; }

namespace {

// A line of at most 79 bytes that says the project file could not be written
// and names the file's path, cut at its start where it is long, followed by
// the whole cause.
bool NamesFile(const QString& line, const QString& path, const QString& cause)
{
    const QString front = "Project file could not be written: ";
    const QString back = " (" + cause + ")";
    // All three must hold: the fixed front text, the cause in parentheses at the end, and at most
    // 79 bytes of UTF-8, so non-ASCII path characters count as more than one each.
    if (!line.startsWith(front) || !line.endsWith(back) || line.toUtf8().size() > 79)
        return false;
    // Takes what lies between the front and the back, e.g. "/a/p.kvprj" from "Project file could
    // not be written: /a/p.kvprj (No such file or directory)".
    const QString named = line.mid(front.size(), line.size() - front.size() - back.size());
    const bool whole = named == path;
    // A cut name is "..." followed by a tail of the path; requiring more than 10 characters means
    // at least 8 characters of the path must show.
    const bool cut = named.startsWith("...") && path.endsWith(named.mid(3)) && named.size() > 10;
    return whole || cut;
}

void ExpectSameChannel(const FlowSettings& a, const FlowSettings& b)
{
    // Compares each stored FlowSettings field; SortKey on path sections is not compared, because
    // it is not written to the file.
    EXPECT_EQ(a.Lock, b.Lock);
    EXPECT_EQ(a.UseModified, b.UseModified);
    EXPECT_EQ(a.UseStartValue, b.UseStartValue);
    EXPECT_EQ(a.UseEndValue, b.UseEndValue);
    EXPECT_EQ(a.EnableIgnoreSections, b.EnableIgnoreSections);
    EXPECT_EQ(a.EnableManualPath, b.EnableManualPath);
    EXPECT_EQ(a.AvgPathImages, b.AvgPathImages);
    EXPECT_EQ(a.AvgPathOrder, b.AvgPathOrder);
    EXPECT_EQ(a.IgnoreStartFramesMargin, b.IgnoreStartFramesMargin);
    EXPECT_EQ(a.StartValue, b.StartValue);
    EXPECT_EQ(a.EndValue, b.EndValue);
    EXPECT_EQ(a.IgnoreSections, b.IgnoreSections);
    // ASSERT so that a size mismatch stops here, before the loop indexes past the end of the
    // shorter list.
    ASSERT_EQ(a.ManualPath.size(), b.ManualPath.size());
    for (size_t i = 0; i < a.ManualPath.size(); ++i)
        EXPECT_EQ(a.ManualPath[i].Points, b.ManualPath[i].Points) << "section " << i;
}

// Every field the project file stores.
void ExpectSameProject(const ProjectSettings& a, const ProjectSettings& b)
{
    EXPECT_EQ(a.SourceFile, b.SourceFile);
    EXPECT_EQ(a.ExportFile, b.ExportFile);
    EXPECT_EQ(a.TrackingFile, b.TrackingFile);
    EXPECT_EQ(a.StabilizationFile, b.StabilizationFile);
    EXPECT_EQ(a.StabilizeType, b.StabilizeType);
    EXPECT_EQ(a.AnalysisParameters.MaxTrackingPoints, b.AnalysisParameters.MaxTrackingPoints);
    EXPECT_EQ(a.AnalysisParameters.Reserved1, b.AnalysisParameters.Reserved1);
    EXPECT_EQ(a.AnalysisParameters.Reserved2, b.AnalysisParameters.Reserved2);
    {
        // SCOPED_TRACE names the channel in any failure message, since the three channels share
        // the same field names.
        SCOPED_TRACE("FlowH");
        ExpectSameChannel(a.FlowH, b.FlowH);
    }
    {
        SCOPED_TRACE("FlowV");
        ExpectSameChannel(a.FlowV, b.FlowV);
    }
    {
        SCOPED_TRACE("FlowAngle");
        ExpectSameChannel(a.FlowAngle, b.FlowAngle);
    }
    EXPECT_EQ(a.UseFlowVSettings, b.UseFlowVSettings);
    EXPECT_EQ(a.UseFlowRotSettings, b.UseFlowRotSettings);
    EXPECT_EQ(a.EnGlobalIgnoreList, b.EnGlobalIgnoreList);
    EXPECT_EQ(a.IgnoreSections, b.IgnoreSections);
    // Short names for the two ExportParameters, to keep the eight comparisons below readable.
    const ExportParameters &x = a.ExportParameters, &y = b.ExportParameters;
    EXPECT_EQ(x.EnableCrop, y.EnableCrop);
    EXPECT_EQ(x.EnRescale, y.EnRescale);
    EXPECT_EQ(x.CropFactor, y.CropFactor);
    EXPECT_EQ(x.ExpAngle, y.ExpAngle);
    EXPECT_EQ(x.ExpResH, y.ExpResH);
    EXPECT_EQ(x.ExpResV, y.ExpResV);
    EXPECT_EQ(x.ExpOffH, y.ExpOffH);
    EXPECT_EQ(x.ExpOffV, y.ExpOffV);
}

// The values an empty project file gives.
ProjectSettings FileDefaults()
{
    // These are not the values of a default-constructed ProjectSettings: the reader puts these in
    // place for every key the file lacks.
    ProjectSettings p;
    p.SourceFile = "Source.mp4";
    p.ExportFile = "Export.webm";
    p.TrackingFile = "Tracking.dat";
    p.StabilizationFile = "Stabilize.dat";
    p.AnalysisParameters.MaxTrackingPoints = 800;
    // All three channels get the same two flags set.
    for (FlowSettings* f : {&p.FlowH, &p.FlowV, &p.FlowAngle}) {
        f->EnableIgnoreSections = true;
        f->EnableManualPath = true;
    }
    p.ExportParameters.EnableCrop = true;
    p.ExportParameters.CropFactor = 1.1;
    return p;
}

PathSection Section(std::initializer_list<PathPoint> points)
{
    // SortKey is left at its default; ManualPathSectionsFollowTheFile sets it by hand where it
    // matters.
    PathSection s;
    s.Points = points;
    return s;
}

// A project with no field at its default and every list filled.
ProjectSettings FullProject()
{
    ProjectSettings p;
    // A non-ASCII path with a space checks UTF-8 on both the write and the read side.
    p.SourceFile = QString::fromUtf8("/видео/clip 1.mp4");
    p.ExportFile = "/out/Export.webm";
    p.TrackingFile = "/p/Tracking.dat";
    p.StabilizationFile = "/p/Stabilize.dat";
    p.StabilizeType = 2;
    p.AnalysisParameters.MaxTrackingPoints = 321;
    // A negative Start and a negative Offset check that signs survive the round trip.
    p.IgnoreSections = {{10, 20, 1.5}, {-3, 0, -2.25}};
    p.EnGlobalIgnoreList = false;
    p.UseFlowVSettings = false;
    p.UseFlowRotSettings = false;
    // The aggregate order follows FlowSettings: Lock, UseModified, UseStartValue, UseEndValue,
    // EnableIgnoreSections, EnableManualPath, AvgPathImages, AvgPathOrder,
    // IgnoreStartFramesMargin, StartValue, EndValue, IgnoreSections, ManualPath;
    // WrittenFileIsExactlyThis shows each value under its key.
    p.FlowH = FlowSettings{true, true, true, true, false, false, 30, 5, 7, 1.0 / 3.0, -2.5, {{1, 2, 0.0}}, {}};
    // An empty section and a tiny value (written as -1e-07) are kept; ManualPath is assigned after
    // construction because the aggregate leaves it empty.
    p.FlowH.ManualPath = {Section({{5, 1.25}, {9, -1e-7}}), Section({})};
    // EndValue 1e9 is whole, so it is written as 1000000000; this channel's IgnoreSections is
    // empty and so is not written at all.
    p.FlowV = FlowSettings{false, true, false, true, true, false, 1, 1, 0, 0.0, 1e9, {}, {}};
    p.FlowV.ManualPath = {Section({{100, 0.0}})};
    p.FlowAngle = FlowSettings{true, false, true, false, false, true, 9, 4, 2, -0.5, 0.75, {{0, 1, 0.5}, {2, 3, 4}}, {}};
    // In order: EnableCrop, EnRescale, CropFactor, ExpAngle, ExpResH, ExpResV, ExpOffH, ExpOffV.
    p.ExportParameters = ExportParameters{false, true, 1.25, -3.5, 1280, 720, -4, 6};
    return p;
}

struct ProjectFile : ::testing::Test, projecttest::ScratchFolder {
    // The log is shared, so it is cleared before each test; Logged then returns only this test's
    // entries.
    void SetUp() override { TheLog.ClearEntries(); }
    // Reads a project from the given file content.
    ProjectSettings ReadFrom(const QByteArray& json)
    {
        Put("in.kvprj", json);
        ProjectSettings p;
        QString path = Path("in.kvprj");
        // ReadProjectFile takes the path by reference because it may change it (a legacy ".json"
        // becomes ".kvprj"); the local copy keeps that change away from the caller.
        p.ReadProjectFile(path);
        return p;
    }
};

struct ReadFault {
    const char* name;
    // Otherwise the exact text ProjectReadFault must return.
    const char* cause;  // empty: can be read
};

void PrintTo(const ReadFault& c, std::ostream* os) { *os << c.name; }

// No ScratchFolder: each case makes its own QTemporaryDir and puts a different kind of entry at
// the same name.
class ProjectReadFaults : public ::testing::TestWithParam<ReadFault> {};

// What cannot be read as a file is told with its cause, and nothing waits on
// a pipe that no one writes.
TEST_P(ProjectReadFaults, GiveTheCause)
{
    const ReadFault& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("P.kvprj");
    const std::string kind = c.name;
    // An unreadable file starts as a regular one and only loses its read permission below.
    if (kind == "regular" || kind == "unreadable") {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{}");
    } else if (kind == "folder") {
        ASSERT_TRUE(QDir().mkdir(path));
    } else if (kind == "pipe") {
        // A FIFO with no writer: the expected cause is a fixed text, not a system error string.
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "dangling_link") {
        // The link points at a name that is never created, so it reports the same cause as a
        // missing file.
        ASSERT_TRUE(QFile::link(dir.filePath("gone.kvprj"), path));
    }
    if (kind == "unreadable") {
        // Root reads any file whatever its mode, so this case cannot fail as intended when the
        // tests run as root.
        if (::geteuid() == 0)
            GTEST_SKIP() << "root reads any file";
        // Owner write alone, with no read bit for anyone.
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
    }
    EXPECT_EQ(ProjectReadFault(path), c.cause);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ProjectReadFaults,
                         ::testing::Values(ReadFault{"regular", ""}, ReadFault{"missing", "No such file or directory"},
                                           ReadFault{"dangling_link", "No such file or directory"},
                                           ReadFault{"folder", "Is a directory"}, ReadFault{"pipe", "no regular file"},
                                           ReadFault{"unreadable", "Permission denied"}),
                         [](const ::testing::TestParamInfo<ReadFault>& info) { return std::string(info.param.name); });

TEST_F(ProjectFile, EmptyPathGivesEveryDefault)
{
    // Starting from FullProject means any field the empty-path read leaves alone keeps a
    // non-default value and fails the comparison.
    ProjectSettings p = FullProject();
    QString path;
    // An empty path is not an error: it gives the file defaults and logs the "opened" message.
    p.ReadProjectFile(path);
    ExpectSameProject(p, FileDefaults());
    EXPECT_TRUE(path.isEmpty());
    // The placeholder source is no file the user chose: nothing to report.
    EXPECT_TRUE(Logged(3).isEmpty()) << Logged(3).join('|').toStdString();
    EXPECT_EQ(Logged(1), QStringList{"Project file opened!"});
    // PathBuffers follow the new settings; the stabilization config path is the stabilization file
    // plus ".cfg", e.g. "Stabilize.dat" gives "Stabilize.dat.cfg".
    EXPECT_STREQ(p.PathBuffers.SourcePath, "Source.mp4");
    EXPECT_STREQ(p.PathBuffers.StabilizationCfgPath, "Stabilize.dat.cfg");
}

TEST_F(ProjectFile, MissingFileChangesNothing)
{
    ProjectSettings p = FullProject();
    // Filling the buffers first means the memcmp below compares real contents, not two untouched
    // default buffers.
    p.UpdatePathBuffers();
    const ProjectSettings before = p;
    QString path = Path("gone.kvprj");
    p.ReadProjectFile(path);
    ExpectSameProject(p, before);
    // PathBuffers are compared byte for byte, so a read that fails must not touch even the unused
    // bytes.
    EXPECT_EQ(std::memcmp(&p.PathBuffers, &before.PathBuffers, sizeof(PathBuffers)), 0);
    EXPECT_EQ(path, Path("gone.kvprj"));
    // A missing file logs one access error and no "opened" message, unlike a damaged file.
    EXPECT_EQ(Logged(3), QStringList{"Project file access error!"});
    EXPECT_TRUE(Logged(1).isEmpty());
}

TEST_F(ProjectFile, DamagedFileReadsAsEmptyProject)
{
    // An empty file, an array at the top, and an object cut short; even the SourceFile before the
    // cut is not kept.
    for (const char* content : {"", "[1, 2]", R"({"SourceFile": "/v/a.mp4", )"}) {
        SCOPED_TRACE(content);
        // Cleared on each pass so that each content must log its own single "opened" message.
        TheLog.ClearEntries();
        ExpectSameProject(ReadFrom(content), FileDefaults());
        EXPECT_EQ(Logged(1), QStringList{"Project file opened!"});
    }
}

// A project file of the largest size that is read opens with its settings;
// one byte more is no project (the window says "Not a project file") and
// reads as a file that does not parse.
TEST_F(ProjectFile, OneByteBeyondTheLargestSizeIsNoProject)
{
    const ProjectSettings full = FullProject();
    ProjectSettings written = full;
    ASSERT_TRUE(written.WriteProjectFile(Path("p.kvprj")));
    QByteArray bytes = Get("p.kvprj");
    // The project must be small enough that the padding below adds a large number of spaces.
    ASSERT_LT(bytes.size(), 8 * 1024) << "a project's size";
    // Trailing spaces keep the JSON valid and bring the file to exactly kMaxJsonFileBytes; e.g. a
    // 3000-byte file gets kMaxJsonFileBytes - 3000 spaces.
    bytes.append(QByteArray(int(kMaxJsonFileBytes - bytes.size()), ' '));
    for (const bool beyond : {false, true}) {
        SCOPED_TRACE(beyond ? "one byte more" : "the largest size");
        // One more space makes the file kMaxJsonFileBytes + 1 bytes, the smallest size that is
        // refused.
        Put("p.kvprj", beyond ? bytes + ' ' : bytes);
        EXPECT_EQ(IsProjectFile(Path("p.kvprj")), !beyond);
        TheLog.ClearEntries();
        ProjectSettings read;
        QString path = Path("p.kvprj");
        read.ReadProjectFile(path);
        // A file that is too large still counts as opened, but it reads as defaults, the same as a
        // file that does not parse.
        ExpectSameProject(read, beyond ? FileDefaults() : full);
        EXPECT_EQ(Logged(1), QStringList{"Project file opened!"});
    }
}

TEST_F(ProjectFile, ExistingSourceIsNotReported)
{
    Put("clip.mp4", "x");
    const ProjectSettings p = ReadFrom(QJsonDocument(QJsonObject{{"SourceFile", Path("clip.mp4")}}).toJson());
    EXPECT_EQ(p.SourceFile, Path("clip.mp4"));
    EXPECT_TRUE(Logged(3).isEmpty());
    // The path buffer holds the name in its encoded form, so decodeName must give back the same
    // path.
    EXPECT_EQ(QFile::decodeName(p.PathBuffers.SourcePath), Path("clip.mp4"));
}

struct SourceCase {
    const char* name;
    // A null QString and "" differ here: "" is still written as a key.
    QString source;  // "SourceFile" in the file; null: no such key
    bool reported;
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class MissingSource : public ProjectFile, public ::testing::WithParamInterface<SourceCase> {};

// Only a video the user named and that is not there is an error; the
// placeholder a new project holds is none (the working folder has no such file).
TEST_P(MissingSource, IsReportedOnlyWhenTheUserNamedIt)
{
    const SourceCase& c = GetParam();
    QJsonObject object{{"TrackingFile", "t.dat"}};
    // Only a null source leaves the key out; an empty string is inserted.
    if (!c.source.isNull())
        object.insert("SourceFile", c.source);
    const ProjectSettings p = ReadFrom(QJsonDocument(object).toJson());
    // Without the key the placeholder "Source.mp4" comes from the file defaults.
    EXPECT_EQ(p.SourceFile, c.source.isNull() ? QString("Source.mp4") : c.source);
    // "same_name_in_a_folder" is reported: only the whole placeholder string is exempt, not any
    // path that ends in it.
    EXPECT_EQ(Logged(3), c.reported ? QStringList{"Source video file access error!"} : QStringList());
    EXPECT_EQ(Logged(1), QStringList{"Project file opened!"});
}

INSTANTIATE_TEST_SUITE_P(
    Sources, MissingSource,
    ::testing::Values(SourceCase{"no_key", QString(), false}, SourceCase{"placeholder", "Source.mp4", false},
                      SourceCase{"named_missing", "/nonexistent dir/clip.mp4", true},
                      SourceCase{"same_name_in_a_folder", "/nonexistent dir/Source.mp4", true},
                      SourceCase{"empty", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Writing ----------------------------------------------------------------------

struct RoundTripCase {
    const char* name;
    // A factory is used because FullProject() and FileDefaults() cannot be parameter values
    // themselves in a static table.
    ProjectSettings (*make)();
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class ProjectRoundTrip : public ProjectFile, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(ProjectRoundTrip, ReadBackGivesEveryStoredField)
{
    ProjectSettings written = GetParam().make();
    ASSERT_TRUE(written.WriteProjectFile(Path("p.kvprj")));
    // A successful save logs "Project file written!" as its success message.
    EXPECT_EQ(Logged(1), QStringList{"Project file written!"});

    ProjectSettings read = FullProject();  // every field differs from the empty case
    QString path = Path("p.kvprj");
    read.ReadProjectFile(path);
    ExpectSameProject(read, written);
    // A ".kvprj" path is not renamed on reading.
    EXPECT_EQ(path, Path("p.kvprj"));
}

INSTANTIATE_TEST_SUITE_P(Lists, ProjectRoundTrip,
                         ::testing::Values(RoundTripCase{"lists_empty", [] { return FileDefaults(); }},
                                           RoundTripCase{"lists_full", FullProject}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProjectFile, WrittenFileIsExactlyThis)
{
    ASSERT_TRUE(FullProject().WriteProjectFile(Path("p.kvprj")));
    // Keys appear in sorted order with four-space indents; empty lists (FlowV's IgnoreSections,
    // FlowAngle's ManualPath) are left out, while an empty point list inside a section is still
    // written as an empty array; 1.0/3.0 prints with 16 digits.
    const QString expected = QString::fromUtf8(R"({
    "CropFactor": 1.25,
    "EnGlobalIgnoreList": false,
    "EnRescale": true,
    "EnableCrop": false,
    "ExpAngle": -3.5,
    "ExpOffH": -4,
    "ExpOffV": 6,
    "ExpResH": 1280,
    "ExpResV": 720,
    "ExportFile": "/out/Export.webm",
    "FlowAngle": {
        "AvgPathImages": 9,
        "AvgPathOrder": 4,
        "EnableIgnoreSections": false,
        "EnableManualPath": true,
        "EndValue": 0.75,
        "IgnoreSections": [
            {
                "End": 1,
                "Offset": 0.5,
                "Start": 0
            },
            {
                "End": 3,
                "Offset": 4,
                "Start": 2
            }
        ],
        "IgnoreStartFramesMargin": 2,
        "Lock": true,
        "StartValue": -0.5,
        "UseEndValue": false,
        "UseModified": false,
        "UseStartValue": true
    },
    "FlowH": {
        "AvgPathImages": 30,
        "AvgPathOrder": 5,
        "EnableIgnoreSections": false,
        "EnableManualPath": false,
        "EndValue": -2.5,
        "IgnoreSections": [
            {
                "End": 2,
                "Offset": 0,
                "Start": 1
            }
        ],
        "IgnoreStartFramesMargin": 7,
        "Lock": true,
        "ManualPath": [
            {
                "Point": [
                    {
                        "FrameNr": 5,
                        "Value": 1.25
                    },
                    {
                        "FrameNr": 9,
                        "Value": -1e-07
                    }
                ]
            },
            {
                "Point": [
                ]
            }
        ],
        "StartValue": 0.3333333333333333,
        "UseEndValue": true,
        "UseModified": true,
        "UseStartValue": true
    },
    "FlowV": {
        "AvgPathImages": 1,
        "AvgPathOrder": 1,
        "EnableIgnoreSections": true,
        "EnableManualPath": false,
        "EndValue": 1000000000,
        "IgnoreStartFramesMargin": 0,
        "Lock": false,
        "ManualPath": [
            {
                "Point": [
                    {
                        "FrameNr": 100,
                        "Value": 0
                    }
                ]
            }
        ],
        "StartValue": 0,
        "UseEndValue": true,
        "UseModified": true,
        "UseStartValue": false
    },
    "IgnoreSections": [
        {
            "End": 20,
            "Offset": 1.5,
            "Start": 10
        },
        {
            "End": 0,
            "Offset": -2.25,
            "Start": -3
        }
    ],
    "MaxTrackingPoints": 321,
    "SourceFile": "/видео/clip 1.mp4",
    "StabilizationFile": "/p/Stabilize.dat",
    "StabilizeType": 2,
    "TrackingFile": "/p/Tracking.dat",
    "UseFlowRotSettings": false,
    "UseFlowVSettings": false
}
)");
    // An exact text comparison, including the final newline and the UTF-8 path.
    EXPECT_EQ(QString::fromUtf8(Get("p.kvprj")), expected);
}

// Keys at one indentation depth, in file order.
QStringList KeysAtDepth(const QByteArray& text, int depth)
{
    QStringList keys;
    // Exactly 4*depth spaces, then a quoted key and a colon; a deeper line has another space where
    // the quote should be, so it does not match. E.g. depth 2 matches 8 spaces.
    const QRegularExpression re(QStringLiteral("^ {%1}\"(\\w+)\":").arg(4 * depth));
    for (const QByteArray& line : text.split('\n')) {
        const auto m = re.match(QString::fromUtf8(line));
        if (m.hasMatch())
            keys << m.captured(1);
    }
    return keys;
}

TEST_F(ProjectFile, EmptyListsAreNotWritten)
{
    ProjectSettings p = FileDefaults();
    ASSERT_TRUE(p.WriteProjectFile(Path("p.kvprj")));
    const QByteArray text = Get("p.kvprj");
    // No "IgnoreSections" at the top level, because the defaults hold no sections.
    EXPECT_EQ(KeysAtDepth(text, 1),
              (QStringList{"CropFactor", "EnGlobalIgnoreList", "EnRescale", "EnableCrop", "ExpAngle", "ExpOffH",
                           "ExpOffV", "ExpResH", "ExpResV", "ExportFile", "FlowAngle", "FlowH", "FlowV",
                           "MaxTrackingPoints", "SourceFile", "StabilizationFile", "StabilizeType", "TrackingFile",
                           "UseFlowRotSettings", "UseFlowVSettings"}));
    // The channel keys without IgnoreSections and ManualPath, both empty in the defaults.
    const QStringList channel{"AvgPathImages",           "AvgPathOrder", "EnableIgnoreSections", "EnableManualPath",
                              "EndValue",                "IgnoreStartFramesMargin",
                              "Lock",                    "StartValue",   "UseEndValue",          "UseModified",
                              "UseStartValue"};
    // The same keys three times, once each for FlowAngle, FlowH and FlowV in sorted order.
    EXPECT_EQ(KeysAtDepth(text, 2), channel + channel + channel);
}

// --- Reading --------------------------------------------------------------------------

TEST_F(ProjectFile, StoredTypesRuleTheReading)
{
    const ProjectSettings p = ReadFrom(R"({
        "MaxTrackingPoints": "300",
        "StabilizeType": 300.5,
        "ExpResH": 1e12,
        "CropFactor": "1.5",
        "EnableCrop": 0,
        "FlowAngle": 7,
        "FlowH": {"AvgPathImages": "20", "Lock": "true", "IgnoreSections": 5},
        "IgnoreSections": [3, {"Start": 4}]
    })");
    // The string "300" is not a number, so the default 800 stays.
    EXPECT_EQ(p.AnalysisParameters.MaxTrackingPoints, 800);
    // A fractional number given for an int reads as 0, not as the default and not rounded.
    EXPECT_EQ(p.StabilizeType, 0);
    // 1e12 is beyond the int range, so it also reads as 0.
    EXPECT_EQ(p.ExportParameters.ExpResH, 0);
    // A string is not a double, so the default 1.1 stays.
    EXPECT_EQ(p.ExportParameters.CropFactor, 1.1);
    // The number 0 is not a bool, so the default true stays.
    EXPECT_TRUE(p.ExportParameters.EnableCrop);
    // A channel stored as a number is not an object, so the whole channel keeps the defaults.
    ExpectSameChannel(p.FlowAngle, FileDefaults().FlowAngle);
    EXPECT_EQ(p.FlowAngle.AvgPathImages, 5);
    // FlowH's default AvgPathImages is 12, unlike FlowAngle's 5, so a string value shows up as
    // that channel's own default.
    EXPECT_EQ(p.FlowH.AvgPathImages, 12);
    // The string "true" is not a bool, so Lock keeps its default of false.
    EXPECT_FALSE(p.FlowH.Lock);
    EXPECT_TRUE(p.FlowH.IgnoreSections.empty());
    // Non-object entries are kept as default sections, not dropped: 3 gives {0, 1, 0.0}, and
    // {"Start": 4} takes End 1 and Offset 0.0 from the defaults.
    EXPECT_EQ(p.IgnoreSections, (std::vector<IgnoreSection>{{0, 1, 0.0}, {4, 1, 0.0}}));
}

TEST_F(ProjectFile, HandEditedValuesAreReadAsStored)
{
    // Later code clamps what it cannot use; reading keeps what the file says.
    const ProjectSettings p = ReadFrom(R"({
        "FlowV": {"AvgPathOrder": 9, "AvgPathImages": 0,
                  "ManualPath": [{"Point": [{"FrameNr": -5, "Value": 2}]}]},
        "FlowAngle": {"AvgPathOrder": 0, "AvgPathImages": -3}
    })");
    // Out-of-range orders, zero or negative image counts and negative frame numbers all pass
    // through unchanged.
    EXPECT_EQ(p.FlowV.AvgPathOrder, 9);
    EXPECT_EQ(p.FlowV.AvgPathImages, 0);
    ASSERT_EQ(p.FlowV.ManualPath.size(), 1u);
    EXPECT_EQ(p.FlowV.ManualPath[0].Points, (std::list<PathPoint>{{-5, 2.0}}));
    EXPECT_EQ(p.FlowAngle.AvgPathOrder, 0);
    EXPECT_EQ(p.FlowAngle.AvgPathImages, -3);
}

struct SlashCase {
    const char* stored;
    const char* read;
};

class DoubleSlashes : public ProjectFile, public ::testing::WithParamInterface<SlashCase> {};

TEST_P(DoubleSlashes, CollapseOncePerPairInAllFourNames)
{
    // Each of the four path keys gets the same stored value and must read back the same collapsed
    // one.
    const QString stored = GetParam().stored, read = GetParam().read;
    const ProjectSettings p = ReadFrom(QJsonDocument(QJsonObject{{"SourceFile", stored},
                                                                 {"ExportFile", stored},
                                                                 {"TrackingFile", stored},
                                                                 {"StabilizationFile", stored}})
                                           .toJson());
    EXPECT_EQ(p.SourceFile, read);
    EXPECT_EQ(p.ExportFile, read);
    EXPECT_EQ(p.TrackingFile, read);
    EXPECT_EQ(p.StabilizationFile, read);
}

// Pairs collapse left to right without overlap: "///" has one pair and a leftover slash, giving
// "//"; "////" has two pairs, giving "//".
INSTANTIATE_TEST_SUITE_P(Paths, DoubleSlashes,
                         ::testing::Values(SlashCase{"/v//clip.mp4", "/v/clip.mp4"},
                                           SlashCase{"/v///clip.mp4", "/v//clip.mp4"},
                                           SlashCase{"////a", "//a"}, SlashCase{"/v/clip.mp4", "/v/clip.mp4"}));

TEST_F(ProjectFile, ManualPathSectionsFollowTheFile)
{
    ProjectSettings p;
    for (int i = 0; i < 5; ++i) {
        p.FlowH.ManualPath.push_back(Section({{i, double(i)}, {i + 10, 1.0}}));
        // SortKeys on the sections already present show which of them the read keeps.
        p.FlowH.ManualPath.back().SortKey = 100 + i;
    }
    p.FlowV.ManualPath = {Section({{1, 1.0}})};
    p.FlowV.ManualPath[0].SortKey = 7;
    Put("in.kvprj", R"({
        "FlowH": {"ManualPath": [{"Point": [{"FrameNr": 9, "Value": 3}, {"FrameNr": 2}]}, 5, {"Point": [8, {"Value": 4}]}]},
        "FlowV": {"ManualPath": [{}, {"Point": []}, {"Point": [{"FrameNr": 4, "Value": 0.5}]}]}
    })");
    QString path = Path("in.kvprj");
    // The file's lists replace the sections; only SortKey carries over, by index.
    p.ReadProjectFile(path);

    const auto& h = p.FlowH.ManualPath;
    ASSERT_EQ(h.size(), 3u);
    // A point without Value takes -1.0, and a point that is not an object becomes {0, -1.0};
    // FrameNr defaults to 0.
    EXPECT_EQ(h[0].Points, (std::list<PathPoint>{{9, 3.0}, {2, -1.0}}));  // the file's order
    // The non-object entry 5 still takes a place, as an empty section.
    EXPECT_TRUE(h[1].Points.empty());
    EXPECT_EQ(h[2].Points, (std::list<PathPoint>{{0, -1.0}, {0, 4.0}}));
    // Section i keeps the SortKey of the old section i; h[2] gets 102 from the old third of five
    // sections.
    EXPECT_EQ(h[0].SortKey, 100);
    EXPECT_EQ(h[2].SortKey, 102);

    const auto& v = p.FlowV.ManualPath;
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].SortKey, 7);
    // The old FlowV had one section, so the second and later sections get -1.
    EXPECT_EQ(v[1].SortKey, -1);
    // An object with no "Point" key gives an empty section.
    EXPECT_TRUE(v[0].Points.empty());
    EXPECT_EQ(v[2].Points, (std::list<PathPoint>{{4, 0.5}}));

    // A channel without the key drops its sections.
    EXPECT_TRUE(p.FlowAngle.ManualPath.empty());
}

// --- Legacy projects ----------------------------------------------------------------

TEST_F(ProjectFile, LegacyJsonProjectContinuesAsKvprj)
{
    const QByteArray legacy = R"({"SourceFile": "/v/a.mp4", "MaxTrackingPoints": 500, "Extra": [1]})";
    Put("a/a.json", legacy);
    ProjectSettings p;
    QString path = Path("a/a.json");
    p.ReadProjectFile(path);
    // The path given back names the new ".kvprj" beside the legacy file.
    EXPECT_EQ(path, Path("a/a.kvprj"));
    EXPECT_EQ(Get("a/a.json"), legacy);  // the old file stays
    // The new file holds the legacy object as it was, including the unknown "Extra" key, so the
    // conversion copies the object rather than writing it from the settings.
    EXPECT_EQ(QJsonDocument::fromJson(Get("a/a.kvprj")).object(), QJsonDocument::fromJson(legacy).object());
    EXPECT_EQ(p.AnalysisParameters.MaxTrackingPoints, 500);
    EXPECT_EQ(p.SourceFile, "/v/a.mp4");
}

TEST_F(ProjectFile, LegacyConversionChangesOnlyTheFileExtension)
{
    const QByteArray legacy = R"({"StabilizeType": 4})";
    Put("x.json.d/a.json", legacy);
    ProjectSettings p;
    QString path = Path("x.json.d/a.json");
    p.ReadProjectFile(path);
    EXPECT_EQ(path, Path("x.json.d/a.kvprj"));
    EXPECT_EQ(QJsonDocument::fromJson(Get("x.json.d/a.kvprj")).object(), QJsonDocument::fromJson(legacy).object());
    // Only the file's own extension changes; a ".json" inside a folder name is not touched.
    EXPECT_FALSE(QFile::exists(Path("x.kvprj.d")));
    EXPECT_EQ(p.StabilizeType, 4);
}

TEST(ConvertedProjectPath, ReplacesTheOwnExtensionOnly)
{
    // Only a lowercase ".json" at the very end is replaced: ".json.bak", ".JSON" and ".kvprj" are
    // returned as given, and a bare relative name works too.
    const std::pair<const char*, const char*> cases[] = {
        {"/p/a/a.json", "/p/a/a.kvprj"},
        {"/p/Gamma.json/Gamma.json", "/p/Gamma.json/Gamma.kvprj"},
        {"/p/a.json.bak", "/p/a.json.bak"},
        {"/p/a/a.kvprj", "/p/a/a.kvprj"},
        {"/p/a/a.JSON", "/p/a/a.JSON"},
        {"a.json", "a.kvprj"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertedProjectPath(c.first).toStdString(), c.second) << c.first;
}

// A legacy file that reads as nothing is not carried over: the ".kvprj" file
// beside it keeps its bytes and the path stays.
TEST_F(ProjectFile, UnreadableLegacyFileLeavesTheKvprjBesideIt)
{
    const QByteArray kept = R"({"MaxTrackingPoints": 321})";
    // A cut-short object, an empty file and an array at the top level.
    for (const QByteArray& legacy : {QByteArray(R"({"MaxTrackingPoints": 5)"), QByteArray(), QByteArray("[1, 2]")}) {
        SCOPED_TRACE(legacy.toStdString());
        // Rewritten on each pass so that any pass that overwrote it would show.
        Put("g/g.kvprj", kept);
        Put("g/g.json", legacy);
        ProjectSettings p;
        QString path = Path("g/g.json");
        p.ReadProjectFile(path);
        EXPECT_EQ(Get("g/g.kvprj"), kept);
        EXPECT_EQ(path, Path("g/g.json"));
    }
}

TEST_F(ProjectFile, LegacyConversionThatCannotBeWrittenIsReported)
{
    Put("y/a.json", R"({"StabilizeType": 4})");
    QDir().mkpath(Path("y/a.kvprj"));  // a folder where the file would go
    ProjectSettings p;
    QString path = Path("y/a.json");
    p.ReadProjectFile(path);
    // Even when the write is refused, the path moves to ".kvprj" and the legacy settings are still
    // read.
    EXPECT_EQ(path, Path("y/a.kvprj"));
    EXPECT_EQ(p.StabilizeType, 4);  // the project is still read
    // Refused by name and cause before anything is written.
    EXPECT_EQ(Logged(3), QStringList{"Refused: a.kvprj is a folder"});
}

// --- Saving never destroys the project on disk -----------------------------------------

struct SaveFailure : ProjectFile {
    QByteArray old;
    QString target;
    void SetUp() override
    {
        // The base SetUp clears the log; the project written below logs its success message, which
        // is cleared again at the end.
        ProjectFile::SetUp();
        ProjectSettings saved = FileDefaults();
        // A distinct source makes it possible to tell the old file apart when it is read back
        // after a killed save.
        saved.SourceFile = "/v/old.mp4";
        ASSERT_TRUE(saved.WriteProjectFile(Path("keep.kvprj")));
        old = Get("keep.kvprj");
        target = Path("keep.kvprj");
        // Cleared after the setup write, so its "written" message does not count in
        // ReportedAsFailure.
        TheLog.ClearEntries();
    }
    // The save failed visibly: one error naming the file (a long path cut at
    // its start) and the cause, no success message.
    static bool ReportedAsFailure(const QString& file, const QString& cause)
    {
        const QStringList errors = Logged(3);
        // Exactly one error that passes NamesFile, and no success message.
        return errors.size() == 1 && NamesFile(errors.first(), file, cause) && Logged(1).isEmpty();
    }
};

TEST_F(SaveFailure, IntoAMissingFolder)
{
    EXPECT_FALSE(FullProject().WriteProjectFile(Path("nowhere/p.kvprj")));
    // A missing folder is reported with the full path and the system's cause.
    EXPECT_TRUE(ReportedAsFailure(Path("nowhere/p.kvprj"), "No such file or directory"))
        << Logged(3).join('\n').toStdString();
}

// A project file the user may not write keeps its old content, refused by
// name and cause, in a folder that takes no new files too.
TEST_F(SaveFailure, IntoAReadOnlyFolderKeepsAReadOnlyFile)
{
    const QFile::Permissions readOnly =
        QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    // The folder keeps read and search for everyone but loses all write bits, so it takes no new
    // files.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), readOnly | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
    ASSERT_TRUE(QFile::setPermissions(target, readOnly));
    // Permissions do not hold for root, so the save runs as an ordinary user.
    const int code = RunInChild(
        [&] {
            if (FullProject().WriteProjectFile(target))
                return 1;
            // The refusal names only the file's name and gives "read-only" as the reason.
            return Logged(3) == QStringList{"Refused: keep.kvprj is read-only"} && Logged(1).isEmpty() ? 0 : 2;
        },
        true);
    // Owner write is put back before the expectations, so the folder is writable again whatever
    // the child returned.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Get("keep.kvprj"), old);
}

// A folder that takes no new files, holding a project file the user may
// write: the save is refused with one line naming the folder, and the old
// file keeps every byte, also where a save in place would have been cut by a
// full disk or emptied by a kill.  Root ignores a folder's mode, so the save
// runs in a child that has become "nobody"; a file size limit there stands
// for the full disk (SIGXFSZ ignored) or the kill (SIGXFSZ ends the child).
class ReadOnlyFolder : public SaveFailure, public ::testing::WithParamInterface<projecttest::WriteEnd> {};

TEST_P(ReadOnlyFolder, RefusesTheSaveAndKeepsAWritableFile)
{
    const projecttest::WriteEnd end = GetParam();
    const QFile::Permissions everyone = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    // Here the folder refuses new files while the file itself stays writable for everyone.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), everyone | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
    ASSERT_TRUE(QFile::setPermissions(target, everyone | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther));
    const QString folder = dir.path();
    const int code = RunInChild(
        [&] {
            // MeetWriteEnd sets up the size limit and SIGXFSZ handling for this case; 3 means it
            // could not.
            if (!projecttest::MeetWriteEnd(end))
                return 3;
            if (FullProject().WriteProjectFile(target))
                return 1;
            const QStringList errors = Logged(3);
            if (errors.size() != 1 || !Logged(1).isEmpty())
                return 2;
            const QString& line = errors.first();
            // Only the last 12 characters of the folder are checked, since a long folder name is
            // cut at its start.
            const bool named = line.startsWith("Project folder takes no new files: ") &&
                               line.endsWith(folder.right(12) + " (Permission denied)");
            // A line that is wrong or over 79 bytes gives 4.
            return named && line.toUtf8().size() <= 79 ? 0 : 4;
        },
        true);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Get("keep.kvprj"), old);
    // No temporary or partly written file is left beside the old one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.kvprj"});
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadOnlyFolder, ::testing::ValuesIn(projecttest::kWriteEnds),
                         [](const auto& info) { return std::string(info.param.name); });

// A long path is cut at its start; the text and the cause stay whole.
TEST_F(SaveFailure, LineForALongPathFits79Bytes)
{
    // One hundred 'd's make the path too long for the line, forcing the cut.
    const QString path = Path(QString(100, 'd') + "/nowhere/p.kvprj");
    EXPECT_FALSE(FullProject().WriteProjectFile(path));
    EXPECT_TRUE(ReportedAsFailure(path, "No such file or directory")) << Logged(3).join('\n').toStdString();
    const QStringList errors = Logged(3);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith("Project file could not be written: ...")) << errors.first().toStdString();
}

// The file system refuses the new content part-way (as a full disk does).
TEST_F(SaveFailure, DiskFullKeepsTheOldFile)
{
    const int code = RunInChild([&] {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // process.
        std::signal(SIGXFSZ, SIG_IGN);
        // A soft limit of 200 bytes, far below the size of the written project, so the save fails
        // part-way.
        const rlimit limit{200, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 3;
        if (FullProject().WriteProjectFile(target))
            return 1;
        // The failure carries the system's cause for a write past the size limit.
        return ReportedAsFailure(target, "File too large") ? 0 : 2;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Get("keep.kvprj"), old);
}

// The program dies in the middle of writing, before the new file is complete.
TEST_F(SaveFailure, CrashWhileWritingKeepsTheOldFile)
{
    const int code = RunInChild([&] {
        // SIGXFSZ keeps its default action here, so crossing the limit ends the child part-way
        // through the save.
        const rlimit limit{200, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 3;
        FullProject().WriteProjectFile(target);  // killed by SIGXFSZ in here
        // Reached only if the save never reached the limit.
        return 4;
    });
    // RunInChild gives a child ended by a signal as the negative signal number.
    EXPECT_EQ(code, -SIGXFSZ);
    EXPECT_EQ(Get("keep.kvprj"), old);
    ProjectSettings p;
    QString path = target;
    p.ReadProjectFile(path);
    // The old file still parses as the old project, not only as the same bytes.
    EXPECT_EQ(p.SourceFile, "/v/old.mp4");
}

}  // namespace
