/*
 * Runs PosRotStabilizer's analysis, stabilizing and file reading on generated clips, and checks
 * the motion found against the motion each clip was made with. The AnalysisJobs fixture points the
 * stabilizer's path buffers at a per-test scratch folder and captures the log. Each test then
 * checks the return code, WorkState, the TrackingLoaded and MotionPresent flags, the leading
 * counts in the data files and the logged lines. WorkState is shared with the job: it reads 0
 * while the job runs, a test writes 1 to ask for a stop, and the job writes 2 when it ends,
 * whether it succeeds, fails or stops. Failure cases seed the data files with known text to show
 * that they are left as they were.
 */
#include <gtest/gtest.h>

#include <QThread>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "stabilizer/MotionEstimation.h"
#include "stabilizer/PosRotStabilizer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMedia.h"

namespace {

using testmedia::ClipSpec;
using testmedia::Container;

std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, because the stream is already failed.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads the first four bytes of the file as an int32 in host byte order. A missing file or one
// shorter than 4 bytes gives -1.
int32_t StoredCount(const std::string& path)
{
    const std::string bytes = Bytes(path);
    int32_t n = -1;
    if (bytes.size() >= 4)
        std::memcpy(&n, bytes.data(), 4);
    return n;
}

// A 640×360, 40-frame shaking clip. Tests shorten it or change its container as needed.
ClipSpec Shake(Container container = Container::Mp4H264)
{
    ClipSpec clipSpec;
    clipSpec.container = container;
    clipSpec.width = 640;
    clipSpec.height = 360;
    clipSpec.frames = 40;
    clipSpec.shake = true;
    return clipSpec;
}

// Runs the analysis on a thread of its own and stops it with the window's
// stop protocol as soon as it runs (write 1, wait for the job to write 2).
int AnalyseAndStop(PosRotStabilizer& s)
{
    int result = -100;
    std::thread job([&] { result = s.AnalyseVideo(AnalysisParameters{}); });
    // The stop flag is written only after the job has reset WorkState to 0. A 1 written earlier
    // would be overwritten when the job starts.
    while (s.WorkState != 0)
        std::this_thread::yield();
    s.WorkState = 1;
    while (s.WorkState != 2)
        QThread::usleep(10000);
    // result is read only after join, so the main thread never reads it while the job thread may
    // still write it.
    job.join();
    return result;
}

// The known shift of the frame centre from frame index-1 to frame index.
cv::Point2d CentreShift(const ClipSpec& clipSpec, int index)
{
    const cv::Point2d c = FrameCentre(clipSpec.height, clipSpec.width);
    // Dx and Dy are compared with how far the frame centre moves, not with the matrix's
    // translation column. A rotation alone therefore also shifts the centre.
    return testmedia::Carry(testmedia::ExpectedMotion(clipSpec, index), c) - c;
}

struct AnalysisJobs : ::testing::Test {
    LogCapture log;
    std::string dir = testmedia::ScratchDir("analysis");
    PosRotStabilizer s;

