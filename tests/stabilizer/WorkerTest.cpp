// The worker thread: job codes and results, the stop protocol, failures that
// must not leave the thread, and "Generate All" from a shaky clip to a steady
// Matroska file.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "log/Log.h"
#include "project/ProjectSettings.h"
#include "stabilizer/CameraPath.h"
#include "stabilizer/CameraPathSetup.h"
#include "stabilizer/OpCVThread.h"
#include "stabilizer/PosRotStabilizer.h"
#include "stabilizer/Stabilize.h"
#include "stabilizer/WorkerHolder.h"
#include "tests/support/LeftBehind.h"
#include "tests/support/StalledSource.h"
#include "tests/support/TestMedia.h"
#include "tests/support/Waits.h"

namespace fs = std::filesystem;
using testmedia::ClipSpec;

namespace {

// The project the jobs read, as the window keeps it.
ProjectSettings& Project()
{
    static ProjectSettings project;
    return project;
}

// Stops the running job as the window's Abort does, freeing its source with
// rescue() when given, and waits until the thread has ended.  A job that does
// not stop ends the test program, which is better than running on.
void Stop(OpCVThread* worker, const std::function<void()>& rescue)
{
    const bool stopped = waits::Until([&] {
        if (rescue)
            rescue();
        return (!worker->stabilizer || StopJob(worker->stabilizer, 100)) && worker->wait(100);
    });
    if (!stopped) {
        std::fprintf(stderr, "The job does not stop: the test program ends here.\n");
        std::abort();
    }
}

// Records the worker's SignalFinished as the window receives it: queued into
// this (GUI) thread.
struct FinishedSignal {
    QObject receiver;
    QList<int> results;
    explicit FinishedSignal(OpCVThread* worker)
    {
        QObject::connect(worker, &OpCVThread::SignalFinished, &receiver, [this](int t) { results << t; },
                         Qt::QueuedConnection);
    }
    // Waits for the thread to end, then delivers the queued signal.  A job
    // still running then is stopped as the window's Abort stops it (rescue()
    // frees a source that never delivers) and waited for: nothing of it may
    // run on into the next test, which deletes what it reads.
    int Wait(OpCVThread* worker, int timeoutMs = waits::kJobMs, const std::function<void()>& rescue = {})
    {
        if (!worker->wait(timeoutMs)) {
            ADD_FAILURE() << "the job did not end within " << timeoutMs / 1000 << " s: stopped";
            Stop(worker, rescue);
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(results.size(), 1);
        return results.isEmpty() ? -100 : results.first();
    }
};

// A fresh stabilizer as the window makes it: the old one deleted first.
OpCVThread* FreshStabilizer()
{
    delete WorkerHolder.stabilizer;
    WorkerHolder.stabilizer = nullptr;
    CreateWorker();
    return WorkerHolder.thread;
}

struct Worker : ::testing::Test {
    std::string dir = testmedia::ScratchDir("worker");
    OpCVThread* worker = nullptr;

    void SetUp() override
    {
        worker = FreshStabilizer();
        Project() = ProjectSettings();
        Project().TrackingFile = QString::fromStdString(dir + "/Tracking.dat");
        Project().StabilizationFile = QString::fromStdString(dir + "/Stabilize.dat");
        Project().ExportFile = QString::fromStdString(dir + "/Export $1; 'ü'.ivf");
        TheLog.ClearEntries();
    }
    // The holder as start-up finds it again: the next test makes its own worker.
    void TearDown() override { WorkerHolder.Release(); }
    void UseSource(const std::string& path)
    {
        Project().SourceFile = QString::fromStdString(path);
    }

