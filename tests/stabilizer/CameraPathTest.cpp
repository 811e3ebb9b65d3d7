// Camera-path records: construction, filter set-up, validity, clearing and
// the lock that keeps a smoothing run whole for the consistency test.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "stabilizer/CameraPath.h"
#include "tests/stabilizer/CameraPathFixture.h"

namespace {

// A record built with false reports IsTranslation false. Before any Smooth call Fps is -1, Flow is
// null, and the three Stages and Final are all disabled with window 20 and order 3.
TEST(CameraPathRecord, NewRecordHasNoFilterAndIsNotValid)
{
    const CameraPath path(false);
    EXPECT_EQ(path.Limit, 0.0);
    EXPECT_EQ(path.Fps, -1.0);
    EXPECT_EQ(path.BlendFrames, 0);
    EXPECT_EQ(path.ExtraMargin, 0);
    EXPECT_FALSE(path.IsTranslation);
    EXPECT_EQ(path.Flow, nullptr);
    for (const PathFilterStage* stage : {&path.Stages[0], &path.Stages[1], &path.Stages[2], &path.Final}) {
        EXPECT_FALSE(stage->Enabled);
        EXPECT_EQ(stage->WindowSize, 20u);
        EXPECT_EQ(stage->Order, 3u);
    }
    // With no Smooth run and no filter set up, the record is not valid.
    EXPECT_FALSE(path.IsValid());
}

// CameraPathX and CameraPathY are translation records; both angle records are not.
TEST(CameraPathRecord, GlobalsAreTheTwoShiftAndTheTwoAngleChannels)
{
    EXPECT_TRUE(CameraPathX.IsTranslation);
    EXPECT_TRUE(CameraPathY.IsTranslation);
    EXPECT_FALSE(CameraPathAngle.IsTranslation);
    EXPECT_FALSE(CameraPathAngleDeg.IsTranslation);
}

struct StageSetup {
    size_t window;
    size_t order;
    bool enabled;
};

struct ConfigureCase {
    int a;
    int type;
    StageSetup stage1;
    StageSetup stage2;  // window and order are checked only when enabled
    int blendFrames;
};

// gtest finds this PrintTo by argument-dependent lookup, so failing cases show the a and type
// values instead of raw bytes.
void PrintTo(const ConfigureCase& c, std::ostream* os) { *os << "a=" << c.a << " type=" << c.type; }

struct CameraPathConfigure : CameraPathFixture, ::testing::WithParamInterface<ConfigureCase> {};

// Stages[2] stays disabled for every listed case. BlendFrames follows from a and type together,
// for example a=12 gives 216 for type 3 but 96 for type 4.
TEST_P(CameraPathConfigure, SetsWindowsOrdersAndBlendFrames)
{
    const ConfigureCase& c = GetParam();
    Setup(c.a, c.type);
    EXPECT_EQ(path.Stages[0].WindowSize, c.stage1.window);
    EXPECT_EQ(path.Stages[0].Order, c.stage1.order);
    EXPECT_EQ(path.Stages[0].Enabled, c.stage1.enabled);
    EXPECT_EQ(path.Stages[1].Enabled, c.stage2.enabled);
    if (c.stage2.enabled) {
        EXPECT_EQ(path.Stages[1].WindowSize, c.stage2.window);
        EXPECT_EQ(path.Stages[1].Order, c.stage2.order);
    }
    EXPECT_FALSE(path.Stages[2].Enabled);
    EXPECT_EQ(path.BlendFrames, c.blendFrames);
}

// A type outside 1 to 5 and a depth below 1 only come from hand-edited
// projects; they are taken as the nearest valid value so that the main filter
// is always set up.
INSTANTIATE_TEST_SUITE_P(
    Types, CameraPathConfigure,
    ::testing::Values(ConfigureCase{12, 1, {25, 1, true}, {0, 0, false}, 216},
                      ConfigureCase{12, 2, {25, 2, true}, {0, 0, false}, 216},
                      ConfigureCase{12, 3, {25, 3, true}, {0, 0, false}, 216},
                      ConfigureCase{12, 4, {25, 3, true}, {37, 2, true}, 96},
                      ConfigureCase{12, 5, {25, 3, true}, {85, 3, true}, 216},
                      ConfigureCase{5, 5, {11, 3, true}, {36, 3, true}, 90},
                      ConfigureCase{12, 0, {25, 1, true}, {0, 0, false}, 216},
                      ConfigureCase{12, -7, {25, 1, true}, {0, 0, false}, 216},
                      ConfigureCase{12, 6, {25, 3, true}, {85, 3, true}, 216},
                      ConfigureCase{0, 3, {3, 3, true}, {0, 0, false}, 18},
                      ConfigureCase{-4, 4, {3, 3, true}, {4, 2, true}, 8}));

// The third argument to Setup is stored as ExtraMargin as given, so -2 stays -2 and is not
// clamped.
TEST_F(CameraPathFixture, ConfigureKeepsTheProjectPointersAndExtraMargin)
{
    project.EnGlobalIgnoreList = false;
    Setup(12, 3, -2);
    EXPECT_EQ(path.Flow, &project.FlowH);
    EXPECT_EQ(path.Export, &project.ExportParameters);
    EXPECT_FALSE(path.EnGlobalIgnoreList);
    EXPECT_EQ(path.ExtraMargin, -2);
    // The settings themselves are left as the user stored them.
    project.FlowH.AvgPathOrder = 9;
    project.FlowH.AvgPathImages = -1;
    // Calling Configure directly with out-of-range order and image count must not write clamped
    // values back into the project's FlowH. Only the record's own copy is adjusted.
    path.Configure(&project, &project.FlowH, 0);
    EXPECT_EQ(project.FlowH.AvgPathOrder, 9);
    EXPECT_EQ(project.FlowH.AvgPathImages, -1);
}

// With a=0 and type 0, the nearest valid values give a main stage of window 3 and order 3. A
// 30-frame run then fills Final with one output and one correction per frame.
TEST_F(CameraPathFixture, OutOfRangeTypeOnANewRecordStillGivesASmoothedPath)
{
    Setup(0, 0);
    path.Smooth(Constant(30, 1.0), 1920.0, 25.0);
    EXPECT_EQ(path.Final.Output.size(), 30u);
    EXPECT_EQ(path.Final.Correction.size(), 30u);
    EXPECT_TRUE(path.IsValid());
}

struct CameraPathValidity : CameraPathFixture, ::testing::WithParamInterface<std::pair<size_t, bool>> {};

// The boundary lies between 4 and 5 frames of motion. An empty run (0 frames) is also invalid.
TEST_P(CameraPathValidity, NeedsFiveFrames)
{
    Setup(3, 5);
    path.Smooth(Constant(GetParam().first, 0.5), 1920.0, 25.0);
    EXPECT_EQ(path.IsValid(), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Frames, CameraPathValidity,
                         ::testing::Values(std::make_pair(size_t(0), false), std::make_pair(size_t(4), false),
                                           std::make_pair(size_t(5), true), std::make_pair(size_t(6), true)));

// Reconfiguring from type 4 to type 3 turns Stages[1] off but leaves its 100 outputs in place.
// Validity ignores a disabled stage, so the record stays valid.
TEST_F(CameraPathFixture, DisablingASmoothedStageKeepsItsVectorsAndTheRecordValid)
{
    Setup(12, 4);
    path.Smooth(Constant(100, 0.5), 1920.0, 25.0);
    ASSERT_TRUE(path.IsValid());
    Setup(12, 3);
    EXPECT_FALSE(path.Stages[1].Enabled);
    EXPECT_EQ(path.Stages[1].Output.size(), 100u);
    EXPECT_TRUE(path.IsValid());
}

// Type 5 turns on Stages[1], which has no outputs yet. The record is invalid until the next Smooth
// call fills them.
TEST_F(CameraPathFixture, EnablingAStageNotYetSmoothedInvalidatesUntilTheNextRun)
{
    Setup(12, 3);
    path.Smooth(Constant(100, 0.5), 1920.0, 25.0);
    ASSERT_TRUE(path.IsValid());
    Setup(12, 5);
    EXPECT_FALSE(path.IsValid());
    path.Smooth(Constant(100, 0.5), 1920.0, 25.0);
    EXPECT_TRUE(path.IsValid());
}

// Clear empties the four input-side vectors. Motion keeps its capacity of at least 100, so the
// next run can reuse that memory. Stage results and the Flow pointer are left as they were.
TEST_F(CameraPathFixture, ClearEmptiesTheInputSideOnly)
{
    Setup(12, 5);
    path.Smooth(Constant(100, 0.5), 1920.0, 25.0);
    const std::vector<double> correction = path.Final.Correction;
    path.Clear();
    EXPECT_TRUE(path.Motion.empty());
    EXPECT_TRUE(path.UsedMotion.empty());
    EXPECT_TRUE(path.CamPath.empty());
    EXPECT_TRUE(path.ModifiedPath.empty());
    EXPECT_GE(path.Motion.capacity(), 100u);
    EXPECT_EQ(path.Final.Correction, correction);
    EXPECT_EQ(path.Stages[1].Output.size(), 100u);
    EXPECT_EQ(path.Flow, &project.FlowH);
    EXPECT_FALSE(path.IsValid());
}

// An empty motion run still records the new Limit and Fps. It then empties every result vector,
// which leaves the record invalid.
TEST_F(CameraPathFixture, EmptyMotionEmptiesEveryResult)
{
    Setup(12, 5);
    path.Smooth(Constant(100, 0.5), 1920.0, 25.0);
    path.Smooth({}, 1080.0, 30.0);
    EXPECT_EQ(path.Limit, 1080.0);
    EXPECT_EQ(path.Fps, 30.0);
    EXPECT_TRUE(path.CamPath.empty());
    EXPECT_TRUE(path.UsedMotion.empty());
    EXPECT_TRUE(path.ModifiedPath.empty());
    for (const PathFilterStage* stage : {&path.Stages[0], &path.Stages[1], &path.Final}) {
        EXPECT_TRUE(stage->Output.empty());
        EXPECT_TRUE(stage->Correction.empty());
        EXPECT_TRUE(stage->Margin.empty());
        EXPECT_TRUE(stage->Weights.empty());
    }
    EXPECT_FALSE(path.IsValid());
}

// During a run the stage outputs are padded; the consistency test must never
// see that state, because it waits for the run to finish.
TEST_F(CameraPathFixture, ConsistencyTestNeverSeesAHalfDoneRun)
{
    // 20000 frames of sine motion make each run long enough for the polling loop below to overlap
    // it many times.
    Setup(12, 5);
    const size_t n = 20000;
    std::vector<double> motion(n);
    for (size_t k = 0; k < n; ++k)
        motion[k] = std::sin(0.01 * static_cast<double>(k));
    // This first run finishes before the threads start, so every stage already holds n entries
    // when polling begins.
    path.Smooth(motion, 1920.0, 25.0);

    // A second record is configured on the same FlowH and smoothed on its own thread at the same
    // time. It must still come out valid.
    CameraPath other(true);
    other.Configure(&project, &project.FlowH, 0);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int run = 0; run < 20; ++run)
            path.Smooth(motion, 1920.0, 25.0);
        done = true;
    });
    std::thread second([&] {
        for (int run = 0; run < 10; ++run)
            other.Smooth(motion, 1080.0, 25.0);
    });
    int tests = 0;
    int inconsistent = 0;
    // The main thread polls every stage with IsConsistent(n) until the worker's 20 runs end. Any
    // padded, half-finished state it sees is counted as inconsistent.
    while (!done) {
        for (const PathFilterStage& stage : path.Stages)
            inconsistent += stage.IsConsistent(n) ? 0 : 1;
        ++tests;
    }
    worker.join();
    second.join();
    // This check shows the loop polled at least once, so a zero inconsistency count means
    // something.
    EXPECT_GT(tests, 0);
    EXPECT_EQ(inconsistent, 0);
    EXPECT_TRUE(other.IsValid());
}

}  // namespace