    void Use(const std::string& source)
    {
        ASSERT_FALSE(source.empty());
        // snprintf truncates and always ends with a zero, so an overlong scratch path cannot
        // overrun a buffer.
        std::snprintf(s.Paths.SourcePath, sizeof s.Paths.SourcePath, "%s", source.c_str());
        std::snprintf(s.Paths.TrackingPath, 512, "%s/Tracking.dat", dir.c_str());
        std::snprintf(s.Paths.TrackingCfgPath, 512, "%s/Tracking.dat.cfg", dir.c_str());
        std::snprintf(s.Paths.StabilizationPath, 512, "%s/Stabilize.dat", dir.c_str());
        std::snprintf(s.Paths.StabilizationCfgPath, 512, "%s/Stabilize.dat.cfg", dir.c_str());
    }
    int32_t TrackingFrames() const { return StoredCount(s.Paths.TrackingPath); }
    int32_t StabilizingEntries() const { return StoredCount(s.Paths.StabilizationPath); }
};

TEST_F(AnalysisJobs, RecoversTheCameraMotionOfAShakingClip)
{
    const ClipSpec clipSpec = Shake();
    Use(testmedia::MakeClip(clipSpec));
    ASSERT_EQ(s.AnalyseVideo(AnalysisParameters{}), 0);
    EXPECT_EQ(s.WorkState, 2);
    EXPECT_TRUE(s.TrackingLoaded);
    EXPECT_TRUE(s.MotionPresent);
    EXPECT_EQ(s.Width, 640);
    EXPECT_EQ(s.Height, 360);
    EXPECT_EQ(s.Fps, 25);

    // Each array holds one entry per frame. Dx[i-1] is the motion from frame i-1 to frame i, and
    // frame 0 has no tracked points.
    const size_t n = clipSpec.frames;
    ASSERT_EQ(s.TrackedPoints.size(), n);
    ASSERT_EQ(s.MotionCount, n);
    ASSERT_EQ(s.Dx.size(), n);
    EXPECT_TRUE(s.TrackedPoints[0].empty());
    double errX = 0, errY = 0, errA = 0;
    for (size_t i = 1; i < n; ++i) {
        EXPECT_GE(s.TrackedPoints[i].size(), 20u) << "frame " << i;
        const cv::Mat m = testmedia::ExpectedMotion(clipSpec, static_cast<int>(i));
        const cv::Point2d shift = CentreShift(clipSpec, static_cast<int>(i));
        errX += std::abs(s.Dx[i - 1] - shift.x);
        errY += std::abs(s.Dy[i - 1] - shift.y);
        // The rotation angle is taken from the expected matrix as atan2 of its (1,0) and (0,0)
        // entries.
        errA += std::abs(s.Angle[i - 1] - std::atan2(m.at<double>(1, 0), m.at<double>(0, 0)));
    }
    // Average errors over the 39 frame steps must stay under 0.3 pixel per axis and 0.002 radian.
    EXPECT_LT(errX / (n - 1), 0.3);
    EXPECT_LT(errY / (n - 1), 0.3);
    EXPECT_LT(errA / (n - 1), 0.002);
    // The last frame against itself.
    EXPECT_NEAR(s.Dx[n - 1], 0.0, 1e-6);
    EXPECT_NEAR(s.Angle[n - 1], 0.0, 1e-6);

    EXPECT_EQ(TrackingFrames(), clipSpec.frames);
    EXPECT_EQ(StabilizingEntries(), clipSpec.frames);
    // Path block, size and rate, the analysis parameters, the clip's
    // identity, the tie to the tracking file.
    EXPECT_EQ(Bytes(s.Paths.TrackingCfgPath).size(), 320u);
    const QStringList progress = log.Texts(4);
    ASSERT_EQ(progress.size(), 1);
    // For 40 frames exactly one progress line appears, at frame 20. The text has two spaces after
    // the dash.
    EXPECT_TRUE(progress[0].startsWith("Frame: 20/40 -  Tracked points : ")) << progress[0].toStdString();
    EXPECT_EQ(log.Texts(1), (QStringList{"Tracking file written!", "Stabilizing file written!"}));

    // The files read back into a new stabilizer give the same data.
    PosRotStabilizer again;
    // Copying the whole path block makes the new stabilizer read exactly the files this analysis
    // wrote.
    std::memcpy(&again.Paths, &s.Paths, sizeof s.Paths);
    ASSERT_EQ(again.ReadTrackingFile(AnalysisParameters{}), 0);
    ASSERT_EQ(again.ReadStabilizationFile(), 0);
    EXPECT_EQ(again.Dx, s.Dx);
    EXPECT_EQ(again.Angle, s.Angle);
    for (size_t i = 0; i < n; ++i) {
        // Only frames with at least three tracked points are compared after reading back.
        if (s.TrackedPoints[i].size() >= 3) {
            EXPECT_EQ(again.TrackedPoints[i], s.TrackedPoints[i]) << "frame " << i;
        }
    }
}

// Whatever the container records (Matroska and WebM record no frame count),
// every decoded frame is analysed.
class EveryContainer : public AnalysisJobs, public ::testing::WithParamInterface<Container> {};

TEST_P(EveryContainer, IsAnalysedToItsTrueFrameCount)
{
    ClipSpec clipSpec;
    clipSpec.container = GetParam();
    clipSpec.frames = 27;
    clipSpec.shake = true;
    Use(testmedia::MakeClip(clipSpec));
    ASSERT_EQ(s.AnalyseVideo(AnalysisParameters{}), 0);
    EXPECT_EQ(s.TrackedPoints.size(), 27u);
    EXPECT_EQ(s.MotionCount, 27u);
    EXPECT_EQ(TrackingFrames(), 27);
    EXPECT_EQ(StabilizingEntries(), 27);
    EXPECT_TRUE(s.MotionPresent);
}

INSTANTIATE_TEST_SUITE_P(Containers, EveryContainer,
                         ::testing::Values(Container::Mp4H264, Container::WebmVp9, Container::MkvH264,
                                           Container::AviMjpeg),
                         [](const auto& info) {
                             ClipSpec clipSpec;
                             clipSpec.container = info.param;
                             // Each case is labelled by the suffix after the last dot of the
                             // clip's file name.
                             const std::string name = clipSpec.FileName();
                             return name.substr(name.rfind('.') + 1);
                         });

TEST_F(AnalysisJobs, AClipOfTwoFramesGivesTwoEntries)
{
    ClipSpec clipSpec = Shake();
    clipSpec.frames = 2;
    Use(testmedia::MakeClip(clipSpec));
    ASSERT_EQ(s.AnalyseVideo(AnalysisParameters{}), 0);
    EXPECT_EQ(s.TrackedPoints.size(), 2u);
    EXPECT_EQ(s.MotionCount, 2u);
    // With two frames there is a single step, so a wider tolerance of 0.5 pixel is used than the
    // averaged bound above.
    EXPECT_NEAR(s.Dx[0], CentreShift(clipSpec, 1).x, 0.5);
    EXPECT_NEAR(s.Dx[1], 0.0, 1e-6);
    EXPECT_EQ(StabilizingEntries(), 2);
}

// One frame holds no motion: the analysis says so, by the clip's name, and
// leaves the data files of an earlier analysis alone.
TEST_F(AnalysisJobs, AOneFrameClipIsTooShortToStabilize)
{
    ClipSpec clipSpec;
    clipSpec.frames = 1;
    const std::string clip = testmedia::MakeClip(clipSpec);
    Use(clip);
    // Each file gets the text "old <its path>", so any later write to it shows up as changed
    // content.
    for (const char* path : {s.Paths.TrackingPath, s.Paths.TrackingCfgPath, s.Paths.StabilizationPath,
                             s.Paths.StabilizationCfgPath})
        std::ofstream(path) << "old " << path;
    EXPECT_EQ(s.AnalyseVideo(AnalysisParameters{}), 2);
    EXPECT_EQ(s.WorkState, 2);
    EXPECT_FALSE(s.TrackingLoaded);
    EXPECT_FALSE(s.MotionPresent);
    // The failure line names the clip by the part after its last '/' only.
    const std::string name = clip.substr(clip.find_last_of('/') + 1);
    EXPECT_EQ(log.Texts(3), QStringList{QString::fromStdString("Analysis failed, too short to stabilize: " + name)});
    EXPECT_FALSE(log.Texts(1).contains("Tracking file written!"));
    for (const char* path : {s.Paths.TrackingPath, s.Paths.TrackingCfgPath, s.Paths.StabilizationPath,
                             s.Paths.StabilizationCfgPath})
        EXPECT_EQ(Bytes(path), std::string("old ") + path);
}

TEST_F(AnalysisJobs, AFlatBlackClipIsAnalysedAsStill)
{
    ClipSpec clipSpec;
    clipSpec.flatBlack = true;
    clipSpec.frames = 12;
    Use(testmedia::MakeClip(clipSpec));
    ASSERT_EQ(s.AnalyseVideo(AnalysisParameters{}), 0);
    ASSERT_EQ(s.MotionCount, 12u);
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_TRUE(s.TrackedPoints[i].empty());
        EXPECT_EQ(s.Dx[i], 0.0);
        EXPECT_EQ(s.Dy[i], 0.0);
        EXPECT_EQ(s.Angle[i], 0.0);
    }
}