    // The window's job start: previous = code, code = job, the job's copy of
    // the project, then the thread.  afterTaking runs once the copy is taken,
    // before the thread starts.  Waits for SignalFinished.
    int Run(int job, int timeoutMs = waits::kJobMs, const std::function<void()>& afterTaking = {})
    {
        Project().UpdatePathBuffers();
        ApplyPathSettings(Project());
        FinishedSignal finished(worker);
        worker->previous = worker->code;
        worker->code = job;
        worker->stopRequested = false;
        worker->TakeProject(Project());
        if (afterTaking)
            afterTaking();
        worker->start();
        return finished.Wait(worker, timeoutMs);
    }
    QStringList Texts(int level) const
    {
        QCoreApplication::processEvents();
        QStringList texts;
        for (const LogEntry* e : TheLog.Entries())
            if (e->level == level)
                texts << e->text;
        return texts;
    }
    std::string Mkv() const { return dir + "/Export $1; 'ü'.mkv"; }
};

ClipSpec Small(int frames = 10)
{
    ClipSpec clipSpec;
    clipSpec.frames = frames;
    clipSpec.shake = true;
    return clipSpec;
}

struct JobCase {
    int job;
    bool withSource;
    int result;
};

void PrintTo(const JobCase& c, std::ostream* os) { *os << "job " << c.job; }

class Jobs : public Worker, public ::testing::WithParamInterface<JobCase> {};

TEST_P(Jobs, ResultCodes)
{
    const JobCase c = GetParam();
    UseSource(c.withSource ? testmedia::MakeClip(Small()) : dir + "/missing.mp4");
    EXPECT_EQ(Run(c.job), c.result);
    EXPECT_EQ(worker->code, c.result);
    EXPECT_EQ(worker->stabilizer->WorkState, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Jobs,
    ::testing::Values(JobCase{JobStop, true, JobFailed},  // stop while nothing runs
                      JobCase{JobNone, true, JobNone},
                      JobCase{12, true, 12},  // unknown: nothing runs
                      JobCase{-3, true, -3},
                      JobCase{JobPartlyDone, true, JobPartlyDone},
                      JobCase{JobAnalyse, true, JobDone},
                      JobCase{JobAnalyse, false, JobFailed},        // source missing
                      JobCase{JobStabilize, true, JobPartlyDone},   // without tracking data
                      JobCase{JobExport, true, JobDone},            // without motion: done all the same
                      JobCase{JobGenerateAll, false, JobFailed},    // the analysis fails
                      JobCase{JobReadTracking, true, JobFailed},    // no tracking file
                      JobCase{JobReadData, true, JobFailed}));

// The window changes its project while a job runs (a save, the editors
// stored when a job ends), and a save may rebuild its lists: a job works on
// the copy taken when it was started.  Here the record changes before the
// thread has even begun, so a job that still read it would use every change.
TEST_F(Worker, GenerateAllWorksOnTheProjectAsTakenAtItsStart)
{
    UseSource(testmedia::MakeClip(Small(20)));
    Project().AnalysisParameters.MaxTrackingPoints = 150;
    Project().ExportParameters.EnRescale = true;
    Project().ExportParameters.ExpResH = 160;
    Project().ExportParameters.ExpResV = 96;
    Project().EnGlobalIgnoreList = true;
    Project().IgnoreSections = {IgnoreSection{15, 16, 0.0}};
    EXPECT_EQ(Run(JobGenerateAll, waits::kJobMs,
                  [] {
                      ProjectSettings& p = Project();
                      p.AnalysisParameters.MaxTrackingPoints = 999;
                      p.ExportParameters.ExpResH = 320;
                      p.ExportParameters.ExpResV = 180;
                      p.IgnoreSections = {IgnoreSection{0, 20, 0.0}};
                      p.FlowH.EnableIgnoreSections = true;
                      p.FlowH.IgnoreSections = {IgnoreSection{0, 20, 0.0}};
                  }),
              JobDone);
    EXPECT_EQ(worker->stabilizer->Analysis.MaxTrackingPoints, 150);
    EXPECT_EQ(testmedia::Probe(Mkv(), "width"), "160");
    EXPECT_EQ(testmedia::Probe(Mkv(), "height"), "96");
    ASSERT_EQ(CameraPathX.UsedMotion.size(), 20u);
    ASSERT_EQ(CameraPathX.Motion.size(), 20u);
    EXPECT_NE(CameraPathX.Motion[15], 0.0);
    for (size_t k = 0; k < 20; ++k)  // only the section taken with the job is left out
        EXPECT_EQ(CameraPathX.UsedMotion[k], k == 15 ? 0.0 : CameraPathX.Motion[k]) << k;
}

TEST_F(Worker, NoStabilizerMeansZero)
{
    Stabilize* kept = worker->stabilizer;
    worker->stabilizer = nullptr;
    FinishedSignal finished(worker);
    worker->code = JobAnalyse;
    worker->start();
    EXPECT_EQ(finished.Wait(worker), JobFailed);
    worker->stabilizer = kept;
    EXPECT_EQ(Texts(3), QStringList{"Job not run: no stabilizer!"});
}

// The motion of one clip is never used for another: an export of clip B
// with clip A's analysis in memory writes nothing, and A's data are gone.
TEST_F(Worker, AnotherSourceFindsNoneOfTheAnalysedData)
{
    UseSource(testmedia::MakeClip(Small(10)));
    ASSERT_EQ(Run(JobAnalyse), JobDone);
    ASSERT_TRUE(worker->stabilizer->MotionPresent);
    UseSource(testmedia::MakeClip(Small(24)));
    Run(JobExport);
    EXPECT_FALSE(fs::exists(Mkv()));
    EXPECT_FALSE(worker->stabilizer->MotionPresent);
    EXPECT_FALSE(worker->stabilizer->TrackingLoaded);
    EXPECT_TRUE(worker->stabilizer->TrackedPoints.empty());
}

TEST_F(Worker, SecondCreateMakesOnlyANewStabilizer)
{
    Stabilize* before = WorkerHolder.stabilizer;
    EXPECT_FALSE(CreateWorker());
    EXPECT_EQ(WorkerHolder.thread, worker);
    EXPECT_NE(WorkerHolder.stabilizer, before);
    EXPECT_EQ(worker->stabilizer, WorkerHolder.stabilizer);
    EXPECT_EQ(WorkerHolder.stabilizer->StabilizerKind(), 1);
    EXPECT_EQ(WorkerHolder.stabilizer->WorkState, 2);
    delete before;
}

// The check after every test sees the holder's worker in a program that
// links the stabilizer: a test that leaves it fails.
TEST(LeftBehind, AWorkerLeftInTheHolderIsTold)
{
    const testsupport::ProcessState before = testsupport::ProcessState::Now();
    CreateWorker();
    const std::vector<std::string> told = testsupport::Changes(before, testsupport::ProcessState::Now());
    WorkerHolder.Release();
    EXPECT_EQ(told, std::vector<std::string>{"the worker holder still holds a worker or a stabilizer"});
    EXPECT_TRUE(testsupport::Changes(before, testsupport::ProcessState::Now()).empty());
}

// What exit does to the holder: afterwards nothing points at the freed
// worker, so a late post is dropped and a worker can be made anew.
TEST_F(Worker, AfterTheHolderLetsGoAPostIsDroppedAndAWorkerCanBeMadeAgain)
{
    WorkerHolder.Release();
    EXPECT_EQ(WorkerHolder.thread, nullptr);
    EXPECT_EQ(WorkerHolder.stabilizer, nullptr);
    LogFromThread(3, "posted after the worker went");
    QCoreApplication::processEvents();
    EXPECT_TRUE(TheLog.Entries().isEmpty());

    EXPECT_TRUE(CreateWorker());
    ASSERT_NE(WorkerHolder.thread, nullptr);
    EXPECT_EQ(WorkerHolder.thread->stabilizer, WorkerHolder.stabilizer);
    LogFromThread(3, "posted to the new worker");
    ASSERT_EQ(TheLog.Entries().size(), 1);
    EXPECT_EQ(TheLog.Entries()[0]->text, "posted to the new worker");
}

TEST_F(Worker, ReadingDataWithoutStabilizingMatchIsPartlyDone)
{
    UseSource(testmedia::MakeClip(Small()));
    ASSERT_EQ(Run(JobAnalyse), JobDone);
    fs::remove(dir + "/Stabilize.dat.cfg");
    worker = FreshStabilizer();  // a stabilizer without data, as after a restart
    TheLog.ClearEntries();
    EXPECT_EQ(Run(JobReadData), JobPartlyDone);
    const QStringList errors = Texts(3);
    ASSERT_GE(errors.size(), 2);
    EXPECT_EQ(errors[errors.size() - 2], "Could not open matching file (.cfg)!");
    EXPECT_EQ(errors.last(), "Stabilizing file loading failed!");
    // Both files current: done.
    ASSERT_EQ(Run(JobAnalyse), JobDone);
    worker = FreshStabilizer();
    EXPECT_EQ(Run(JobReadData), JobDone);
}

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

template <typename T>
std::string Raw(T value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// A stabilizing file that must not be used but computed again from the
// tracking file: one from before the shifts were measured at the frame
// centre (the shifts of the top-left corner, the stabilizer kind alone in
// its matching file), or one that is not the file its matching file ties (a
// crash between the renames of their group left another analysis's file).
struct StaleMotion : Worker, ::testing::WithParamInterface<bool> {};

TEST_P(StaleMotion, IsComputedAgainFromTheTrackingFile)
{
    const bool notTheTiedFile = GetParam();
    ClipSpec clipSpec = Small(20);
    clipSpec.zoomJitter = true;
    UseSource(testmedia::MakeClip(clipSpec));
    ASSERT_EQ(Run(JobAnalyse), JobDone);
    const auto* analysed = dynamic_cast<PosRotStabilizer*>(WorkerHolder.stabilizer);
    ASSERT_TRUE(analysed);
    const std::vector<double> dx = analysed->Dx, dy = analysed->Dy, angle = analysed->Angle;
    const std::string tracking = FileBytes(dir + "/Tracking.dat");

    std::string oldCfg = FileBytes(dir + "/Stabilize.dat.cfg");
    // With the clip's identity, the tie and the tracking file's tie, which
    // files of that time lacked.
    ASSERT_EQ(oldCfg.size(), 332u);
    oldCfg.resize(272);
    oldCfg.replace(268, 4, Raw<int32_t>(1));
    std::string oldData = Raw<int32_t>(clipSpec.frames);
    for (int i = 1; i <= clipSpec.frames; ++i) {
        const cv::Mat m = i < clipSpec.frames ? testmedia::ExpectedMotion(clipSpec, i) : cv::Mat::eye(2, 3, CV_64F);
        oldData += Raw(m.at<double>(0, 2)) + Raw(m.at<double>(1, 2)) + Raw(std::atan2(m.at<double>(1, 0), m.at<double>(0, 0)));
    }
    if (notTheTiedFile) {
        // Another analysis's motion of the same length beside the current ".cfg".
        std::string other = Raw<int32_t>(clipSpec.frames);
        for (int i = 0; i < clipSpec.frames; ++i)
            other += Raw(0.25) + Raw(-0.25) + Raw(0.0);
        std::ofstream(dir + "/Stabilize.dat", std::ios::binary) << other;
    } else {
        std::ofstream(dir + "/Stabilize.dat.cfg", std::ios::binary) << oldCfg;
        std::ofstream(dir + "/Stabilize.dat", std::ios::binary) << oldData;
    }

    worker = FreshStabilizer();  // as after a restart
    TheLog.ClearEntries();
    EXPECT_EQ(Run(JobReadData), JobDone);
    EXPECT_EQ(Texts(3), (QStringList{"Data file out of date!", "Stabilizing file out of date!"}));
    EXPECT_TRUE(Texts(1).contains("Stabilizing done!"));
    const auto* again = dynamic_cast<PosRotStabilizer*>(WorkerHolder.stabilizer);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->MotionPresent);
    ASSERT_EQ(again->Dx.size(), dx.size());
    for (size_t i = 0; i < dx.size(); ++i) {
        EXPECT_NEAR(again->Dx[i], dx[i], 0.01) << i;
        EXPECT_NEAR(again->Dy[i], dy[i], 0.01) << i;
        EXPECT_NEAR(again->Angle[i], angle[i], 1e-4) << i;
    }
    // The files now hold the motion with its current meaning; the tracking file is untouched.
    EXPECT_EQ(FileBytes(dir + "/Tracking.dat"), tracking);
    const std::string cfg = FileBytes(dir + "/Stabilize.dat.cfg");
    EXPECT_EQ(cfg.substr(268, 4), Raw<int32_t>(1 + 256));
    EXPECT_EQ(cfg.substr(cfg.size() - 40, 4), "DATA");  // tied to the file written with it
    EXPECT_EQ(cfg.substr(cfg.size() - 20, 4), "TRCK");  // and to the tracking file it was made from
    const std::vector<double> recomputed = again->Dx;
    worker = FreshStabilizer();
    EXPECT_EQ(Run(JobReadData), JobDone);
    const auto* read = dynamic_cast<PosRotStabilizer*>(WorkerHolder.stabilizer);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Dx, recomputed);
}

INSTANTIATE_TEST_SUITE_P(Worker, StaleMotion, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "not_the_tied_file" : "corner_shifts"; });

// The shaky clip with its pixels squeezed to three quarters of their width
// and stated 4:3 (as DV and HDV store pictures): shown, it is the clip.
std::string Squeezed(const ClipSpec& clipSpec)
{
    const std::string square = testmedia::MakeClip(clipSpec);
    const std::string name = "worker_squeezed_" + std::to_string(clipSpec.frames) + ".mp4";
    return testmedia::MakeMediaFile(name, [&](const std::string& into) {
        const std::string size = "scale=" + std::to_string(clipSpec.width * 3 / 4) + ":" +
                                 std::to_string(clipSpec.height) + ":flags=bicubic,setsar=4/3";
        return !square.empty() && testmedia::RunProgram({"ffmpeg", "-v", "error", "-y", "-i", square, "-vf", size,
                                                         "-c:v", "libx264", "-crf", "12", "-f", "mp4", into}) == 0;
    });
}

// The motion of pixels that are not square is measured in the shape the
// picture is shown in: the shifts of the clip's centre in display units
// (measured in stored pixels, the horizontal ones came out 3/4 as large).
TEST_F(Worker, MotionOfSqueezedPixelsIsMeasuredAsShown)
{
    const ClipSpec clipSpec = Small(20);
    UseSource(Squeezed(clipSpec));
    ASSERT_EQ(Run(JobAnalyse), JobDone);
    const auto* s = dynamic_cast<PosRotStabilizer*>(WorkerHolder.stabilizer);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->Dx.size(), 20u);
    const cv::Point2d centre = FrameCentre(clipSpec.height, clipSpec.width);
    double dxError = 0, dyError = 0, dxSize = 0;
    for (int i = 1; i < clipSpec.frames; ++i) {
        const cv::Point2d shift = testmedia::Carry(testmedia::ExpectedMotion(clipSpec, i), centre) - centre;
        dxError += std::abs(s->Dx[i - 1] - shift.x);
        dyError += std::abs(s->Dy[i - 1] - shift.y);
        dxSize += std::abs(shift.x);
    }
    const int pairs = clipSpec.frames - 1;
    ASSERT_GT(dxSize / pairs, 3.0) << "px/frame";
    EXPECT_LT(dxError / pairs, 0.25) << "px/frame, of " << dxSize / pairs;
    EXPECT_LT(dyError / pairs, 0.25) << "px/frame";
}

