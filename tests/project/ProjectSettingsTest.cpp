/*
 * Checks the starting values of a new ProjectSettings and how UpdatePathBuffers copies its file
 * names into fixed byte buffers in the file system's encoding. A name that fits is stored whole
 * and ends at a zero. A name that does not fit leaves its buffer empty and adds one level-3 log
 * line naming the room. A tracking or stabilizing data file and the ".cfg" name built from it must
 * both fit, so the data file gets 4 bytes less room than the source or export file. Table-driven
 * cases use gtest parameters, and PrintTo gives each case its label.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <cstring>
#include <string>

#include "log/Log.h"
#include "project/ProjectSettings.h"
#include "tests/project/ProjectTestSupport.h"

namespace {

// The four flow channels share these defaults. Only enableLists and avgPathImages vary: lists are
// on only for FlowH, and the path average is 12 for FlowH and FlowV and 5 for the two angle
// channels.
void ExpectChannel(const FlowSettings& f, bool enableLists, int avgPathImages)
{
    EXPECT_FALSE(f.Lock);
    EXPECT_FALSE(f.UseModified);
    EXPECT_FALSE(f.UseStartValue);
    EXPECT_FALSE(f.UseEndValue);
    EXPECT_EQ(f.EnableIgnoreSections, enableLists);
    EXPECT_EQ(f.EnableManualPath, enableLists);
    EXPECT_EQ(f.AvgPathImages, avgPathImages);
    EXPECT_EQ(f.AvgPathOrder, 3);
    EXPECT_EQ(f.IgnoreStartFramesMargin, 5);
    EXPECT_EQ(f.StartValue, 0.0);
    EXPECT_EQ(f.EndValue, 0.0);
    EXPECT_TRUE(f.IgnoreSections.empty());
    EXPECT_TRUE(f.ManualPath.empty());
}

TEST(ProjectRecord, CreatedRecordHasItsStartingValues)
{
    const ProjectSettings p;
    EXPECT_TRUE(p.SourceFile.isEmpty());
    EXPECT_TRUE(p.ExportFile.isEmpty());
    EXPECT_TRUE(p.TrackingFile.isEmpty());
    EXPECT_TRUE(p.StabilizationFile.isEmpty());
    EXPECT_EQ(p.StabilizeType, 1);
    EXPECT_EQ(p.AnalysisParameters.MaxTrackingPoints, 200);
    EXPECT_EQ(p.AnalysisParameters.Reserved1, 0);
    EXPECT_EQ(p.AnalysisParameters.Reserved2, -1);
    {
        // SCOPED_TRACE labels any failure inside ExpectChannel with the channel it came from,
        // since the same checks run four times.
        SCOPED_TRACE("FlowH");
        ExpectChannel(p.FlowH, true, 12);
    }
    {
        SCOPED_TRACE("FlowV");
        ExpectChannel(p.FlowV, false, 12);
    }
    {
        SCOPED_TRACE("FlowAngle");
        ExpectChannel(p.FlowAngle, false, 5);
    }
    {
        SCOPED_TRACE("FlowAngleRad");
        ExpectChannel(p.FlowAngleRad, false, 5);
    }
    EXPECT_TRUE(p.UseFlowVSettings);
    EXPECT_TRUE(p.UseFlowRotSettings);
    EXPECT_TRUE(p.EnGlobalIgnoreList);
    EXPECT_TRUE(p.IgnoreSections.empty());
    const ExportParameters& e = p.ExportParameters;
    EXPECT_FALSE(e.EnableCrop);
    EXPECT_FALSE(e.EnRescale);
    EXPECT_EQ(e.CropFactor, 1.0);
    EXPECT_EQ(e.ExpAngle, 0.0);
    EXPECT_EQ(e.ExpResH, 1920);
    EXPECT_EQ(e.ExpResV, 1080);
    EXPECT_EQ(e.ExpOffH, 0);
    EXPECT_EQ(e.ExpOffV, 0);
    const PathBuffers zero{};
    // The raw bytes are compared, so every byte of each buffer must start at zero, not just the
    // first one.
    EXPECT_EQ(std::memcmp(&p.PathBuffers, &zero, sizeof zero), 0);
}

TEST(ProjectRecord, SmallRecordsStartAsAnEmptyFileReadsThem)
{
    const IgnoreSection s;
    EXPECT_EQ(s.Start, 0);
    EXPECT_EQ(s.End, 1);
    EXPECT_EQ(s.Offset, 0.0);
    const PathPoint pt;
    EXPECT_EQ(pt.FrameNr, 0);
    EXPECT_EQ(pt.Value, -1.0);
    const PathSection sec;
    EXPECT_TRUE(sec.Points.empty());
    EXPECT_EQ(sec.SortKey, -1);
}

// --- Path buffers -------------------------------------------------------------

struct PathBuffersTest : ::testing::Test {
    ProjectSettings p;
    void SetUp() override { TheLog.ClearEntries(); }
    // Counts only level-3 entries. SetUp clears the log first, so the count holds just what this
    // test's UpdatePathBuffers call added.
    int Errors() const
    {
        int n = 0;
        for (const LogEntry* e : TheLog.Entries())
            n += e->level == 3;
        return n;
    }
    // The last line says the path is too long for the given room and shows
    // as much of its end as fits in 79 bytes.
    void ExpectTooLong(const QString& path, int room) const
    {
        const QString line = TheLog.Entries().last()->text;
        EXPECT_LE(line.toUtf8().size(), 79) << line.toStdString();
        const QString front = QStringLiteral("Path too long for the worker (more than %1 bytes): ...").arg(room);
        ASSERT_TRUE(line.startsWith(front)) << line.toStdString();
        const QString tail = line.mid(front.size());
        // Worked case for room 511: the front text is 55 bytes, so the tail must be 21 to 24
        // bytes. The 3 bytes of slack let a cut fall before a multi-byte character instead of
        // splitting it.
        EXPECT_GE(tail.toUtf8().size(), 79 - front.toUtf8().size() - 3) << "no more of the path cut than needed";
        EXPECT_TRUE(path.endsWith(tail)) << line.toStdString();
    }
};

struct BufferCase {
    const char* what;
    QString name;          // the source file name
    std::string expected;  // bytes stored before the terminating zero
    int errors;            // level-3 log entries
};

void PrintTo(const BufferCase& c, std::ostream* os) { *os << c.what; }

class PathBufferCases : public PathBuffersTest, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(PathBufferCases, StoresTheFileSystemEncodingOrNothing)
{
    const BufferCase& c = GetParam();
    // Filling the buffer with 'x' first shows whether a zero was written. strnlen stops at
    // PathBuffers::Size, so reading never runs past the buffer even when no zero was written.
    std::memset(p.PathBuffers.SourcePath, 'x', sizeof p.PathBuffers.SourcePath);
    p.SourceFile = c.name;
    p.UpdatePathBuffers();
    const char* stored = p.PathBuffers.SourcePath;
    EXPECT_EQ(std::string(stored, strnlen(stored, PathBuffers::Size)), c.expected);
    EXPECT_EQ(Errors(), c.errors);
    if (c.errors) {
        ExpectTooLong(c.name, 511);
    } else {
        // What the worker opens is exactly the file the user named.
        EXPECT_EQ(QFile::decodeName(stored), c.name);
    }
    // Guard must still read zero after the store.
    EXPECT_EQ(p.PathBuffers.Guard, 0);
}

// Exactly 511 one-byte letters fill the source buffer's room before its terminating zero. One more
// letter, as in the next case, is refused.
const QString kLong511 = QString(511, QLatin1Char('a'));

INSTANTIATE_TEST_SUITE_P(
    Names, PathBufferCases,
    ::testing::Values(
        BufferCase{"empty", QString(), "", 0},
        BufferCase{"plain", "/v/clip.mp4", "/v/clip.mp4", 0},
        BufferCase{"latin1", QString::fromUtf8("/v/Überflug é.mp4"), "/v/Überflug é.mp4", 0},
        BufferCase{"cyrillic", QString::fromUtf8("/видео/клип.mp4"), "/видео/клип.mp4", 0},
        BufferCase{"chinese", QString::fromUtf8("/视频/片段 1.mp4"), "/视频/片段 1.mp4", 0},
        BufferCase{"fits_511_bytes", kLong511, std::string(511, 'a'), 0},
        BufferCase{"too_long_512_bytes", QString(512, QLatin1Char('a')), "", 1},
        BufferCase{"too_long_600_chars", QString(600, QLatin1Char('b')), "", 1},
        // 256 two-byte letters: short in characters, 512 bytes encoded.
        BufferCase{"too_long_in_bytes_only", QString(256, QChar(0x0436)), "", 1}));

TEST_F(PathBuffersTest, AllSixBuffersIncludingTheMatchingFiles)
{
    p.SourceFile = "s.mp4";
    p.ExportFile = "e.webm";
    p.TrackingFile = "Tracking.dat";
    p.StabilizationFile = "Stabilize.dat";
    p.UpdatePathBuffers();
    EXPECT_STREQ(p.PathBuffers.SourcePath, "s.mp4");
    EXPECT_STREQ(p.PathBuffers.ExportPath, "e.webm");
    EXPECT_STREQ(p.PathBuffers.TrackingPath, "Tracking.dat");
    EXPECT_STREQ(p.PathBuffers.TrackingCfgPath, "Tracking.dat.cfg");
    EXPECT_STREQ(p.PathBuffers.StabilizationPath, "Stabilize.dat");
    EXPECT_STREQ(p.PathBuffers.StabilizationCfgPath, "Stabilize.dat.cfg");
    EXPECT_EQ(Errors(), 0);
}

// A data file and its ".cfg" partner are used together: both fit, or both
// stay empty with one message that names the data file and its own room.
struct PairCase {
    const char* what;
    bool tracking;
    int length;  // of the data file name, in one-byte letters
    bool fits;
};

void PrintTo(const PairCase& c, std::ostream* os) { *os << c.what; }

class DataNamePairs : public PathBuffersTest, public ::testing::WithParamInterface<PairCase> {};

TEST_P(DataNamePairs, FitTogetherOrNotAtAll)
{
    const PairCase& c = GetParam();
    // The name is built from one-byte letters, so length counts bytes. For example, 507 plus
    // ".cfg" is 511 and fits, while 508 would make a 512-byte ".cfg" name, so both buffers stay
    // empty.
    const QString name(c.length, QLatin1Char('t'));
    (c.tracking ? p.TrackingFile : p.StabilizationFile) = name;
    p.UpdatePathBuffers();
    const char* data = c.tracking ? p.PathBuffers.TrackingPath : p.PathBuffers.StabilizationPath;
    const char* cfg = c.tracking ? p.PathBuffers.TrackingCfgPath : p.PathBuffers.StabilizationCfgPath;
    if (c.fits) {
        EXPECT_EQ(QString::fromLatin1(data), name);
        EXPECT_EQ(QString::fromLatin1(cfg), name + ".cfg");
        EXPECT_EQ(Errors(), 0);
    } else {
        EXPECT_EQ(data[0], '\0');
        EXPECT_EQ(cfg[0], '\0');
        EXPECT_EQ(Errors(), 1);
        // The message gives 507, the data file's own room, not the 511 of the ".cfg" name.
        ExpectTooLong(name, 507);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, DataNamePairs,
                         ::testing::Values(PairCase{"tracking_507", true, 507, true},
                                           PairCase{"tracking_508", true, 508, false},
                                           PairCase{"tracking_511", true, 511, false},
                                           PairCase{"tracking_600", true, 600, false},
                                           PairCase{"stabilizing_507", false, 507, true},
                                           PairCase{"stabilizing_509", false, 509, false}),
                         [](const auto& info) { return std::string(info.param.what); });

// The buffer is not cleared between calls. The second, shorter name must end at its own zero so
// the tail of "/a/long/name.mp4" does not show behind "/b.mp4".
TEST_F(PathBuffersTest, ShorterNameEndsAtItsOwnZero)
{
    p.SourceFile = "/a/long/name.mp4";
    p.UpdatePathBuffers();
    p.SourceFile = "/b.mp4";
    p.UpdatePathBuffers();
    EXPECT_STREQ(p.PathBuffers.SourcePath, "/b.mp4");
}

}  // namespace