TEST_F(AnalysisJobs, AStopRequestEndsTheAnalysisAndLeavesTheFilesAlone)
{
    ClipSpec clipSpec = Shake();
    clipSpec.frames = 200;
    Use(testmedia::MakeClip(clipSpec));
    for (const char* path : {s.Paths.TrackingPath, s.Paths.TrackingCfgPath, s.Paths.StabilizationPath,
                             s.Paths.StabilizationCfgPath})
        std::ofstream(path) << "old " << path;
    // A stopped analysis returns 10. Fewer than 199 motion entries shows it stopped before
    // covering the 200 frames.
    EXPECT_EQ(AnalyseAndStop(s), 10);
    EXPECT_LT(s.MotionCount, 199u);
    EXPECT_FALSE(s.TrackingLoaded);
    EXPECT_FALSE(s.MotionPresent);
    EXPECT_EQ(log.Texts(1), QStringList{"Analyse aborted!"});
    for (const char* path : {s.Paths.TrackingPath, s.Paths.TrackingCfgPath, s.Paths.StabilizationPath,
                             s.Paths.StabilizationCfgPath})
        EXPECT_EQ(Bytes(path), std::string("old ") + path);
}

// A stopped re-analysis leaves records that hold only the frames it reached:
// they no longer count as present, so no export runs on them, and reading
// the data files brings back the complete data of the run before.
TEST_F(AnalysisJobs, AStoppedReanalysisDoesNotPassForCompleteData)
{
    ClipSpec clipSpec = Shake();
    clipSpec.frames = 200;
    Use(testmedia::MakeClip(clipSpec));
    std::snprintf(s.Paths.ExportPath, 512, "%s/Export.ivf", dir.c_str());
    ASSERT_EQ(s.AnalyseVideo(AnalysisParameters{}), 0);
    ASSERT_TRUE(s.TrackingLoaded && s.MotionPresent);

    ASSERT_EQ(AnalyseAndStop(s), 10);
    ASSERT_LT(s.TrackedPoints.size(), 200u);

    EXPECT_FALSE(s.TrackingLoaded);
    EXPECT_FALSE(s.MotionPresent);
    // With the flags cleared, the export is refused with 2 and no Export.mkv appears.
    EXPECT_EQ(s.ExportVideo(ExportParameters{}), 2);
    EXPECT_FALSE(std::ifstream(dir + "/Export.mkv").good());
    // Reading the files back restores all 200 frames written by the first, complete run, because
    // the stopped run wrote nothing.
    ASSERT_EQ(s.ReadTrackingFile(AnalysisParameters{}), 0);
    ASSERT_EQ(s.ReadStabilizationFile(), 0);
    EXPECT_EQ(s.TrackedPoints.size(), 200u);
    EXPECT_EQ(s.MotionCount, 200u);
}