// Motion of pixels that are not square written before it was measured in
// display units (its matching file marks it as other motion is marked) is
// out of date, and computed again from the tracking file.
TEST_F(Worker, MotionOfSqueezedPixelsInStoredPixelsIsComputedAgain)
{
    UseSource(Squeezed(Small(20)));
    ASSERT_EQ(Run(JobAnalyse), JobDone);
    std::string cfg = FileBytes(dir + "/Stabilize.dat.cfg");
    ASSERT_EQ(cfg.substr(268, 4), Raw<int32_t>(1 + 256 + 512));
    cfg.replace(268, 4, Raw<int32_t>(1 + 256));
    std::ofstream(dir + "/Stabilize.dat.cfg", std::ios::binary) << cfg;
    worker = FreshStabilizer();
    TheLog.ClearEntries();
    EXPECT_EQ(Run(JobReadData), JobDone);
    EXPECT_EQ(Texts(3), (QStringList{"Data file out of date!", "Stabilizing file out of date!"}));
    EXPECT_TRUE(Texts(1).contains("Stabilizing done!"));
    EXPECT_EQ(FileBytes(dir + "/Stabilize.dat.cfg").substr(268, 4), Raw<int32_t>(1 + 256 + 512));
}

// An analysis with other settings that ended between its two pairs (killed,
// or failing to write the stabilizing pair) leaves its tracking pair beside
// the stabilizing pair of the analysis before: reading the data computes
// that motion again from the tracking file read, and records which.
TEST_F(Worker, MotionOfTheAnalysisBeforeBesideNewTrackingDataIsComputedAgain)
{
    UseSource(testmedia::MakeClip(Small(20)));
    Project().AnalysisParameters.MaxTrackingPoints = 10;
    ASSERT_EQ(Run(JobAnalyse), JobDone);
    const std::string oldTracking = FileBytes(dir + "/Tracking.dat");
    const std::string oldMotion = FileBytes(dir + "/Stabilize.dat"), oldCfg = FileBytes(dir + "/Stabilize.dat.cfg");
    Project().AnalysisParameters.MaxTrackingPoints = 200;
    ASSERT_EQ(Run(JobAnalyse), JobDone);
    ASSERT_TRUE(FileBytes(dir + "/Tracking.dat") != oldTracking) << "the same tracking data twice";
    std::ofstream(dir + "/Stabilize.dat", std::ios::binary) << oldMotion;
    std::ofstream(dir + "/Stabilize.dat.cfg", std::ios::binary) << oldCfg;

    worker = FreshStabilizer();  // as after a restart
    TheLog.ClearEntries();
    EXPECT_EQ(Run(JobReadData), JobDone);
    EXPECT_EQ(Texts(3), (QStringList{"Data file out of date!", "Stabilizing file out of date!"}));
    EXPECT_TRUE(Texts(1).contains("Stabilizing done!"));
    const std::string cfg = FileBytes(dir + "/Stabilize.dat.cfg");
    EXPECT_NE(cfg, oldCfg);

    // Made from the tracking file read, the motion now reads as it is.
    worker = FreshStabilizer();
    TheLog.ClearEntries();
    EXPECT_EQ(Run(JobReadData), JobDone);
    EXPECT_TRUE(Texts(3).isEmpty()) << Texts(3).join('\n').toStdString();
    EXPECT_EQ(FileBytes(dir + "/Stabilize.dat.cfg"), cfg);
}

