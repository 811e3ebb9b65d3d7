#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <algorithm>
#include <tuple>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "stabilizer/PosRotStabilizer.h"
#include "stabilizer/Xxh64.h"
#include "tests/support/TestFiles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMedia.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/FileCalls.h"
#include "tests/support/Processes.h"
#include "tests/support/BoundedRun.h"
#include "tests/support/FileKinds.h"
#include "files/NewFile.h"

namespace {

using testfiles::Listing;
using testfiles::RandomBytes;

// Gives the tests the analysis's own writers of the tracking pair and of both pairs.
struct Stabilizer : PosRotStabilizer {
    using Stabilize::WriteAnalysisFiles;
    using Stabilize::WriteTrackingFiles;
};

std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

template <typename T>
std::string Raw(const T& value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

std::string Int(int32_t v) { return Raw(v); }

// The record that ties a matching file to the data file written with it.
std::string TieRecord(const std::string& data)
{
    Xxh64 hash;
    hash.Add(data.data(), data.size());
    return "DATA" + Raw(static_cast<int64_t>(data.size())) + Raw(hash.Value());
}

std::string Points(const std::vector<cv::Point2f>& points)
{
    std::string s = Int(static_cast<int32_t>(points.size()));
    for (const cv::Point2f& p : points)
        s += Raw(p.x) + Raw(p.y);
    return s;
}

std::vector<cv::Point2f> SomePoints(int n, float seed)
{
    std::vector<cv::Point2f> points;
    for (int i = 0; i < n; ++i)
        points.emplace_back(seed + 1.25f * i, seed * 2 - 0.5f * i);
    return points;
}

void SetPaths(Stabilize& s, const std::string& dir, const std::string& source)
{
    std::strcpy(s.Paths.SourcePath, source.c_str());
    std::strcpy(s.Paths.ExportPath, (dir + "/Export.webm").c_str());
    std::strcpy(s.Paths.TrackingPath, (dir + "/Tracking.dat").c_str());
    std::strcpy(s.Paths.TrackingCfgPath, (dir + "/Tracking.dat.cfg").c_str());
    std::strcpy(s.Paths.StabilizationPath, (dir + "/Stabilize.dat").c_str());
    std::strcpy(s.Paths.StabilizationCfgPath, (dir + "/Stabilize.dat.cfg").c_str());
}

// Stabilizing matching files of kind 1 whose shifts are those of the frame centre.
constexpr int32_t kCentreShiftsTag = 1 + 256;

using processes::PeakKilobytes;

struct DataFiles : ::testing::Test {
    LogCapture log;
    std::string dir = testmedia::ScratchDir("datafiles");
    std::string source = "/videos/holiday clips/Straße 1.mp4";
    Stabilizer s;

    void SetUp() override
    {
        SetPaths(s, dir, source);
        s.Width = 1920;
        s.Height = 1080;
        s.Fps = 29;
    }
    std::string Tracking() const { return s.Paths.TrackingPath; }
    std::string TrackingCfg() const { return s.Paths.TrackingCfgPath; }
    std::string Stabilizing() const { return s.Paths.StabilizationPath; }
    std::string StabilizingCfg() const { return s.Paths.StabilizationCfgPath; }

    std::string MatchingBytes(const std::string& path, const std::string& payload) const
    {
        std::string block = path.substr(0, 255);
        block.resize(256, '\0');
        return block + Int(1920) + Int(1080) + Int(29) + payload;
    }
    // Current matching files for both data files.
    void WriteCurrentMatchingFiles()
    {
        Put(TrackingCfg(), MatchingBytes(source, Raw(AnalysisParameters{})));
        Put(StabilizingCfg(), MatchingBytes(source, Int(kCentreShiftsTag)));
    }
    // Both pairs of a small analysis, as the analysis writes them.
    void WriteSmallAnalysis()
    {
        s.TrackedPoints = {{}, SomePoints(4, 1), SomePoints(5, 2)};
        s.ResizeMotion(2);
        s.Dx = {1, 3};
        s.Dy = {2, 4};
        s.Angle = {0.01, 0.02};
        s.MotionCount = 2;
        ASSERT_EQ(s.WriteTrackingFiles(), 0);
        ASSERT_EQ(s.WriteStabilizationFile(), 0);
    }
    // A motion record of n entries stored through the stabilizing file's reader.
    void LoadMotion(const std::vector<double>& values)
    {
        std::string file = Int(static_cast<int32_t>(values.size() / 3));
        for (double v : values)
            file += Raw(v);
        Put(Stabilizing(), file);
        ASSERT_EQ(s.ReadStabilizationFile(), 0);
    }
};

TEST_F(DataFiles, TrackingFileAndItsMatchingFileHaveTheStoredLayout)
{
    s.TrackedPoints = {{}, SomePoints(3, 10.5f), SomePoints(1, -4.0f)};
    s.Analysis = AnalysisParameters{800, 0, -1};
    ASSERT_EQ(s.WriteTrackingFiles(), 0);
    EXPECT_EQ(Bytes(Tracking()), Int(3) + Points({}) + Points(SomePoints(3, 10.5f)) + Points(SomePoints(1, -4.0f)));
    const std::string cfg = Bytes(TrackingCfg());
    EXPECT_EQ(cfg.size(), 300u);
    EXPECT_EQ(cfg, MatchingBytes(source, Int(800) + Int(0) + Int(-1)) + TieRecord(Bytes(Tracking())));
    EXPECT_EQ(log.Texts(), QStringList{"Tracking file written!"});
}

TEST_F(DataFiles, StabilizingFileHoldsTheEntriesWrittenSinceTheLastResize)
{
    WriteCurrentMatchingFiles();
    LoadMotion({1.5, -2.25, 0.01, 3.0, 4.0, -0.02, 5.5, 6.5, 0.03});
    s.ResizeMotion(5);  // longer vectors, write index back to 0
    cv::Mat still(64, 64, CV_8UC1, cv::Scalar(0));
    std::vector<cv::Point2f> none, scratch;
    s.EstimateFrameMotion(still, still, none, scratch);
    s.EstimateFrameMotion(still, still, none, scratch);
    log.Clear();
    ASSERT_EQ(s.WriteStabilizationFile(), 0);
    const std::string zero = Raw(0.0) + Raw(0.0) + Raw(0.0);
    EXPECT_EQ(Bytes(Stabilizing()), Int(2) + zero + zero);
    const std::string cfg = Bytes(StabilizingCfg());
    EXPECT_EQ(cfg.size(), 292u);
    EXPECT_EQ(cfg, MatchingBytes(source, Int(kCentreShiftsTag)) + TieRecord(Bytes(Stabilizing())));
    EXPECT_EQ(log.Texts(), QStringList{"Stabilizing file written!"});
}

TEST_F(DataFiles, StabilizingFileReadsBackWithDegreesComputedAgain)
{
    WriteCurrentMatchingFiles();
    s.PathGenerated = true;
    LoadMotion({1.5, -2.25, 0.01, 3.0, 4.0, -0.02, 5.5, 6.5, 0.125});
    EXPECT_EQ(s.Dx, (std::vector<double>{1.5, 3.0, 5.5}));
    EXPECT_EQ(s.Dy, (std::vector<double>{-2.25, 4.0, 6.5}));
    EXPECT_EQ(s.Angle, (std::vector<double>{0.01, -0.02, 0.125}));
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(s.AngleDeg[i], s.Angle[i] * 180.0 / 3.141592653589793);
    EXPECT_EQ(s.MotionCount, 3u);
    EXPECT_TRUE(s.MotionPresent);
    EXPECT_FALSE(s.PathGenerated);
    EXPECT_EQ(log.Texts(), QStringList{"Stabilizing file read successfully!"});

    // Written again, the same bytes come out.
    const std::string before = Bytes(Stabilizing());
    ASSERT_EQ(s.WriteStabilizationFile(), 0);
    EXPECT_EQ(Bytes(Stabilizing()), before);
}

TEST_F(DataFiles, TrackingFileReadsBackFramesOfThreeTo19999Points)
{
    WriteCurrentMatchingFiles();
    const std::vector<int> counts = {0, 1, 2, 3, 19999, 20000, 4};
    std::string file = Int(static_cast<int32_t>(counts.size()));
    for (size_t i = 0; i < counts.size(); ++i)
        file += Points(SomePoints(counts[i], float(i)));
    Put(Tracking(), file);
    ASSERT_EQ(s.ReadTrackingFile(AnalysisParameters{}), 0);
    ASSERT_EQ(s.TrackedPoints.size(), counts.size());
    for (size_t i = 0; i < counts.size(); ++i) {
        const bool stored = counts[i] >= 3 && counts[i] <= 19999;
        EXPECT_EQ(s.TrackedPoints[i], stored ? SomePoints(counts[i], float(i)) : std::vector<cv::Point2f>{})
            << "frame " << i << " with " << counts[i] << " points";
    }
    EXPECT_TRUE(s.TrackingLoaded);
    EXPECT_EQ(log.Texts(), QStringList{"Tracking file read successfully!"});

    // Loaded once, a second read only checks the matching file.
    Put(Tracking(), Int(1));
    s.TrackedPoints[3].clear();
    EXPECT_EQ(s.ReadTrackingFile(AnalysisParameters{}), 0);
    EXPECT_TRUE(s.TrackedPoints[3].empty());
}

TEST_F(DataFiles, FrameCountsAtTheBoundsOfTheTrackingFile)
{
    WriteCurrentMatchingFiles();
    Put(Tracking(), Int(2) + Points({}) + Points(SomePoints(3, 1)));
    EXPECT_EQ(s.ReadTrackingFile(AnalysisParameters{}), 0);

    Stabilizer fresh;
    SetPaths(fresh, dir, source);
    for (int32_t n : {1, 0, -5, 40000000}) {
        log.Clear();
        Put(Tracking(), Int(n) + std::string(64, '\0'));
        EXPECT_EQ(fresh.ReadTrackingFile(AnalysisParameters{}), -1) << n;
        EXPECT_EQ(log.Texts(), QStringList{"Tracking file damaged (bad frame count): Tracking.dat"}) << n;
        EXPECT_FALSE(fresh.TrackingLoaded);
    }
}

TEST_F(DataFiles, StabilizingFileOfFewerThanTwoEntriesIsRefused)
{
    WriteCurrentMatchingFiles();
    LoadMotion({1, 2, 0.01, 3, 4, 0.02});
    s.MotionPresent = false;
    for (int32_t n : {0, 1}) {
        Put(Stabilizing(), Int(n) + std::string(24 * 2, '\0'));
        EXPECT_EQ(s.ReadStabilizationFile(), -1) << n;
        EXPECT_FALSE(s.MotionPresent);
        EXPECT_EQ(s.Dx, (std::vector<double>{1, 3}));
    }
}

TEST_F(DataFiles, SourcePathsAreComparedInTheirFirst255Bytes)
{
    const std::string longSource = "/" + std::string(299, 'v');
    std::strcpy(s.Paths.SourcePath, longSource.c_str());
    ASSERT_EQ(s.WriteTrackingFiles(), 0);
    EXPECT_EQ(Bytes(TrackingCfg()), MatchingBytes(longSource, Raw(AnalysisParameters{})) + TieRecord(Bytes(Tracking())));

    std::string other = longSource;
    other[280] = 'w';
    std::strcpy(s.Paths.SourcePath, other.c_str());
    EXPECT_EQ(s.CheckMatchingFile(TrackingCfg().c_str(), &s.Analysis, sizeof s.Analysis), 0);
    other[254] = 'w';
    std::strcpy(s.Paths.SourcePath, other.c_str());
    EXPECT_EQ(s.CheckMatchingFile(TrackingCfg().c_str(), &s.Analysis, sizeof s.Analysis), 2);
}

// What makes a data file out of date, and the messages in the order the user sees them.
struct StaleCase {
    const char* name;
    bool tracking;        // which data file is read
    bool removeCfg;       // the matching file is missing
    bool otherSource;     // the project names another source
    int32_t maxPoints;    // the project's MaxTrackingPoints (the files were made with 200)
    int32_t storedKind;   // payload of the stabilizing matching file
    int result;
    QStringList messages;
    bool formatTaken;     // width, height and fps came from the matching file
};

void PrintTo(const StaleCase& c, std::ostream* os) { *os << c.name; }

struct OutOfDate : DataFiles, ::testing::WithParamInterface<StaleCase> {};

TEST_P(OutOfDate, ReadersReportWhyTheDataCannotBeUsed)
{
    const StaleCase c = GetParam();
    Put(TrackingCfg(), MatchingBytes(source, Raw(AnalysisParameters{})));
    Put(StabilizingCfg(), MatchingBytes(source, Int(c.storedKind)));
    Put(Tracking(), Int(2) + Points({}) + Points(SomePoints(4, 2)));
    Put(Stabilizing(), Int(2) + std::string(48, '\0'));
    if (c.removeCfg)
        std::remove((c.tracking ? TrackingCfg() : StabilizingCfg()).c_str());
    if (c.otherSource)
        std::strcpy(s.Paths.SourcePath, "/videos/other.mp4");
    s.Width = s.Height = s.Fps = 7;
    log.Clear();
    const AnalysisParameters params{c.maxPoints, 0, -1};
    const int result = c.tracking ? s.ReadTrackingFile(params) : s.ReadStabilizationFile();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(log.Texts(), c.messages);
    EXPECT_EQ(s.Width, c.formatTaken ? 1920 : 7);
    EXPECT_EQ(s.Fps, c.formatTaken ? 29 : 7);
    EXPECT_EQ(c.tracking ? s.TrackingLoaded : s.MotionPresent, result == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, OutOfDate,
    ::testing::Values(
        StaleCase{"TrackingCurrent", true, false, false, 200, 1, 0, {"Tracking file read successfully!"}, true},
        StaleCase{"TrackingOtherSource", true, false, true, 200, 1, 2, {"Out of date!", "Tracking file out of date!"},
                  false},
        StaleCase{"TrackingOtherMaxPoints", true, false, false, 800, 1, 2,
                  {"Data file out of date!", "Tracking file out of date!"}, true},
        StaleCase{"TrackingNoCfg", true, true, false, 200, 1, 1,
                  {"Could not open matching file (.cfg)!", "Tracking file loading failed!"}, false},
        StaleCase{"StabilizingCurrent", false, false, false, 200, kCentreShiftsTag, 0,
                  {"Stabilizing file read successfully!"}, true},
        StaleCase{"StabilizingOtherSource", false, false, true, 200, kCentreShiftsTag, 2,
                  {"Out of date!", "Stabilizing file out of date!"}, false},
        StaleCase{"StabilizingOtherKind", false, false, false, 200, 2 + 256, 2,
                  {"Data file out of date!", "Stabilizing file out of date!"}, true},
        // Written before the shifts were those of the frame centre: kind 1 alone.
        StaleCase{"StabilizingCornerShifts", false, false, false, 200, 1, 2,
                  {"Data file out of date!", "Stabilizing file out of date!"}, true},
        StaleCase{"StabilizingNoCfg", false, true, false, 200, kCentreShiftsTag, 1,
                  {"Could not open matching file (.cfg)!", "Stabilizing file loading failed!"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The source's identity recorded after the payload, and how a matching file
// with or without it recognises its source: by identity where the file and
// the job's measure of the source both have one (a moved copy matches,
// another clip under the same name does not), else by path as before.
struct IdentityCase {
    const char* name;
    bool recorded;        // the data were made from a clip of known identity
    bool otherPath;       // the project names the source under another path
    int sourceIdentity;   // the job's measure of the source: 0 none, 1 the same clip, 2 another clip
    int32_t sourceWidth;  // 0: not measured
    int result;
    QStringList messages;
};

void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }

struct MatchingIdentity : DataFiles, ::testing::WithParamInterface<IdentityCase> {};

TEST_P(MatchingIdentity, RoundTrip)
{
    const IdentityCase& c = GetParam();
    const ClipIdentity clip{123456789, 0x0123456789abcdefull}, other{123456789, 0x0123456789abcdeeull};
    s.TrackedPoints = {{}, SomePoints(3, 1), SomePoints(4, 2)};
    if (c.recorded)
        s.DataIdentity = clip;
    ASSERT_EQ(s.WriteTrackingFiles(), 0);
    const std::string tail = (c.recorded ? std::string("CLID") + Raw(clip.bytes) + Raw(clip.hash) : "") +
                             TieRecord(Bytes(Tracking()));
    EXPECT_EQ(Bytes(TrackingCfg()), MatchingBytes(source, Raw(AnalysisParameters{})) + tail);

    Stabilizer back;  // a later run
    SetPaths(back, dir, c.otherPath ? "/elsewhere/Straße 1.mp4" : source);
    if (c.sourceIdentity)
        back.Source.identity = c.sourceIdentity == 1 ? clip : other;
    if (c.sourceWidth)
        back.Source = SourceFacts{c.sourceWidth, 1080, 29, back.Source.identity};
    log.Clear();
    EXPECT_EQ(back.ReadTrackingFile(AnalysisParameters{}), c.result);
    EXPECT_EQ(log.Texts(), c.messages);
    EXPECT_EQ(back.TrackingLoaded, c.result == 0);
    if (c.result == 0) {
        EXPECT_TRUE(back.DataIdentity == (c.recorded ? clip : ClipIdentity()));
    }
}

const QStringList kRead{"Tracking file read successfully!"};
const QStringList kOtherClip{"Out of date!", "Analysis made from another clip: analyse again",
                             "Tracking file out of date!"};
const QStringList kOutOfDate{"Out of date!", "Tracking file out of date!"};

INSTANTIATE_TEST_SUITE_P(
    Rules, MatchingIdentity,
    ::testing::Values(IdentityCase{"same_clip", true, false, 1, 1920, 0, kRead},
                      IdentityCase{"moved_copy", true, true, 1, 1920, 0, kRead},
                      IdentityCase{"other_clip_same_name", true, false, 2, 1920, 2, kOtherClip},
                      IdentityCase{"other_clip_elsewhere", true, true, 2, 1920, 2, kOtherClip},
                      IdentityCase{"source_not_measured", true, false, 0, 0, 0, kRead},
                      IdentityCase{"source_not_measured_elsewhere", true, true, 0, 0, 2, kOutOfDate},
                      IdentityCase{"recorded_other_size", true, false, 1, 1280, 2, kOutOfDate},
                      // Written before identities were recorded: as before.
                      IdentityCase{"old_file", false, false, 1, 1920, 0, kRead},
                      IdentityCase{"old_file_elsewhere", false, true, 1, 1920, 2, kOutOfDate},
                      IdentityCase{"old_file_other_size", false, false, 2, 1280, 2, kOutOfDate}),
    [](const auto& info) { return std::string(info.param.name); });

// What follows the payload of a matching file decides how its source is
// recognised: nothing (a file written before identities were recorded) by
// its path; a whole identity by that identity where nothing or a whole tie
// follows it; anything else, which no writer makes, recognises no source.
struct TailCase {
    const char* name;
    std::string tail;  // the bytes after the payload
    // Whether the data fit a source of the same name, size and rate that is
    // the clip, another clip, or not measured (no identity known).
    bool sameClip, otherClip, notMeasured;
};

void PrintTo(const TailCase& c, std::ostream* os) { *os << c.name; }

const ClipIdentity kClip{123456789, 0x0123456789abcdefull};

std::string IdentityRecord(int64_t bytes, uint64_t hash) { return "CLID" + Raw(bytes) + Raw(hash); }

// The tracking file the tails are read with.
const std::string kTailData = Int(2) + Points({}) + Points(SomePoints(4, 2));

struct MatchingTail : DataFiles, ::testing::WithParamInterface<TailCase> {};

TEST_P(MatchingTail, DecidesWhichSourcesTheDataFit)
{
    const TailCase& c = GetParam();
    Put(TrackingCfg(), MatchingBytes(source, Raw(AnalysisParameters{})) + c.tail);
    Put(StabilizingCfg(), MatchingBytes(source, Int(kCentreShiftsTag)) + c.tail);
    Put(Tracking(), kTailData);
    const bool whole = c.tail.size() >= 20 && c.tail.compare(0, 20, IdentityRecord(kClip.bytes, kClip.hash)) == 0;
    const struct {
        const char* name;
        ClipIdentity identity;
        bool fits;
    } sources[] = {{"same clip", kClip, c.sameClip},
                   {"other clip", ClipIdentity{kClip.bytes, kClip.hash ^ 1}, c.otherClip},
                   {"not measured", ClipIdentity(), c.notMeasured}};
    for (const auto& src : sources) {
        SCOPED_TRACE(src.name);
        Stabilizer back;
        SetPaths(back, dir, source);
        if (src.identity.Known())
            back.Source = SourceFacts{1920, 1080, 29, src.identity};
        log.Clear();
        EXPECT_EQ(back.ReadTrackingFile(AnalysisParameters{}), src.fits ? 0 : 2);
        EXPECT_EQ(log.Texts(), src.fits ? kRead : kOtherClip);
        EXPECT_EQ(back.TrackingLoaded, src.fits);
        // Nothing is taken from a file that does not fit.
        EXPECT_EQ(back.Width, src.fits ? 1920 : 0);
        EXPECT_TRUE(back.DataIdentity == (src.fits && whole ? kClip : ClipIdentity()));
        // The stabilizing matching file, of a shorter payload, the same.
        EXPECT_EQ(back.CheckMatchingFile(StabilizingCfg().c_str(), &kCentreShiftsTag, sizeof kCentreShiftsTag),
                  src.fits ? 0 : 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tails, MatchingTail,
    ::testing::Values(
        TailCase{"none", "", true, true, true},
        TailCase{"whole_identity", IdentityRecord(kClip.bytes, kClip.hash), true, false, true},
        // Where the tie belongs, a record of another tag is damage.
        TailCase{"whole_identity_and_more", IdentityRecord(kClip.bytes, kClip.hash) + "NEXT" + Raw(int64_t(7)), false,
                 false, false},
        TailCase{"tag_only", "CLID", false, false, false},
        TailCase{"tag_and_part_of_the_size", IdentityRecord(kClip.bytes, kClip.hash).substr(0, 9), false, false, false},
        TailCase{"tag_size_and_part_of_the_hash", IdentityRecord(kClip.bytes, kClip.hash).substr(0, 19), false, false,
                 false},
        TailCase{"cut_tag", "CL", false, false, false},
        TailCase{"one_stray_byte", std::string(1, '\0'), false, false, false},
        TailCase{"garbage_instead_of_the_tag", std::string(20, 'x'), false, false, false},
        TailCase{"other_tag", "clid" + Raw(kClip.bytes) + Raw(kClip.hash), false, false, false},
        TailCase{"size_minus_one", IdentityRecord(-1, kClip.hash), false, false, false},
        TailCase{"most_negative_size", IdentityRecord(INT64_MIN, kClip.hash), false, false, false},
        // What ties the file to its data file follows the identity, or the
        // payload where no identity was known; a damaged tie recognises no
        // source, as a damaged identity does.
        TailCase{"identity_and_tie", IdentityRecord(kClip.bytes, kClip.hash) + TieRecord(kTailData), true, false, true},
        TailCase{"tie_only", TieRecord(kTailData), true, true, true},
        TailCase{"identity_and_cut_tag", IdentityRecord(kClip.bytes, kClip.hash) + "DA", false, false, false},
        TailCase{"identity_and_cut_tie", IdentityRecord(kClip.bytes, kClip.hash) + TieRecord(kTailData).substr(0, 19),
                 false, false, false},
        TailCase{"identity_and_tie_of_negative_size",
                 IdentityRecord(kClip.bytes, kClip.hash) + "DATA" + Raw(int64_t(-1)) + Raw(uint64_t(7)), false, false,
                 false},
        TailCase{"cut_tie_only", TieRecord(kTailData).substr(0, 12), false, false, false},
        // After the tie, a stabilizing ".cfg" records its tracking data: a
        // damaged record of it recognises no source either.
        TailCase{"tie_and_tracking_data", TieRecord(kTailData) + "TRCK" + Raw(int64_t(12)) + Raw(uint64_t(7)), true,
                 true, true},
        TailCase{"tie_and_cut_tracking_data", TieRecord(kTailData) + "TRCK" + Raw(int64_t(12)), false, false, false},
        TailCase{"tie_and_tracking_data_of_negative_size",
                 TieRecord(kTailData) + "TRCK" + Raw(int64_t(-1)) + Raw(uint64_t(7)), false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataFiles, MissingDataFilesAreReportedAfterACurrentMatchingFile)
{
    WriteCurrentMatchingFiles();
    EXPECT_EQ(s.ReadTrackingFile(AnalysisParameters{}), 1);
    EXPECT_EQ(s.ReadStabilizationFile(), 1);
    EXPECT_EQ(log.Texts(3), (QStringList{"Tracking file loading failed!", "Stabilizing file access error!"}));
}

TEST_F(DataFiles, UnwritableFilesGiveOne)
{
    SetPaths(s, dir + "/missing folder", source);
    EXPECT_EQ(s.WriteTrackingFiles(), 1);
    EXPECT_EQ(s.WriteStabilizationFile(), 1);
    // Each failure is followed by a line naming the file and the cause.
    EXPECT_EQ(log.Texts(3), (QStringList{"Could not write matching file (.cfg)!",
                                         "Data file not written (No such file or directory): Tracking.dat.cfg",
                                         "Could not write matching file (.cfg)!",
                                         "Data file not written (No such file or directory): Stabilize.dat.cfg"}));

    // A matching file that can be written beside a data file that cannot.
    SetPaths(s, dir, source);
    std::strcpy(s.Paths.TrackingPath, dir.c_str());
    std::strcpy(s.Paths.StabilizationPath, dir.c_str());
    log.Clear();
    EXPECT_EQ(s.WriteTrackingFiles(), 1);
    EXPECT_EQ(s.WriteStabilizationFile(), 1);
    const QString folder = QString::fromStdString(dir.substr(dir.find_last_of('/') + 1));
    EXPECT_EQ(log.Texts(3), (QStringList{"Could not write Tracking file!", "Data file not written (a folder): " + folder,
                                         "Stabilizing file access error!",
                                         "Data file not written (a folder): " + folder}));
}

TEST_F(DataFiles, AFullDiskIsNotReportedAsWritten)
{
    if (!std::ifstream("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    s.TrackedPoints = {{}, SomePoints(3, 1)};
    std::strcpy(s.Paths.TrackingPath, "/dev/full");
    EXPECT_EQ(s.WriteTrackingFiles(), 1);
    std::strcpy(s.Paths.TrackingCfgPath, "/dev/full");
    EXPECT_EQ(s.WriteTrackingFiles(), 1);
    EXPECT_EQ(log.Texts(3), (QStringList{"Could not write Tracking file!", "Data file not written (no regular file): full",
                                         "Could not write matching file (.cfg)!",
                                         "Data file not written (no regular file): full"}));
}


// A pair written once, then an analysis of other settings whose files are
// far larger than the disk takes.
struct Rewrite : DataFiles {
    std::string tracking, trackingCfg, stabilizing, stabilizingCfg;
    void SetUp() override
    {
        DataFiles::SetUp();
        s.TrackedPoints = {{}, SomePoints(4, 1), SomePoints(5, 2)};
        SetMotion(3, 1, -1, 0.01);
        ASSERT_EQ(s.WriteTrackingFiles(), 0);
        ASSERT_EQ(s.WriteStabilizationFile(), 0);
        tracking = Bytes(Tracking());
        trackingCfg = Bytes(TrackingCfg());
        stabilizing = Bytes(Stabilizing());
        stabilizingCfg = Bytes(StabilizingCfg());
        s.Analysis.MaxTrackingPoints = 800;
        s.TrackedPoints.assign(200, SomePoints(500, 3));
        SetMotion(20000, 1, 2, 0.001);
        log.Clear();
    }
    void SetMotion(size_t n, double dx, double dy, double angle)
    {
        s.ResizeMotion(n);
        s.Dx.assign(n, dx);
        s.Dy.assign(n, dy);
        s.Angle.assign(n, angle);
        s.MotionCount = n;
    }
    void ExpectThePreviousPair()
    {
        EXPECT_TRUE(Bytes(Tracking()) == tracking);
        EXPECT_TRUE(Bytes(TrackingCfg()) == trackingCfg);
        EXPECT_TRUE(Bytes(Stabilizing()) == stabilizing);
        EXPECT_TRUE(Bytes(StabilizingCfg()) == stabilizingCfg);
    }
};

// A write that fails half way leaves the previous pair, whole and
// matching, and nothing else.
TEST_F(Rewrite, AFailedWriteKeepsThePreviousPair)
{
    {
        FileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.ok);
        EXPECT_EQ(s.WriteTrackingFiles(), 1);
        EXPECT_EQ(s.WriteStabilizationFile(), 1);
    }
    EXPECT_EQ(log.Texts(3), (QStringList{"Could not write Tracking file!", "Data file not written (File too large): Tracking.dat",
                                         "Stabilizing file access error!",
                                         "Data file not written (File too large): Stabilize.dat"}));
    ExpectThePreviousPair();
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"Stabilize.dat", "Stabilize.dat.cfg", "Tracking.dat",
                                                      "Tracking.dat.cfg"}));
    Stabilizer back;
    SetPaths(back, dir, source);
    EXPECT_EQ(back.ReadTrackingFile(AnalysisParameters{}), 0);
    EXPECT_EQ(back.TrackedPoints.at(2), SomePoints(5, 2));
}

// A process killed while it writes (here by the file-size signal, at a
// chosen size) leaves the previous pair too.
TEST_F(Rewrite, AKilledWriteKeepsThePreviousPair)
{
    for (bool trackingFile : {true, false}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SetLogQueue(nullptr);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 64 * 1024;
            setrlimit(RLIMIT_FSIZE, &limit);
            std::signal(SIGXFSZ, SIG_DFL);
            if (trackingFile)
                s.WriteTrackingFiles();
            else
                s.WriteStabilizationFile();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was not killed";
        EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        ExpectThePreviousPair();
    }
}

// A replaced pair keeps each file's permission bits (a private one stays
// private) under any umask.
TEST_F(Rewrite, AReplacedPairKeepsItsPermissionBits)
{
    const struct {
        std::string path;
        unsigned mode;
    } files[] = {{Tracking(), 0600}, {TrackingCfg(), 0640}, {Stabilizing(), 0604}, {StabilizingCfg(), 0660}};
    for (const mode_t mask : testfiles::kUmasks) {
        const testfiles::Umask umask(mask);
        for (const auto& f : files)
            ASSERT_EQ(::chmod(f.path.c_str(), f.mode), 0);
        SetMotion(4, 1, 1, 0);
        EXPECT_EQ(s.WriteTrackingFiles(), 0);
        EXPECT_EQ(s.WriteStabilizationFile(), 0);
        EXPECT_FALSE(Bytes(Stabilizing()) == stabilizing) << "the pair was not written again";
        for (const auto& f : files) {
            struct stat st {};
            ASSERT_EQ(::stat(f.path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, f.mode) << f.path << " under umask " << std::oct << mask;
        }
    }
}

// A new pair replaces the old one, and a data file reached through a link
// is written where the link leads.
TEST_F(Rewrite, ACompleteWriteReplacesThePair)
{
    const std::string real = dir + "/real.dat";
    std::filesystem::rename(Stabilizing(), real);
    std::filesystem::create_symlink("real.dat", Stabilizing());
    SetMotion(4, 1, 1, 0);
    EXPECT_EQ(s.WriteTrackingFiles(), 0);
    EXPECT_EQ(s.WriteStabilizationFile(), 0);
    EXPECT_EQ(Bytes(real).size(), 4u + 4 * 24);
    EXPECT_TRUE(std::filesystem::is_symlink(Stabilizing()));
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"Stabilize.dat", "Stabilize.dat.cfg", "Tracking.dat",
                                                      "Tracking.dat.cfg", "real.dat"}));
    Stabilizer back;
    SetPaths(back, dir, source);
    EXPECT_EQ(back.ReadTrackingFile(s.Analysis), 0);
    EXPECT_EQ(back.TrackedPoints.size(), 200u);
}

// The longest damage line with a long but realistic file name keeps the
// reason and the end of the name within the log's 79 bytes.
TEST_F(DataFiles, DamageLinesFitTheLog)
{
    WriteCurrentMatchingFiles();
    const std::string name = "Stabilize - Urlaub am Gardasee 2024, Teil 3 (Straße nach Riva).dat";
    std::strcpy(s.Paths.StabilizationPath, (dir + "/" + name).c_str());
    Put(s.Paths.StabilizationPath, Int(2) + Raw(HUGE_VAL) + std::string(40, '\0'));
    EXPECT_EQ(s.ReadStabilizationFile(), -1);
    const QStringList texts = log.Texts(3);
    ASSERT_EQ(texts.size(), 1);
    const QByteArray line = texts[0].toUtf8();
    EXPECT_LE(line.size(), 79);
    EXPECT_TRUE(line.startsWith("Stabilizing file damaged (bad motion record): ...")) << line.toStdString();
    EXPECT_TRUE(line.endsWith("Riva).dat")) << line.toStdString();
}

// Damaged data files: every reader refuses them with -1, allocates nothing
// for counts the file cannot hold, and leaves memory and flags as they were.
struct DamagedCase {
    const char* name;
    bool tracking;
    std::string bytes;
    const char* what;  // in the one line that names the file; null: any reason
};

void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }


std::vector<DamagedCase> DamagedFiles()
{
    const std::string two = Points({}) + Points(SomePoints(5, 3));
    const std::string motion = Int(2) + Raw(1.0) + Raw(2.0) + Raw(0.01) + Raw(3.0) + Raw(4.0) + Raw(0.02);
    const double inf = HUGE_VAL, nan = std::nan("");
    std::vector<DamagedCase> cases = {
        {"TrackingEmpty", true, "", "empty"},
        {"TrackingCutInCount", true, Int(2).substr(0, 3), "cut short"},
        {"TrackingCutInFrameCount", true, Int(2) + Points({}) + Int(5).substr(0, 2), "cut short"},
        {"TrackingCutInPoint", true, Int(2) + two.substr(0, two.size() - 3), "cut short"},
        {"TrackingCutInSkippedPoints", true, Int(2) + Points({}) + Points(SomePoints(20000, 1)).substr(0, 1000),
         "cut short"},
        {"TrackingClaimsMaxFrames", true, Int(39999999) + two, "cut short"},
        {"TrackingClaimsMoreFramesThanItHolds", true, Int(3) + two, "cut short"},
        {"TrackingClaimsTooManyFrames", true, Int(40000000) + two, "bad frame count"},
        {"TrackingClaimsHugeFrame", true, Int(2) + Points({}) + Int(19999) + std::string(80, '\1'), "cut short"},
        {"TrackingClaimsHugeSkippedFrame", true, Int(2) + Points({}) + Int(2000000000), "cut short"},
        {"TrackingNegativePointCount", true, Int(2) + Points({}) + Int(-3) + std::string(24, '\0'), "bad point count"},
        {"TrackingInfinitePoint", true, Int(2) + Points({}) + Points({{1, 2}, {3, float(inf)}, {5, 6}}), "bad point"},
        {"TrackingNanPoint", true, Int(2) + Points({}) + Points({{1, 2}, {float(nan), 4}, {5, 6}}), "bad point"},
        {"TrackingLongerThanItsCounts", true, Int(2) + two + Int(0), "extra bytes"},
        {"TrackingOneByteLongerThanItsCounts", true, Int(2) + two + std::string(1, '\0'), "extra bytes"},
        // The two data files swapped.
        {"TrackingHoldsMotion", true, motion, "cut short"},
        {"StabilizingHoldsPoints", false, Int(3) + Points({}) + Points(SomePoints(5, 3)) + Points(SomePoints(4, 1)),
         "extra bytes"},
        {"StabilizingEmpty", false, "", "empty"},
        {"StabilizingCutInCount", false, "\3\0", "cut short"},
        {"StabilizingCutInRecord", false, Int(3) + std::string(24 * 3 - 1, '\0'), "cut short"},
        {"StabilizingOneByteLongerThanItsCount", false, motion + std::string(1, '\0'), "extra bytes"},
        {"StabilizingClaimsMaxEntries", false, Int(39999999) + std::string(24 * 4, '\0'), "cut short"},
        {"StabilizingNegativeCount", false, Int(-2) + std::string(24 * 2, '\0'), "bad frame count"},
        {"StabilizingInfiniteShift", false, Int(2) + Raw(1.0) + Raw(inf) + Raw(0.0) + std::string(24, '\0'),
         "bad motion record"},
        {"StabilizingNanAngle", false, Int(2) + std::string(24, '\0') + Raw(1.0) + Raw(1.0) + Raw(nan),
         "bad motion record"},
        {"StabilizingAbsurdShift", false, Int(2) + Raw(1e308) + Raw(0.0) + Raw(0.0) + std::string(24, '\0'),
         "bad motion record"},
        {"StabilizingShiftBeyondTheFrame", false, Int(2) + Raw(0.0) + Raw(-1921.0) + Raw(0.0) + std::string(24, '\0'),
         "bad motion record"},
        {"StabilizingAbsurdAngle", false, Int(2) + Raw(0.0) + Raw(0.0) + Raw(4.0) + std::string(24, '\0'),
         "bad motion record"},
    };
    for (unsigned seed = 1; seed <= 4; ++seed) {
        cases.push_back({seed == 1 ? "TrackingRandom1" : seed == 2 ? "TrackingRandom2" : seed == 3 ? "TrackingRandom3"
                                                                                                    : "TrackingRandom4",
                         true, RandomBytes(seed, 64u << seed), nullptr});
        cases.push_back({seed == 1 ? "StabilizingRandom1" : seed == 2 ? "StabilizingRandom2"
                                                        : seed == 3   ? "StabilizingRandom3"
                                                                      : "StabilizingRandom4",
                         false, RandomBytes(seed + 100, 64u << seed), nullptr});
    }
    return cases;
}

struct Damaged : DataFiles, ::testing::WithParamInterface<DamagedCase> {};

TEST_P(Damaged, IsRefusedWithoutChangingWhatIsLoaded)
{
    const DamagedCase c = GetParam();
    WriteCurrentMatchingFiles();
    LoadMotion({1, 2, 0.01, 3, 4, 0.02});
    s.MotionPresent = false;
    s.TrackedPoints = {{}, SomePoints(4, 9)};
    const auto pointsBefore = s.TrackedPoints;
    const long peakBefore = PeakKilobytes();
    log.Clear();

    Put(c.tracking ? Tracking() : Stabilizing(), c.bytes);
    EXPECT_EQ(c.tracking ? s.ReadTrackingFile(AnalysisParameters{}) : s.ReadStabilizationFile(), -1);

    EXPECT_LT(PeakKilobytes() - peakBefore, 64 * 1024) << "kilobytes allocated for a damaged file";
    EXPECT_EQ(s.TrackedPoints, pointsBefore);
    EXPECT_EQ(s.Dx, (std::vector<double>{1, 3}));
    EXPECT_EQ(s.MotionCount, 2u);
    EXPECT_FALSE(s.TrackingLoaded);
    EXPECT_FALSE(s.MotionPresent);
    // One line, naming the file and what is wrong with it.
    const QString name = c.tracking ? "Tracking" : "Stabilizing";
    const QString file = c.tracking ? "Tracking.dat" : "Stabilize.dat";
    const QStringList texts = log.Texts();
    ASSERT_EQ(texts.size(), 1) << texts.join("\n").toStdString();
    EXPECT_EQ(log.Texts(3), texts);
    if (c.what)
        EXPECT_EQ(texts[0], QString("%1 file damaged (%2): %3").arg(name, c.what, file));
    else
        EXPECT_TRUE(texts[0].startsWith(name + " file damaged (") && texts[0].endsWith("): " + file)) << texts[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Files, Damaged, ::testing::ValuesIn(DamagedFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

// Damaged matching files never match and never crash the check.
class DamagedMatching : public DataFiles, public ::testing::WithParamInterface<size_t> {};

TEST_P(DamagedMatching, IsOutOfDate)
{
    const std::string whole = MatchingBytes(source, Raw(AnalysisParameters{}));
    Put(TrackingCfg(), whole.substr(0, GetParam()));
    EXPECT_EQ(s.CheckMatchingFile(TrackingCfg().c_str(), &s.Analysis, sizeof s.Analysis), 2);
    Put(TrackingCfg(), RandomBytes(static_cast<unsigned>(GetParam()), GetParam()));
    EXPECT_EQ(s.CheckMatchingFile(TrackingCfg().c_str(), &s.Analysis, sizeof s.Analysis), 2);
}

INSTANTIATE_TEST_SUITE_P(CutAt, DamagedMatching, ::testing::Values(0u, 100u, 256u, 262u, 268u, 279u));

// --- A crash inside a group of files ----------------------------------------

// One analysis: the clip it was made from, its tracked points, its motion
// (dx, dy, angle per entry) and its settings.
struct Analysed {
    ClipIdentity clip;
    std::vector<std::vector<cv::Point2f>> points;
    std::vector<double> motion;
    AnalysisParameters params{};
};

const Analysed kOldAnalysis{{6000000, 0xb0b0b0b0ull}, {{}, SomePoints(4, 1), SomePoints(5, 2)}, {1, 2, 0.01, 3, 4, 0.02, 5, 6, 0.03}};
// Of the same sizes: only the hashes tell the files apart.
const Analysed kNewSameSizes{{7000000, 0xa0a0a0a0ull}, {{}, SomePoints(4, 7), SomePoints(5, 8)}, {-1, 2, 0.01, 3, -4, 0.02, 5, 6, -0.03}};
const Analysed kNewOtherSizes{{7000000, 0xa0a0a0a0ull},
                              {{}, SomePoints(6, 7), SomePoints(9, 8), SomePoints(3, 9)},
                              {-1, 2, 0.01, 3, -4, 0.02, 5, 6, -0.03, 7, 8, 0.04}};

enum class GroupWriter { Analysis, SaveAsCopy };

// The group's files.
const char* const kGroup[] = {"Tracking.dat", "Tracking.dat.cfg", "Stabilize.dat", "Stabilize.dat.cfg"};

// The old pairs as they are found: tied to their data, written before ties
// were recorded (the source's identity, then nothing), or with a stabilizing
// ".cfg" written before it recorded its tracking data (312 bytes).
enum class OldPairs { Tied, Untied, MotionOfUnnamedTracking };

// The order in which the group's files (numbered as in kGroup) are renamed
// into place over `old`: each pair's data file before its matching file,
// but a matching file that records a tie the one it replaces lacks before
// every data file.
std::vector<int> RenameOrder(OldPairs old)
{
    switch (old) {
    case OldPairs::Untied: return {1, 3, 0, 2};
    case OldPairs::MotionOfUnnamedTracking: return {3, 0, 1, 2};
    default: return {0, 1, 2, 3};
    }
}

// Analyses written into a folder, and copies of them brought in as Save As does.
struct AnalysisGroups {
    LogCapture log;
    std::string dir = testmedia::ScratchDir("crashingroup");
    // Where the clip was replaced under its name, only its identity tells.
    std::string source = "/videos/clip.mp4";

    void Prepare(Stabilizer& s, const std::string& folder, const Analysed& a)
    {
        SetPaths(s, folder, source);
        s.Analysis = a.params;
        s.Width = 1920;
        s.Height = 1080;
        s.Fps = 29;
        s.DataIdentity = a.clip;
        s.TrackedPoints = a.points;
        const size_t n = a.motion.size() / 3;
        s.ResizeMotion(n);
        for (size_t i = 0; i < n; ++i) {
            s.Dx[i] = a.motion[3 * i];
            s.Dy[i] = a.motion[3 * i + 1];
            s.Angle[i] = a.motion[3 * i + 2];
        }
        s.MotionCount = n;
    }
    // The analysis's two pairs, as the analysis job writes them.
    bool WriteAnalysis(const std::string& folder, const Analysed& a)
    {
        Stabilizer s;
        Prepare(s, folder, a);
        return s.WriteAnalysisFiles() == 0;
    }
    // Save As: copies of both pairs in `from` beside their names in `dir`,
    // committed as one group.
    bool CopyPairs(const std::string& from)
    {
        NewFile files[4];
        for (int i = 0; i < 4; ++i)
            if (!files[i].Open(dir + "/" + kGroup[i]) || !files[i].CopyFrom(from + "/" + kGroup[i]) ||
                !files[i].Close())
                return false;
        return CommitPairs({{DataPair::Tracking, &files[0], &files[1]}, {DataPair::Stabilizing, &files[2], &files[3]}});
    }
    // The matching file `cfg` of a payload of `payload` bytes in `folder`
    // cut before its record tagged `tag`, which follows the clip's identity
    // (`records` records on), as a writer that knew no such record left it.
    void CutBefore(const std::string& folder, const char* cfg, size_t payload, int records, const char* tag)
    {
        const std::string path = folder + "/" + cfg, bytes = Bytes(path);
        const size_t at = 256 + 12 + payload + 20 * static_cast<size_t>(records);
        ASSERT_EQ(bytes.compare(at, 4, tag), 0) << cfg;
        Put(path, bytes.substr(0, at));
    }
    // The matching files in `folder` as a writer that knew no ties left them.
    void Untie(const std::string& folder)
    {
        ASSERT_NO_FATAL_FAILURE(CutBefore(folder, "Tracking.dat.cfg", sizeof(AnalysisParameters), 1, "DATA"));
        ASSERT_NO_FATAL_FAILURE(CutBefore(folder, "Stabilize.dat.cfg", sizeof(int32_t), 1, "DATA"));
    }
    // The stabilizing matching file in `folder` as a writer that knew no
    // record of the tracking data left it: 312 bytes.
    void DropTrackingRecord(const std::string& folder)
    {
        ASSERT_NO_FATAL_FAILURE(CutBefore(folder, "Stabilize.dat.cfg", sizeof(int32_t), 2, "TRCK"));
        ASSERT_EQ(Bytes(folder + "/Stabilize.dat.cfg").size(), 312u);
    }
};

struct CrashInGroup : AnalysisGroups, ::testing::TestWithParam<std::tuple<GroupWriter, bool, int, OldPairs>> {};

TEST_P(CrashInGroup, LeavesNoPairThatReadsWithTheWrongData)
{
    const auto [writer, sameSizes, renamesDone, old] = GetParam();
    const Analysed& fresh = sameSizes ? kNewSameSizes : kNewOtherSizes;
    ASSERT_TRUE(WriteAnalysis(dir, kOldAnalysis));
    if (old == OldPairs::Untied) {
        ASSERT_NO_FATAL_FAILURE(Untie(dir));
    }
    if (old == OldPairs::MotionOfUnnamedTracking) {
        ASSERT_NO_FATAL_FAILURE(DropTrackingRecord(dir));
    }
    const std::string elsewhere = dir + "/elsewhere";
    if (writer == GroupWriter::SaveAsCopy) {
        ASSERT_TRUE(std::filesystem::create_directory(elsewhere));
        ASSERT_TRUE(WriteAnalysis(elsewhere, fresh));
    }

    // The new analysis, killed before the rename that would have placed the
    // group's file number `renamesDone` (after all of them: not killed).
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SetLogQueue(nullptr);
        int renames = 0;
        const testsupport::FileCalls crash([&](const testsupport::FileCall& c) {
            const std::string name = std::filesystem::path(c.path).filename().string();
            const bool intoGroup = std::find(std::begin(kGroup), std::end(kGroup), name) != std::end(kGroup);
            if (c.kind != testsupport::FileCall::Flush && intoGroup && renames++ == renamesDone)
                _exit(3);
            return 0;
        });
        const bool wrote = writer == GroupWriter::Analysis ? WriteAnalysis(dir, fresh) : CopyPairs(elsewhere);
        _exit(wrote ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), renamesDone < 4 ? 3 : 0);

    // Each pair is whole and of one analysis once both of its files have
    // been renamed, or neither.
    const std::vector<int> order = RenameOrder(old);
    const auto placed = [&](int file) {
        return std::find(order.begin(), order.begin() + renamesDone, file) != order.begin() + renamesDone;
    };
    const bool trackingNew = placed(0) && placed(1), stabilizingNew = placed(2) && placed(3);
    const bool trackingMixed = placed(0) != placed(1), stabilizingMixed = placed(2) != placed(3);
    // The clip of the matching file in a mixed tracking pair: the old one
    // where it ties its data and so stays until the new data are in place.
    const Analysed* mixedCfg = placed(1) ? &fresh : &kOldAnalysis;
    for (const Analysed* clip : {&kOldAnalysis, &fresh}) {
        SCOPED_TRACE(clip == &fresh ? "read with the new clip" : "read with the old clip");
        Stabilizer back;
        SetPaths(back, dir, source);
        back.Source = SourceFacts{1920, 1080, 29, clip->clip};
        log.Clear();
        const int tracking = back.ReadTrackingFile(AnalysisParameters{});
        const bool trackingReads = !trackingMixed && (clip == &fresh) == trackingNew;
        EXPECT_EQ(tracking, trackingReads ? 0 : 2) << log.Texts().join('\n').toStdString();
        if (tracking == 0) {
            EXPECT_EQ(back.TrackedPoints, clip->points);
        } else {
            EXPECT_EQ(log.Texts().value(log.Texts().size() - 1), "Tracking file out of date!");
        }
        // A mixed pair is out of date; a whole pair of the other clip is another clip's.
        if (tracking != 0) {
            EXPECT_EQ(log.Texts().contains("Data file out of date!"), trackingMixed && clip == mixedCfg);
        }

        log.Clear();
        const int stabilizing = back.ReadStabilizationFile();
        const bool stabilizingReads = !stabilizingMixed && (clip == &fresh) == stabilizingNew;
        EXPECT_EQ(stabilizing, stabilizingReads ? 0 : 2) << log.Texts().join('\n').toStdString();
        if (stabilizing == 0) {
            std::vector<double> motion;
            for (size_t i = 0; i < back.MotionCount; ++i)
                motion.insert(motion.end(), {back.Dx[i], back.Dy[i], back.Angle[i]});
            EXPECT_EQ(motion, clip->motion);
        } else {
            EXPECT_EQ(log.Texts().value(log.Texts().size() - 1), "Stabilizing file out of date!");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    RenamesDone, CrashInGroup,
    ::testing::Combine(::testing::Values(GroupWriter::Analysis, GroupWriter::SaveAsCopy), ::testing::Bool(),
                       ::testing::Range(0, 5),
                       ::testing::Values(OldPairs::Tied, OldPairs::Untied, OldPairs::MotionOfUnnamedTracking)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) == GroupWriter::Analysis ? "analysis" : "save_as_copy") +
               (std::get<1>(info.param) ? "_same_sizes_" : "_other_sizes_") +
               std::to_string(std::get<2>(info.param)) +
               (std::get<3>(info.param) == OldPairs::Untied                    ? "_untied_old"
                : std::get<3>(info.param) == OldPairs::MotionOfUnnamedTracking ? "_old_motion_of_unnamed_tracking"
                                                                               : "");
    });

// The analysis writes its tracking pair, then its stabilizing pair (Save As
// copies them in that order).  Ended between the two, an analysis of the
// same clip with more tracking points leaves its tracking pair beside the
// stabilizing pair of the analysis before, whose motion was computed from
// other tracking data: that motion is out of date (and is computed again).
// Where the stabilizing ".cfg" in place was written before it recorded its
// tracking data, the new one goes in before the tracking pair, and the old
// motion is then out of date beside it.
enum class Ended { Completed, Killed, Failing };

struct BetweenCase {
    const char* name;
    Ended ended;
    bool oldRecordsTracking;  // the old stabilizing ".cfg" records its tracking data
    int stabilizing;          // what reading the stabilizing file gives
    QStringList lines;
    GroupWriter writer = GroupWriter::Analysis;
};

void PrintTo(const BetweenCase& c, std::ostream* os) { *os << c.name; }

struct CrashBetweenPairs : AnalysisGroups, ::testing::TestWithParam<BetweenCase> {};

const Analysed kMorePoints{kOldAnalysis.clip,
                           {{}, SomePoints(8, 7), SomePoints(9, 8)},
                           {-1, 2, 0.01, 3, -4, 0.02, 5, 6, -0.03},
                           AnalysisParameters{800, 0, -1}};

TEST_P(CrashBetweenPairs, LeavesNoMotionOfOtherTrackingData)
{
    const BetweenCase& c = GetParam();
    ASSERT_TRUE(WriteAnalysis(dir, kOldAnalysis));
    if (!c.oldRecordsTracking) {
        ASSERT_NO_FATAL_FAILURE(DropTrackingRecord(dir));
    }
    const std::string oldStabilizingCfg = Bytes(dir + "/Stabilize.dat.cfg");
    const std::string elsewhere = dir + "/elsewhere";
    if (c.writer == GroupWriter::SaveAsCopy) {
        ASSERT_TRUE(std::filesystem::create_directory(elsewhere));
        ASSERT_TRUE(WriteAnalysis(elsewhere, kMorePoints));
    }
    const auto write = [&] { return c.writer == GroupWriter::Analysis ? WriteAnalysis(dir, kMorePoints) : CopyPairs(elsewhere); };
    // The first rename into the stabilizing pair once the tracking pair is
    // in place ends the process or fails.
    int trackingRenames = 0, renames = 0;
    const auto intoStabilizing = [&](const testsupport::FileCall& call) {
        const std::string name = std::filesystem::path(call.path).filename().string();
        if (call.kind == testsupport::FileCall::Flush)
            return false;
        if (name == kGroup[0] || name == kGroup[1])
            ++trackingRenames;
        return trackingRenames == 2 && (name == kGroup[2] || name == kGroup[3]) && renames++ == 0;
    };
    if (c.ended == Ended::Killed) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SetLogQueue(nullptr);
            const testsupport::FileCalls crash([&](const testsupport::FileCall& call) {
                if (intoStabilizing(call))
                    _exit(3);
                return 0;
            });
            _exit(write() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 3);
    } else {
        const testsupport::FileCalls failing(
            [&](const testsupport::FileCall& call) { return c.ended == Ended::Failing && intoStabilizing(call) ? EIO : 0; });
        ASSERT_EQ(write(), c.ended == Ended::Completed);
    }
    // One that records less than the new one is replaced first.
    EXPECT_EQ(Bytes(dir + "/Stabilize.dat.cfg") == oldStabilizingCfg,
              c.ended != Ended::Completed && c.oldRecordsTracking);

    Stabilizer back;
    SetPaths(back, dir, source);
    back.Source = SourceFacts{1920, 1080, 29, kMorePoints.clip};
    log.Clear();
    ASSERT_EQ(back.ReadTrackingFile(kMorePoints.params), 0) << log.Texts().join('\n').toStdString();
    EXPECT_EQ(back.TrackedPoints, kMorePoints.points);
    log.Clear();
    EXPECT_EQ(back.ReadStabilizationFile(), c.stabilizing);
    EXPECT_EQ(log.Texts(), c.lines);
    EXPECT_EQ(back.MotionPresent, c.stabilizing == 0);
    if (c.stabilizing == 0) {
        std::vector<double> motion;
        for (size_t i = 0; i < back.MotionCount; ++i)
            motion.insert(motion.end(), {back.Dx[i], back.Dy[i], back.Angle[i]});
        EXPECT_EQ(motion, c.ended == Ended::Completed ? kMorePoints.motion : kOldAnalysis.motion);
    }
}

const QStringList kStabilizingRead{"Stabilizing file read successfully!"};
const QStringList kStabilizingOutOfDate{"Data file out of date!", "Stabilizing file out of date!"};

INSTANTIATE_TEST_SUITE_P(
    Cases, CrashBetweenPairs,
    ::testing::Values(BetweenCase{"completed", Ended::Completed, true, 0, kStabilizingRead},
                      BetweenCase{"killed_between_the_pairs", Ended::Killed, true, 2, kStabilizingOutOfDate},
                      BetweenCase{"failing_between_the_pairs", Ended::Failing, true, 2, kStabilizingOutOfDate},
                      BetweenCase{"killed_beside_an_old_format_cfg", Ended::Killed, false, 2, kStabilizingOutOfDate},
                      BetweenCase{"save_as_killed_between_the_pairs", Ended::Killed, true, 2, kStabilizingOutOfDate,
                                  GroupWriter::SaveAsCopy},
                      BetweenCase{"save_as_killed_beside_an_old_format_cfg", Ended::Killed, false, 2,
                                  kStabilizingOutOfDate, GroupWriter::SaveAsCopy}),
    [](const auto& info) { return std::string(info.param.name); });

// One changed byte in the tag of a record is damage, not the end of a file
// written before that record: the old data beside newer data of the same
// clip (made with more points) do not read as fitting.  The records: the
// tracking ".cfg"'s tie, the stabilizing ".cfg"'s tie and its record of the
// tracking data, each after the clip's identity.
enum class Tagged { TrackingTie, StabilizingTie, StabilizingSource };

struct FlippedTagByte : AnalysisGroups, ::testing::TestWithParam<std::tuple<Tagged, int>> {};

TEST_P(FlippedTagByte, ReadsAsOutOfDate)
{
    const auto [record, byte] = GetParam();
    const bool tracking = record == Tagged::TrackingTie;
    ASSERT_TRUE(WriteAnalysis(dir, kOldAnalysis));
    // The newer tracking data beside the old tracking ".cfg", or the newer
    // tracking pair beside the old stabilizing pair.
    const std::string newer = dir + "/newer";
    ASSERT_TRUE(std::filesystem::create_directory(newer));
    ASSERT_TRUE(WriteAnalysis(newer, kMorePoints));
    Put(dir + "/Tracking.dat", Bytes(newer + "/Tracking.dat"));
    if (!tracking)
        Put(dir + "/Tracking.dat.cfg", Bytes(newer + "/Tracking.dat.cfg"));

    const std::string cfg = dir + (tracking ? "/Tracking.dat.cfg" : "/Stabilize.dat.cfg");
    std::string bytes = Bytes(cfg);
    const size_t payload = tracking ? sizeof(AnalysisParameters) : sizeof(int32_t);
    const size_t tag = 256 + 12 + payload + (record == Tagged::StabilizingSource ? 40 : 20);
    ASSERT_EQ(bytes.compare(tag, 4, record == Tagged::StabilizingSource ? "TRCK" : "DATA"), 0);
    bytes[tag + static_cast<size_t>(byte)] ^= 0x01;
    Put(cfg, bytes);

    Stabilizer back;
    SetPaths(back, dir, source);
    back.Source = SourceFacts{1920, 1080, 29, kOldAnalysis.clip};
    log.Clear();
    if (tracking) {
        EXPECT_EQ(back.ReadTrackingFile(kOldAnalysis.params), 2);
        EXPECT_FALSE(back.TrackingLoaded);
        EXPECT_EQ(log.Texts().value(log.Texts().size() - 1), "Tracking file out of date!");
        return;
    }
    ASSERT_EQ(back.ReadTrackingFile(kMorePoints.params), 0) << log.Texts().join('\n').toStdString();
    log.Clear();
    EXPECT_EQ(back.ReadStabilizationFile(), 2);
    EXPECT_FALSE(back.MotionPresent);
    EXPECT_EQ(log.Texts().value(log.Texts().size() - 1), "Stabilizing file out of date!");
}

INSTANTIATE_TEST_SUITE_P(
    EveryTagByte, FlippedTagByte,
    ::testing::Combine(::testing::Values(Tagged::TrackingTie, Tagged::StabilizingTie, Tagged::StabilizingSource),
                       ::testing::Range(0, 4)),
    [](const auto& info) {
        const Tagged record = std::get<0>(info.param);
        return std::string(record == Tagged::TrackingTie      ? "tracking_tie"
                           : record == Tagged::StabilizingTie ? "stabilizing_tie"
                                                              : "stabilizing_tracking_record") +
               "_byte_" + std::to_string(std::get<1>(info.param));
    });

// The stabilizing ".cfg" records, after its tie, the tie of the tracking
// file its motion was computed from: the one written or read before.
TEST_F(DataFiles, TheStabilizingMatchingFileRecordsItsTrackingFile)
{
    ASSERT_NO_FATAL_FAILURE(WriteSmallAnalysis());
    const std::string tracking = TieRecord(Bytes(Tracking())).replace(0, 4, "TRCK");
    EXPECT_EQ(Bytes(StabilizingCfg()),
              MatchingBytes(source, Int(kCentreShiftsTag)) + TieRecord(Bytes(Stabilizing())) + tracking);

    // Read from its files (here written before ties), by a later run.
    WriteCurrentMatchingFiles();
    Stabilizer back;
    SetPaths(back, dir, source);
    ASSERT_EQ(back.ReadTrackingFile(AnalysisParameters{}), 0);
    back.ResizeMotion(2);
    back.MotionCount = 2;
    ASSERT_EQ(back.WriteStabilizationFile(), 0);
    EXPECT_EQ(Bytes(StabilizingCfg()),
              MatchingBytes(source, Int(kCentreShiftsTag)) + TieRecord(Bytes(Stabilizing())) + tracking);
}

// --- Files far larger than they say -------------------------------------------

constexpr off_t kHugeFile = off_t(3) << 30;

// A data file that is mostly a hole (no disk used), ending 3 GiB after its
// first bytes.
void PutHuge(const std::string& path, const std::string& head)
{
    Put(path, head);
    ASSERT_EQ(::truncate(path.c_str(), kHugeFile), 0);
}

struct HugeCase {
    const char* name;
    bool tracking;
    bool tied;              // the matching file ties its data file (else one written before ties)
    std::string head;       // the file's first bytes; a hole follows up to 3 GiB
    int result;
    QStringList messages;
};

void PrintTo(const HugeCase& c, std::ostream* os) { *os << c.name; }

struct HugeDataFile : DataFiles, ::testing::WithParamInterface<HugeCase> {};

// Runs `read` in a child process, whose peak memory starts afresh whatever
// this process took before: its result, and by how many kilobytes its peak
// grew.
template <typename Read>
std::pair<long, long> ReadInChild(Read read)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return {-100, -1};
    const pid_t child = fork();
    if (child == 0) {
        SetLogQueue(nullptr);
        const long peakBefore = PeakKilobytes();
        const long figures[2] = {read(), PeakKilobytes() - peakBefore};
        _exit(::write(channel[1], figures, sizeof figures) == sizeof figures ? 0 : 1);
    }
    ::close(channel[1]);
    long figures[2] = {-100, -1};
    const bool got = child > 0 && ::read(channel[0], figures, sizeof figures) == sizeof figures;
    ::close(channel[0]);
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
    return got ? std::make_pair(figures[0], figures[1]) : std::make_pair(-100L, -1L);
}

// Refused at once with the line of a damaged (or an out-of-date) file,
// before the file is read: memory does not grow by its size.
TEST_P(HugeDataFile, IsRefusedBeforeItIsRead)
{
    const HugeCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(WriteSmallAnalysis());
    if (!c.tied)
        WriteCurrentMatchingFiles();
    PutHuge(c.tracking ? Tracking() : Stabilizing(), c.head);
    Stabilizer back;
    SetPaths(back, dir, source);
    const auto read = [&] {
        return c.tracking ? back.ReadTrackingFile(AnalysisParameters{}) : back.ReadStabilizationFile();
    };
    const auto [result, grown] = ReadInChild(read);
    EXPECT_EQ(result, c.result);
    EXPECT_GE(grown, 0);
    EXPECT_LT(grown, 64 * 1024) << "kilobytes taken to refuse a file of 3 GiB";
    log.Clear();
    EXPECT_EQ(read(), c.result);
    EXPECT_EQ(log.Texts(), c.messages);
    EXPECT_FALSE(back.TrackingLoaded || back.MotionPresent);
}

const std::string kRealTracking = Int(3) + Points({}) + Points(SomePoints(4, 1)) + Points(SomePoints(5, 2));
const std::string kRealMotion = Int(2) + Raw(1.0) + Raw(2.0) + Raw(0.01) + Raw(3.0) + Raw(4.0) + Raw(0.02);

INSTANTIATE_TEST_SUITE_P(
    Files, HugeDataFile,
    ::testing::Values(
        HugeCase{"tracking_file_then_a_hole", true, false, kRealTracking, -1,
                 {"Tracking file damaged (extra bytes): Tracking.dat"}},
        // A frame that claims more points than 3 GiB hold.
        HugeCase{"tracking_frame_beyond_the_end", true, false, Int(2) + Points({}) + Int(500000000), -1,
                 {"Tracking file damaged (cut short): Tracking.dat"}},
        // Frames of more points than are stored are skipped, never read.
        HugeCase{"tracking_frames_skipped", true, false, Int(2) + Points({}) + Int(200000000), -1,
                 {"Tracking file damaged (extra bytes): Tracking.dat"}},
        HugeCase{"stabilizing_file_then_a_hole", false, false, kRealMotion, -1,
                 {"Stabilizing file damaged (extra bytes): Stabilize.dat"}},
        HugeCase{"stabilizing_most_entries", false, false, Int(39999999), -1,
                 {"Stabilizing file damaged (extra bytes): Stabilize.dat"}},
        // A matching file that ties its data file knows the size it must have.
        HugeCase{"tracking_file_tied", true, true, kRealTracking, 2,
                 {"Data file out of date!", "Tracking file out of date!"}},
        HugeCase{"stabilizing_file_tied", false, true, kRealMotion, 2,
                 {"Data file out of date!", "Stabilizing file out of date!"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A pipe in a data file's place has no size to check: refused as a file
// that cannot be read, without waiting for a writer.
TEST_F(DataFiles, APipeInPlaceOfADataFileIsRefusedAtOnce)
{
    WriteCurrentMatchingFiles();
    for (const bool tracking : {true, false}) {
        const std::string path = tracking ? Tracking() : Stabilizing();
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SetLogQueue(nullptr);
            alarm(120);  // a read that waits for a writer ends here
            Stabilizer back;
            SetPaths(back, dir, source);
            _exit(tracking ? back.ReadTrackingFile(AnalysisParameters{}) : back.ReadStabilizationFile());
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the read waited for a writer";
        EXPECT_EQ(WEXITSTATUS(status), 1);
    }
    Stabilizer back;
    SetPaths(back, dir, source);
    log.Clear();
    EXPECT_EQ(back.ReadTrackingFile(AnalysisParameters{}), 1);
    EXPECT_EQ(back.ReadStabilizationFile(), 1);
    EXPECT_EQ(log.Texts(), (QStringList{"Tracking file loading failed!", "Stabilizing file access error!"}));
}

// Each kind of file in the place of a data file or its ".cfg": a regular
// file or a link to one is read; anything else is refused at once with the
// lines of a file that cannot be opened (a pipe without writer would hold
// the job, which Abort cannot end); a file of /proc that says 0 bytes is
// read no further than the matching file's records, or is an empty data
// file.
struct KindTarget {
    const char* name;
    bool tracking;  // the tracking pair, else the stabilizing one
    bool cfg;       // the ".cfg", else the data file
};

void PrintTo(const KindTarget& t, std::ostream* os) { *os << t.name; }

struct FileKinds : DataFiles, ::testing::WithParamInterface<std::tuple<filekinds::Kind, KindTarget>> {};

TEST_P(FileKinds, AreReadOrRefusedAtOnce)
{
    const auto& [kind, target] = GetParam();
    WriteCurrentMatchingFiles();
    Put(Tracking(), kRealTracking);
    Put(Stabilizing(), kRealMotion);
    const std::string path =
        target.cfg ? (target.tracking ? TrackingCfg() : StabilizingCfg()) : (target.tracking ? Tracking() : Stabilizing());
    const std::string content = Bytes(path);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_TRUE(filekinds::Make(kind, path, content));
    const auto read = [&, tracking = target.tracking] {
        Stabilizer back;
        SetPaths(back, dir, source);
        return tracking ? back.ReadTrackingFile(AnalysisParameters{}) : back.ReadStabilizationFile();
    };
    const bounded::Outcome outcome = bounded::InChild([&] {
        SetLogQueue(nullptr);
        return std::to_string(read());
    });
    ASSERT_TRUE(outcome.ended) << "the read did not end";

    const std::string name = std::string(kind.name);
    const QString failed = target.tracking ? "Tracking file loading failed!"
                                           : target.cfg ? "Stabilizing file loading failed!"
                                                        : "Stabilizing file access error!";
    int result = 1;
    QStringList lines = target.cfg ? QStringList{"Could not open matching file (.cfg)!", failed} : QStringList{failed};
    if (kind.read) {
        result = 0;
        lines.clear();
    } else if (name == "proc_file" && target.cfg) {
        result = 2;  // zeros: no tag, no source
        lines = QStringList{"Out of date!", "Analysis made from another clip: analyse again",
                            target.tracking ? "Tracking file out of date!" : "Stabilizing file out of date!"};
    } else if (name == "proc_file") {
        result = -1;
        lines = QStringList{QString("%1 file damaged (empty): %2")
                                .arg(target.tracking ? "Tracking" : "Stabilizing",
                                     target.tracking ? "Tracking.dat" : "Stabilize.dat")};
    }
    EXPECT_EQ(outcome.text, std::to_string(result));
    log.Clear();
    EXPECT_EQ(read(), result);
    EXPECT_EQ(log.Texts(3), lines);
}

const KindTarget kKindTargets[] = {{"tracking_cfg", true, true},
                                   {"stabilizing_cfg", false, true},
                                   {"tracking_data", true, false},
                                   {"stabilizing_data", false, false}};

INSTANTIATE_TEST_SUITE_P(Files, FileKinds,
                         ::testing::Combine(::testing::ValuesIn(filekinds::kKinds), ::testing::ValuesIn(kKindTargets)),
                         [](const auto& info) {
                             return std::string(std::get<1>(info.param).name) + "_" + std::get<0>(info.param).name;
                         });

// The descriptors this process holds.
int OpenDescriptors()
{
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                          std::filesystem::directory_iterator())) - 1;
}

// A data file its matching file ties, of a size no memory holds (a hole of
// 1 TiB): refused as out of memory, and its descriptor does not stay open.
TEST_F(DataFiles, ATiedDataFileNoMemoryHoldsIsRefusedAndClosed)
{
    if (!bounded::FailedAllocationsAnswerNull())
        return;
    const int64_t huge = int64_t(1) << 40;
    Put(StabilizingCfg(), MatchingBytes(source, Int(kCentreShiftsTag)) + "DATA" + Raw(huge) + Raw(uint64_t(7)));
    Put(Stabilizing(), Int(2));
    ASSERT_EQ(::truncate(Stabilizing().c_str(), huge), 0);
    Stabilizer back;
    SetPaths(back, dir, source);
    const int before = OpenDescriptors();
    EXPECT_EQ(back.ReadStabilizationFile(), -1);
    EXPECT_EQ(OpenDescriptors(), before) << "a descriptor left open";
    EXPECT_EQ(log.Texts(3), QStringList{"Out of memory!"});
    EXPECT_FALSE(back.MotionPresent);
}

}  // namespace