TEST_F(AnalysisJobs, AMissingSourceFailsWithoutTouchingAnything)
{
    Use(dir + "/no such video.mp4");
    EXPECT_EQ(s.AnalyseVideo(AnalysisParameters{}), -1);
    EXPECT_EQ(s.WorkState, 2);
    EXPECT_FALSE(s.TrackingLoaded);
    EXPECT_FALSE(std::ifstream(s.Paths.TrackingPath).good());
}

TEST_F(AnalysisJobs, AFileWithoutFramesIsNotAnalysed)
{
    // A Matroska file whose clusters are zeroed after their start: the video
    // stream is there, no frame of it decodes.
    ClipSpec clipSpec;
    clipSpec.container = Container::MkvH264;
    clipSpec.frames = 5;
    const std::string clip = Bytes(testmedia::MakeClip(clipSpec));
    // The search finds where the first cluster starts.
    const size_t cluster = clip.find("\x1F\x43\xB6\x75");
    ASSERT_NE(cluster, std::string::npos);
    const std::string damaged = dir + "/no frames.mkv";
    std::string bytes = clip.substr(0, cluster + 64);
    // The cut clip is padded with zeros back to its full size, so the file keeps its length but no
    // frame data can be decoded.
    bytes.resize(clip.size(), '\0');
    std::ofstream(damaged, std::ios::binary) << bytes;
    Use(damaged);
    EXPECT_EQ(s.AnalyseVideo(AnalysisParameters{}), -1);
    EXPECT_EQ(s.WorkState, 2);
    EXPECT_FALSE(s.MotionPresent);
    EXPECT_FALSE(std::ifstream(s.Paths.StabilizationPath).good());
    EXPECT_EQ(log.Texts(3), QStringList{"No frame could be read from the source video!"});
}