// Tracking data that are not the file their ".cfg" ties (a crash between the
// renames of their group left another analysis's file) are refused: the
// analysis is made again.
TEST_F(Worker, TrackingDataNotTheTiedFileAreOutOfDate)
{
    UseSource(testmedia::MakeClip(Small(20)));
    ASSERT_EQ(Run(JobAnalyse), JobDone);
    std::string points = Raw<int32_t>(2) + Raw<int32_t>(0) + Raw<int32_t>(3);
    for (int i = 0; i < 6; ++i)
        points += Raw(float(i));
    std::ofstream(dir + "/Tracking.dat", std::ios::binary) << points;
    worker = FreshStabilizer();
    TheLog.ClearEntries();
    EXPECT_EQ(Run(JobReadData), JobFailed);
    EXPECT_EQ(Texts(3), (QStringList{"Data file out of date!", "Tracking file out of date!"}));
    EXPECT_FALSE(WorkerHolder.stabilizer->TrackingLoaded);
}

// A stabilizer whose warp throws, put in as the window's own is.
struct ThrowingStabilizer : PosRotStabilizer {
    void WarpFrame(const cv::Mat&, cv::Mat&, int) override { throw std::runtime_error("warp out of order"); }
};

TEST_F(Worker, AThrowingJobEndsWithItsFailureResultAndStillSignals)
{
    delete WorkerHolder.stabilizer;
    WorkerHolder.stabilizer = worker->stabilizer = new ThrowingStabilizer;
    UseSource(testmedia::MakeClip(Small()));
    ASSERT_EQ(Run(JobAnalyse), JobDone);
    TheLog.ClearEntries();
    EXPECT_EQ(Run(JobExport), JobDone);
    const QStringList errors = Texts(3);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], "Job failed: warp out of order");
    EXPECT_EQ(worker->stabilizer->WorkState, 2);
}

bool Logged(int level, const QString& prefix)
{
    for (const LogEntry* e : TheLog.Entries())
        if (e->level == level && e->text.startsWith(prefix))
            return true;
    return false;
}

// Starts a job as the window does and waits until its progress shows
// `progress` (an empty one: not at all); the job must still be running.
Stabilize* StartUntil(Worker& w, int job, const QString& progress)
{
    Project().UpdatePathBuffers();
    ApplyPathSettings(Project());
    Stabilize* s = w.worker->stabilizer;
    w.worker->previous = w.worker->code;
    w.worker->code = job;
    w.worker->stopRequested = false;
    w.worker->TakeProject(Project());
    w.worker->start();
    const bool shown = waits::Until(
        [&] {
            QCoreApplication::processEvents();
            return progress.isEmpty() || Logged(4, progress) || !w.worker->isRunning();
        },
        waits::kJobMs);
    EXPECT_TRUE(shown) << "the job never showed " << progress.toStdString();
    EXPECT_TRUE(w.worker->isRunning()) << "the job ended before it could be stopped";
    return s;
}

// Starts a job and asks it to stop once its progress shows `progress`.
int RunAndStop(Worker& w, int job, const QString& progress)
{
    FinishedSignal finished(w.worker);
    Stabilize* s = StartUntil(w, job, progress);
    StopJob(s);  // the window's Abort
    w.worker->code = w.worker->previous;
    return finished.Wait(w.worker);
}

ClipSpec Long()
{
    ClipSpec clipSpec;
    clipSpec.width = 640;
    clipSpec.height = 360;
    clipSpec.frames = 300;
    clipSpec.shake = true;
    return clipSpec;
}

// A wait that runs out reports it and stops the job before the test goes on:
// nothing of the job runs on into the next test, whose set-up deletes what
// the job reads.
TEST_F(Worker, AWaitThatRunsOutStopsTheJobBeforeItReturns)
{
    UseSource(testmedia::MakeClip(Long()));
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        Run(JobAnalyse, 1);
    }
    EXPECT_FALSE(worker->isRunning());
    ASSERT_EQ(failures.size(), 1);
    EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("the job did not end"), std::string::npos);
    EXPECT_EQ(worker->stabilizer->WorkState, 2);
}

TEST_F(Worker, StopDuringAnalysis)
{
    UseSource(testmedia::MakeClip(Long()));
    EXPECT_EQ(RunAndStop(*this, JobAnalyse, "Frame: 20/"), JobFailed);
    EXPECT_EQ(worker->stabilizer->WorkState, 2);
    EXPECT_TRUE(Texts(1).contains("Analyse aborted!"));
    EXPECT_FALSE(fs::exists(dir + "/Tracking.dat"));
}

// The window's Abort during an export throws the export away: the earlier
// export stays playable, byte for byte.
TEST_F(Worker, StopDuringExportKeepsTheEarlierExport)
{
    UseSource(testmedia::MakeClip(Long()));
    ASSERT_EQ(Run(JobAnalyse), JobDone);
    ASSERT_EQ(Run(JobExport), JobDone);
    std::ifstream in(Mkv(), std::ios::binary);
    const std::string earlier((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(testmedia::Probe(Mkv(), "nb_read_frames"), "300");
    TheLog.ClearEntries();
    EXPECT_EQ(RunAndStop(*this, JobExport, "Frame: 50/"), JobDone);
    EXPECT_TRUE(Texts(1).contains("Export aborted!"));
    EXPECT_FALSE(Texts(1).contains("Exporting Video finished!"));
    EXPECT_TRUE(Texts(3).isEmpty()) << Texts(3).join("\n").toStdString();
    std::ifstream after(Mkv(), std::ios::binary);
    EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()) == earlier);
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files += entry.path().filename().string()[0] == '.' ? 100 : 1;
    EXPECT_EQ(files, 5u) << "the four data files and the export, nothing hidden";
}