TEST_F(AnalysisJobs, StabilizingWithoutTrackingDataIsRefused)
{
    Use(dir + "/unused.mp4");
    // MotionPresent is set beforehand to show that the refusal also clears it.
    s.MotionPresent = true;
    EXPECT_EQ(s.StabilizeVideo(AnalysisParameters{}), 2);
    EXPECT_FALSE(s.MotionPresent);
    EXPECT_EQ(s.WorkState, 2);
    EXPECT_EQ(log.Texts(), QStringList{"No Tracking Data (execute Analyse Source Video)!"});
}

TEST_F(AnalysisJobs, StabilizingRecomputesTheMotionFromTheTrackedPoints)
{
    const ClipSpec clipSpec = Shake(Container::WebmVp9);
    Use(testmedia::MakeClip(clipSpec));
    ASSERT_EQ(s.AnalyseVideo(AnalysisParameters{}), 0);
    const std::vector<double> dx = s.Dx, dy = s.Dy, angle = s.Angle;

    // Current motion in memory: nothing to do.
    log.Clear();
    // With current motion in memory nothing is recomputed, so no level-1 line appears.
    EXPECT_EQ(s.StabilizeVideo(AnalysisParameters{}), 0);
    EXPECT_TRUE(log.Texts(1).isEmpty());

    // Without a stabilizing file the motion is computed again from the points.
    std::remove(s.Paths.StabilizationCfgPath);
    s.MotionPresent = false;
    s.ResizeMotion(0);
    log.Clear();
    EXPECT_EQ(s.StabilizeVideo(AnalysisParameters{}), 0);
    EXPECT_TRUE(s.MotionPresent);
    EXPECT_EQ(s.MotionCount, size_t(clipSpec.frames));
    EXPECT_EQ(s.Dx, dx);
    EXPECT_EQ(s.Dy, dy);
    EXPECT_EQ(s.Angle, angle);
    EXPECT_EQ(log.Texts(1), (QStringList{"Start Stabilizing!", "Stabilizing file written!", "Stabilizing done!"}));
}

TEST_F(AnalysisJobs, StabilizingWithOtherParametersAnalysesAgain)
{
    ClipSpec clipSpec = Shake();
    clipSpec.frames = 10;
    Use(testmedia::MakeClip(clipSpec));
    ASSERT_EQ(s.AnalyseVideo(AnalysisParameters{}), 0);
    log.Clear();
    // The first field, 50, is read back below as MaxTrackingPoints. A value different from the one
    // the analysis used makes both files out of date, so the clip is analysed again with at most
    // 50 points per frame.
    EXPECT_EQ(s.StabilizeVideo(AnalysisParameters{50, 0, -1}), 0);
    EXPECT_EQ(s.Analysis.MaxTrackingPoints, 50);
    for (size_t i = 1; i < s.TrackedPoints.size(); ++i)
        EXPECT_LE(s.TrackedPoints[i].size(), 50u);
    EXPECT_EQ(log.Texts(3), (QStringList{"Data file out of date!", "Tracking file out of date!"}));
}

}  // namespace