// The end of the program stops a running job and waits for its thread; the
// job writes nothing more (the window has been closed).  Asked at once after
// the start, the job may not yet run: it is asked again until it returns.
struct EndCase {
    const char* name;
    int job;
    const char* progress;  // shown before the end is asked for; empty: at once
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class AtTheEnd : public Worker, public ::testing::WithParamInterface<EndCase> {};

TEST_P(AtTheEnd, TheJobStopsAndItsThreadReturns)
{
    const EndCase& c = GetParam();
    UseSource(testmedia::MakeClip(Long()));
    FinishedSignal finished(worker);
    StartUntil(*this, c.job, c.progress);
    EndWorkerOrExit(7, waits::kPromptMs);
    EXPECT_TRUE(worker->isFinished());
    EXPECT_EQ(finished.Wait(worker), JobFailed);
    EXPECT_EQ(worker->stabilizer->WorkState, 2);
    EXPECT_FALSE(fs::exists(dir + "/Tracking.dat"));
    EXPECT_FALSE(fs::exists(Mkv()));
}

INSTANTIATE_TEST_SUITE_P(Worker, AtTheEnd,
                         ::testing::Values(EndCase{"analysing", JobAnalyse, "Frame: 20/"},
                                           EndCase{"analysis_just_started", JobAnalyse, ""},
                                           EndCase{"generate_all_analysing", JobGenerateAll, "Frame: 20/"},
                                           EndCase{"generate_all_just_started", JobGenerateAll, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// A job that no stop reaches, as one whose source is stuck in the kernel
// (a hung network mount): it never comes back from its first frame pair.
struct StuckStabilizer : PosRotStabilizer {
    std::atomic<bool> stuck{false};

protected:
    void RecordFrameMotion(const cv::Mat&, int, int) override
    {
        stuck = true;
        for (;;)
            QThread::msleep(50);
    }
};

// The program must still end: the process ends with the event loop's result
// once the wait is over, the stuck thread with it.
TEST_F(Worker, AtTheEndAJobThatDoesNotAnswerEndsWithTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child starts afresh, without this process's threads
    UseSource(testmedia::MakeClip(Small(20)));
    EXPECT_EXIT(
        {
            auto* stuck = new StuckStabilizer;
            delete WorkerHolder.stabilizer;
            WorkerHolder.stabilizer = worker->stabilizer = stuck;
            StartUntil(*this, JobGenerateAll, "");
            waits::Until([&] { return stuck->stuck.load(); });
            // A deadline of its own: an end that waits for the job for ever
            // fails here, not at CTest's bound.
            std::thread([] {
                QThread::msleep(waits::kPromptMs);
                std::fprintf(stderr, "EndWorkerOrExit still waits after %d s\n", waits::kPromptMs / 1000);
                std::_Exit(3);
            }).detach();
            EndWorkerOrExit(7, 200);
            std::fprintf(stderr, "EndWorkerOrExit returned\n");
            std::_Exit(stuck->stuck ? 1 : 2);
        },
        ::testing::ExitedWithCode(7), "");
}

// Starts a job on a source that stalls (a FIFO whose writer stays on, or
// none) and asks it to stop once it waits for what does not come: after its
// progress shows `progress`, when given, and once the FIFO has nothing more
// for it.  The stop request must reach it there.  The job's result.
int StopWhenStalled(Worker& w, stalled::Fifo& fifo, int job, const QString& progress)
{
    FinishedSignal finished(w.worker);
    Stabilize* s = StartUntil(w, job, progress);
    EXPECT_TRUE(waits::Until([&] { return fifo.Waited(); }, waits::kJobMs)) << "the job never waited on its source";
    EXPECT_TRUE(stalled::ReturnsByItself([&] { StopJob(s); }, [&] { fifo.Rescue(); }));
    w.worker->code = w.worker->previous;
    return finished.Wait(w.worker, waits::kJobMs, [&] { fifo.Rescue(); });
}

ClipSpec Stalling()
{
    ClipSpec clip = Small(41);
    clip.container = testmedia::Container::AviMjpeg;  // no frame waits in the decoder
    return clip;
}

TEST_F(Worker, StopWhileTheSourceStallsDuringAnalysisWritesNothing)
{
    stalled::Fifo fifo("worker_stall_analysis");
    fifo.Write(stalled::FileBytes(testmedia::MakeClip(Stalling())));
    UseSource(fifo.path);
    EXPECT_EQ(StopWhenStalled(*this, fifo, JobAnalyse, "Frame: 20/"), JobFailed);
    EXPECT_TRUE(Texts(1).contains("Analyse aborted!"));
    EXPECT_TRUE(Texts(3).isEmpty()) << Texts(3).join('|').toStdString();
    EXPECT_FALSE(fs::exists(dir + "/Tracking.dat"));
}

// The export's source is a FIFO that nobody writes: the stop request ends
// its wait for the source, and the stop is no failure.
TEST_F(Worker, StopWhileTheExportWaitsForItsSource)
{
    UseSource(testmedia::MakeClip(Small()));
    ASSERT_EQ(Run(JobAnalyse), JobDone);
    stalled::Fifo fifo("worker_stall_export");
    UseSource(fifo.path);
    // A FIFO cannot be analysed and then read again: the data are taken as
    // made from it, since data are only used for their own source.
    worker->stabilizer->DataSource = fifo.path;
    TheLog.ClearEntries();
    EXPECT_EQ(StopWhenStalled(*this, fifo, JobExport, QString()), JobDone);
    EXPECT_TRUE(Texts(3).isEmpty()) << Texts(3).join('|').toStdString();
    EXPECT_EQ(Texts(1).count("Export aborted!"), 1);
    EXPECT_FALSE(fs::exists(Mkv()));
}

// The source stalls while the export opens it for the second time (the
// first opening only tells the frame size), or after its frames: the
// stop that ends the wait is said as such, not taken for a source that
// cannot be read or as its end.
struct StallCase {
    const char* name;
    size_t secondBytes;    // of the clip, served to the second opening: all of it, or a part of its header
    const char* progress;  // what the job shows before it waits
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class ExportStalls : public Worker, public ::testing::WithParamInterface<StallCase> {};

TEST_P(ExportStalls, AndTheStopIsAnAbort)
{
    const StallCase& c = GetParam();
    const std::string clip = testmedia::MakeClip(Stalling());
    UseSource(clip);
    ASSERT_EQ(Run(JobAnalyse), JobDone);
    stalled::Fifo fifo(std::string("worker_export_") + c.name);
    const std::string bytes = stalled::FileBytes(clip);
    fifo.Serve({bytes, bytes.substr(0, c.secondBytes)});  // the whole clip for the frame size
    UseSource(fifo.path);
    worker->stabilizer->DataSource = fifo.path;  // as in the test before
    TheLog.ClearEntries();
    EXPECT_EQ(StopWhenStalled(*this, fifo, JobExport, c.progress), JobDone);
    EXPECT_EQ(fifo.Opened(), 2);
    EXPECT_TRUE(Texts(3).isEmpty()) << Texts(3).join('|').toStdString();
    EXPECT_EQ(Texts(1).count("Export aborted!"), 1);
    EXPECT_FALSE(fs::exists(Mkv()));
}

INSTANTIATE_TEST_SUITE_P(Worker, ExportStalls,
                         ::testing::Values(StallCase{"in_the_second_opening", 40, ""},
                                           StallCase{"after_its_frames", std::string::npos, "Frame: 0/"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a window the worker still writes nothing over its source or its
// own files: the job is refused with one line and the source stays whole.
struct ClashCase {
    const char* name;
    int job;
    bool trackingIsSource;  // else the stabilizing file is the tracking file
    int result;
    const char* line;
};

void PrintTo(const ClashCase& c, std::ostream* os) { *os << c.name; }

class Clashes : public Worker, public ::testing::WithParamInterface<ClashCase> {};

TEST_P(Clashes, RefusedWithOneLineAndNothingWritten)
{
    const ClashCase& c = GetParam();
    const std::string source = dir + "/source.mp4";
    fs::copy_file(testmedia::MakeClip(Small()), source);
    const std::string before = stalled::FileBytes(source);
    UseSource(source);
    if (c.trackingIsSource)
        Project().TrackingFile = QString::fromStdString(source);
    else
        Project().StabilizationFile = Project().TrackingFile;
    EXPECT_EQ(Run(c.job), c.result);
    EXPECT_EQ(Texts(3), QStringList{c.line});
    EXPECT_TRUE(stalled::FileBytes(source) == before);
    EXPECT_FALSE(fs::exists(dir + "/Tracking.dat"));
    EXPECT_FALSE(fs::exists(Mkv()));
    EXPECT_EQ(worker->stabilizer->WorkState, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Worker, Clashes,
    ::testing::Values(
        ClashCase{"analysis_tracking_is_source", JobAnalyse, true, JobFailed,
                  "Refused: Source Video File and Tracking Path File are one file"},
        ClashCase{"generate_all_tracking_is_source", JobGenerateAll, true, JobFailed,
                  "Refused: Source Video File and Tracking Path File are one file"},
        ClashCase{"reading_stabilizing_is_tracking", JobReadData, false, JobFailed,
                  "Refused: Tracking Path File and Stabilize File are one file"}),
    [](const auto& info) { return std::string(info.param.name); });

// Another clip under the analysed clip's name, of another size or rate: the
// data are out of date where the source is opened, with a line that says
// they were made from another clip, and nothing is exported with them;
// reading them says so at once.  Matching files written before they recorded
// the clip are out of date through the size or rate alone.
struct OtherClipCase {
    const char* name;
    int width, height, fps;
};

void PrintTo(const OtherClipCase& c, std::ostream* os) { *os << c.name; }

class OtherClipUnderTheName : public Worker, public ::testing::WithParamInterface<OtherClipCase> {};

TEST_P(OtherClipUnderTheName, IsNotExportedWithTheOldData)
{
    const OtherClipCase& c = GetParam();
    const std::string source = dir + "/clip.mp4";
    fs::copy_file(testmedia::MakeClip(Small(12)), source);
    UseSource(source);
    ASSERT_EQ(Run(JobAnalyse), JobDone);
    ClipSpec other = Small(12);
    other.width = c.width;
    other.height = c.height;
    other.fpsNum = c.fps;
    fs::copy_file(testmedia::MakeClip(other), source, fs::copy_options::overwrite_existing);
    const QStringList otherClip{"Out of date!", "Analysis made from another clip: analyse again"};

    TheLog.ClearEntries();
    EXPECT_EQ(Run(JobExport), JobDone);
    EXPECT_EQ(Texts(3), otherClip);
    EXPECT_FALSE(Texts(1).contains("Exporting Video finished!"));
    EXPECT_FALSE(fs::exists(Mkv()));

    FreshStabilizer();  // a later run of the program: the data come from the files
    worker = WorkerHolder.thread;
    TheLog.ClearEntries();
    EXPECT_EQ(Run(JobReadData), JobFailed);
    EXPECT_EQ(Texts(3), otherClip + QStringList{"Tracking file out of date!"});
    EXPECT_FALSE(Texts(1).contains("Tracking file read successfully!"));

    fs::resize_file(dir + "/Tracking.dat.cfg", 280);
    fs::resize_file(dir + "/Stabilize.dat.cfg", 272);
    FreshStabilizer();
    worker = WorkerHolder.thread;
    TheLog.ClearEntries();
    EXPECT_EQ(Run(JobReadData), JobFailed);
    EXPECT_EQ(Texts(3), (QStringList{"Out of date!", "Tracking file out of date!"}));
}

INSTANTIATE_TEST_SUITE_P(Worker, OtherClipUnderTheName,
                         ::testing::Values(OtherClipCase{"other_size", 480, 270, 25},
                                           OtherClipCase{"other_width", 336, 180, 25},
                                           OtherClipCase{"other_rate", 320, 180, 30}),
                         [](const auto& info) { return std::string(info.param.name); });

// Mean frame-to-frame shift of a region of a video (by default its centre),
// measured by phase correlation (independent of the product's feature tracker).
double MeanShift(const std::string& path, int width, int height, cv::Rect region = {})
{
    std::string raw;
    if (testmedia::RunProgram({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "gray", "-"}, &raw) != 0)
        return -1;
    const cv::Rect centre = region.area() > 0 ? region : cv::Rect(width / 4, height / 4, width / 2, height / 2);
    const size_t frameBytes = static_cast<size_t>(width) * height;
    cv::Mat previous, current;
    double sum = 0;
    int pairs = 0;
    for (size_t offset = 0; offset + frameBytes <= raw.size(); offset += frameBytes) {
        const cv::Mat frame(height, width, CV_8UC1, raw.data() + offset);
        frame(centre).convertTo(current, CV_64F);
        if (!previous.empty()) {
            const cv::Point2d d = cv::phaseCorrelate(previous, current);
            sum += std::hypot(d.x, d.y);
            ++pairs;
        }
        current.copyTo(previous);
    }
    return pairs ? sum / pairs : -1;
}

class GenerateAll : public Worker, public ::testing::WithParamInterface<bool> {};

// The camera turns and, with zoom jitter, zooms about the frame centre: the
// picture's centre must come out steady either way.
TEST_P(GenerateAll, TurnsAShakyClipIntoASteadyOne)
{
    ClipSpec clipSpec;
    clipSpec.width = 640;
    clipSpec.height = 360;
    clipSpec.frames = 60;
    clipSpec.shake = true;
    clipSpec.zoomJitter = GetParam();
    const std::string source = testmedia::MakeClip(clipSpec);
    UseSource(source);
    EXPECT_EQ(Run(JobGenerateAll), JobDone);
    ASSERT_TRUE(fs::exists(Mkv()));
    EXPECT_FALSE(fs::exists(dir + "/Export $1; 'ü'.ivf"));
    EXPECT_EQ(testmedia::Probe(Mkv(), "nb_read_frames"), "60");
    EXPECT_EQ(testmedia::Probe(Mkv(), "r_frame_rate"), "25/1");
    const double shaky = MeanShift(source, 640, 360);
    const double steady = MeanShift(Mkv(), 640, 360);
    RecordProperty("input_shift", std::to_string(shaky));
    RecordProperty("output_shift", std::to_string(steady));
    EXPECT_GT(shaky, 2.0);
    // About 0.37 px/frame is left of 5.4 with or without zoom jitter.
    EXPECT_LT(steady, 0.1 * shaky) << "input " << shaky << " px/frame, output " << steady;
    EXPECT_EQ(Texts(3), QStringList{});
}

// A textured block a third of the frame wide crosses a still scene at 8
// pixels per frame, inside the fit's tolerance: the camera path must follow
// the scene, so the exported background above the block stays still.
TEST_F(Worker, AMovingObjectLeavesTheExportedBackgroundStill)
{
    ClipSpec clipSpec;
    clipSpec.width = 640;
    clipSpec.height = 360;
    clipSpec.frames = 40;
    clipSpec.objectSpeed = 8;
    UseSource(testmedia::MakeClip(clipSpec));
    EXPECT_EQ(Run(JobGenerateAll), JobDone);
    const auto* s = dynamic_cast<PosRotStabilizer*>(WorkerHolder.stabilizer);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->Dx.size(), 40u);
    for (size_t i = 0; i < s->Dx.size(); ++i) {
        EXPECT_NEAR(s->Dx[i], 0.0, 0.1) << i;
        EXPECT_NEAR(s->Dy[i], 0.0, 0.1) << i;
    }
    const cv::Rect above(32, 24, 576, 128);  // the block runs in rows 162 to 341
    const double drift = MeanShift(Mkv(), 640, 360, above);
    RecordProperty("background_shift", std::to_string(drift));
    EXPECT_GE(drift, 0.0);
    EXPECT_LT(drift, 0.1) << "px/frame";
}

// Zoom jitter about the centre moves the corners, not the centre: it must add
// no shake to the export (shifts measured at the corner added 0.15 px/frame).
TEST_F(Worker, ZoomJitterAddsNoShakeToTheExport)
{
    double steady[2] = {};
    for (const bool zoom : {false, true}) {
        ClipSpec clipSpec;
        clipSpec.width = 640;
        clipSpec.height = 360;
        clipSpec.frames = 60;
        clipSpec.shake = true;
        clipSpec.zoomJitter = zoom;
        UseSource(testmedia::MakeClip(clipSpec));
        ASSERT_EQ(Run(JobGenerateAll), JobDone);
        steady[zoom] = MeanShift(Mkv(), 640, 360);
        ASSERT_GE(steady[zoom], 0.0);
    }
    // The real-time encoder trades quality for time on a busy machine, so each
    // figure alone varies between about 0.12 and 0.37 px/frame; a shift measured
    // at the corner instead of the centre made it 1.5 with zoom jitter.
    EXPECT_LT(steady[1], steady[0] + 0.3) << "without zoom " << steady[0] << " px/frame, with " << steady[1];
}

INSTANTIATE_TEST_SUITE_P(Worker, GenerateAll, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithZoomJitter" : "WithoutZoomJitter";
                         });

}  // namespace
