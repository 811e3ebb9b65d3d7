// Camera-path smoothing: padding, the cascaded running sums, ignore sections,
// manual points, start and end values, the crop-margin rule and the blend of
// the adaptive filters.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <numeric>
#include <vector>

#include "stabilizer/CameraPath.h"
#include "stabilizer/PathFilterStage.h"
#include "tests/stabilizer/CameraPathFixture.h"

namespace {

// The camera path padded by L on each side as smoothing builds it from a
// motion without ignore sections or manual points.
std::vector<double> PaddedPath(const std::vector<double>& motion, size_t L)
{
    std::vector<double> path(L, 0.0);
    double sum = 0.0;
    for (double m : motion)
        path.push_back(sum += m);
    path.insert(path.end(), L, sum);
    return path;
}

double Mean(const std::vector<double>& values)
{
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

std::vector<double> Wobble(size_t n)
{
    std::vector<double> motion(n);
    for (size_t k = 0; k < n; ++k)
        motion[k] = 2.0 * std::sin(0.3 * static_cast<double>(k)) + 0.05 * static_cast<double>(k % 7);
    return motion;
}

// ---------------------------------------------------------------- padding

struct PaddingCase {
    int a;
    int type;
    size_t L;
};

struct CameraPathPadding : CameraPathFixture, ::testing::WithParamInterface<PaddingCase> {};

TEST_P(CameraPathPadding, FollowsTheMainFilter)
{
    Setup(GetParam().a, GetParam().type);
    path.Smooth(Wobble(200), 1920.0, 25.0);
    for (const PathFilterStage& stage : path.Stages)
        EXPECT_EQ(stage.Padding, GetParam().L);
    EXPECT_EQ(path.Final.Output.size(), 200u);
}

INSTANTIATE_TEST_SUITE_P(Types, CameraPathPadding,
                         ::testing::Values(PaddingCase{3, 1, 3}, PaddingCase{3, 2, 6}, PaddingCase{3, 3, 9},
                                           PaddingCase{3, 4, 9}, PaddingCase{3, 5, 9}, PaddingCase{12, 1, 12},
                                           PaddingCase{12, 2, 24}, PaddingCase{12, 3, 36}, PaddingCase{12, 4, 36},
                                           PaddingCase{12, 5, 36}));

// ---------------------------------------------------------------- one filter stage

PathFilterStage Stage(size_t window, size_t order, size_t padding)
{
    PathFilterStage stage;
    stage.WindowSize = window;
    stage.Order = order;
    stage.Padding = padding;
    stage.Enabled = true;
    return stage;
}

struct FlatCase {
    bool lock;
    size_t window;
    size_t n;
};

struct PathFilterFlat : ::testing::TestWithParam<FlatCase> {};

TEST_P(PathFilterFlat, GivesTheMeanOfTheWholeInput)
{
    const FlatCase& c = GetParam();
    FlowSettings settings;
    settings.Lock = c.lock;
    settings.UseStartValue = true;  // no ramps on a flat result
    settings.StartValue = 100.0;
    PathFilterStage stage = Stage(c.window, 3, 2);
    const std::vector<double> input = PaddedPath(Wobble(c.n - 4), 2);
    stage.Filter(input, settings);
    ASSERT_EQ(stage.Output.size(), c.n);
    for (double v : stage.Output)
        EXPECT_DOUBLE_EQ(v, Mean(input));
}

INSTANTIATE_TEST_SUITE_P(Cases, PathFilterFlat,
                         ::testing::Values(FlatCase{true, 25, 100}, FlatCase{false, 5, 100}, FlatCase{false, 3, 100},
                                           FlatCase{false, 30, 30}, FlatCase{false, 40, 30}));

TEST(PathFilterStage, DisabledStageLeavesItsOutput)
{
    PathFilterStage stage = Stage(7, 3, 9);
    stage.Enabled = false;
    stage.Output = {1.0, 2.0};
    stage.Filter(std::vector<double>(50, 3.0), FlowSettings{});
    EXPECT_EQ(stage.Output, (std::vector<double>{1.0, 2.0}));
}

// With the padding equal to the cascade's lag, a straight line comes back
// unchanged wherever the cascade is full; head and tail repeat the end values.
struct RampCase {
    size_t window;
    size_t order;
    size_t padding;
};

struct PathFilterRamp : ::testing::TestWithParam<RampCase> {};

TEST_P(PathFilterRamp, ReproducesAStraightLineInPlace)
{
    const RampCase& c = GetParam();
    const size_t n = 80;
    std::vector<double> input(n);
    std::iota(input.begin(), input.end(), 0.0);
    PathFilterStage stage = Stage(c.window, c.order, c.padding);
    stage.Filter(input, FlowSettings{});
    ASSERT_EQ(stage.Output.size(), n);
    const size_t L = c.padding;
    for (size_t i = L; i < n - L; ++i)
        EXPECT_NEAR(stage.Output[i], static_cast<double>(i), 1e-9) << i;
    for (size_t i = 0; i < L; ++i)
        EXPECT_EQ(stage.Output[i], stage.Output[L]);
    for (size_t i = n - L; i < n; ++i)
        EXPECT_EQ(stage.Output[i], stage.Output[n - L - 1]);
}

INSTANTIATE_TEST_SUITE_P(Orders, PathFilterRamp,
                         ::testing::Values(RampCase{7, 1, 3}, RampCase{7, 2, 6}, RampCase{7, 3, 9},
                                           RampCase{25, 3, 36}));

TEST(PathFilterStage, EndAndStartValuesRampThePadding)
{
    FlowSettings settings;
    settings.UseEndValue = true;
    settings.EndValue = 14.0;
    settings.UseStartValue = true;
    settings.StartValue = -4.0;
    PathFilterStage stage = Stage(7, 3, 9);
    stage.Filter(std::vector<double>(60, 5.0), settings);
    // Tail: from the last frame's 5 in nine steps to 14; head: from -4 at
    // index 0 in nine steps towards the first frame's 5.
    for (size_t l = 0; l <= 9; ++l) {
        EXPECT_NEAR(stage.Output[60 - 10 + l], 5.0 + static_cast<double>(l), 1e-12) << l;
        EXPECT_NEAR(stage.Output[l], -4.0 + static_cast<double>(l), 1e-12) << l;
    }
}

// ---------------------------------------------------------------- flat paths through Smooth

TEST_F(CameraPathFixture, LockGivesTheMeanOfThePaddedPath)
{
    project.FlowH.Lock = true;
    Setup(3, 3);
    const std::vector<double> motion = Wobble(20);
    path.Smooth(motion, 1920.0, 25.0);
    const double mean = Mean(PaddedPath(motion, 9));
    for (double v : path.Final.Output)
        EXPECT_DOUBLE_EQ(v, mean);
}

TEST_F(CameraPathFixture, WindowOfFiveOrLessGivesTheMeanOfThePaddedPath)
{
    Setup(2, 1);  // window 5, L 2
    const std::vector<double> motion = Wobble(30);
    path.Smooth(motion, 1920.0, 25.0);
    const double mean = Mean(PaddedPath(motion, 2));
    for (double v : path.Final.Output)
        EXPECT_DOUBLE_EQ(v, mean);
}

TEST_F(CameraPathFixture, ShortInputMakesTheWideSecondStageFlat)
{
    Setup(12, 5);  // stage 2 window 85 against 10 + 72 padded entries
    path.Smooth(Wobble(10), 1e6, 25.0);
    for (double v : path.Stages[1].Output)
        EXPECT_DOUBLE_EQ(v, path.Stages[1].Output[0]);
}

TEST_F(CameraPathFixture, StartAndEndValuesPullTheSmoothedEnds)
{
    // Type 1, a = 3: window 7, L = 3, so frame 0 averages 3 padding entries
    // and frames 0 to 3.
    project.FlowH.UseStartValue = true;
    project.FlowH.StartValue = 9.0;
    project.FlowH.UseEndValue = true;
    project.FlowH.EndValue = -7.0;
    Setup(3, 1);
    path.Smooth(Constant(20, 0.0), 1920.0, 25.0);
    EXPECT_NEAR(path.Final.Output[0], 27.0 / 7.0, 1e-12);
    EXPECT_NEAR(path.Final.Output[1], 18.0 / 7.0, 1e-12);
    EXPECT_NEAR(path.Final.Output[10], 0.0, 1e-12);
    EXPECT_NEAR(path.Final.Output[19], -21.0 / 7.0, 1e-12);
    // The values act on the padding only, never on the frames.
    EXPECT_EQ(path.ModifiedPath, Constant(20, 0.0));
}

// ---------------------------------------------------------------- ignore sections

struct IgnoreCase {
    bool globalSwitch;
    bool localSwitch;
    bool inGlobalList;
    bool applies;
};

struct CameraPathIgnore : CameraPathFixture, ::testing::WithParamInterface<IgnoreCase> {};

TEST_P(CameraPathIgnore, ZeroesTheSectionsMotion)
{
    const IgnoreCase& c = GetParam();
    project.EnGlobalIgnoreList = c.globalSwitch;
    project.FlowH.EnableIgnoreSections = c.localSwitch;
    (c.inGlobalList ? project.IgnoreSections : project.FlowH.IgnoreSections).push_back({10, 20, 55.0});
    Setup(3, 3);
    path.Smooth(Constant(40, 1.0), 1920.0, 25.0);
    for (size_t k = 0; k < 40; ++k) {
        const bool ignored = c.applies && k >= 10 && k < 20;
        EXPECT_EQ(path.UsedMotion[k], ignored ? 0.0 : 1.0) << k;
        const double expected = c.applies ? (k < 10 ? k + 1.0 : k < 20 ? 10.0 : k - 9.0) : k + 1.0;
        EXPECT_EQ(path.CamPath[k], expected) << k;
        EXPECT_EQ(path.ModifiedPath[k], expected) << k;
    }
    EXPECT_EQ(path.Motion, Constant(40, 1.0));
}

INSTANTIATE_TEST_SUITE_P(Switches, CameraPathIgnore,
                         ::testing::Values(IgnoreCase{true, false, true, true}, IgnoreCase{false, true, true, false},
                                           IgnoreCase{false, true, false, true},
                                           IgnoreCase{true, false, false, false}));

TEST_F(CameraPathFixture, GlobalSwitchIsTakenAtConfigure)
{
    project.IgnoreSections.push_back({0, 40, 0.0});
    Setup(3, 3);
    project.EnGlobalIgnoreList = false;  // not yet applied to the record
    path.Smooth(Constant(40, 1.0), 1920.0, 25.0);
    EXPECT_EQ(path.CamPath.back(), 0.0);
}

// A job smooths on its own thread while the window may edit, or a save
// rebuild, the project's records: a run reads only what Configure copied.
struct LaterEdit {
    const char* name;
    void (*edit)(ProjectSettings& project);
};

void PrintTo(const LaterEdit& c, std::ostream* os) { *os << c.name; }

struct CameraPathConfigured : CameraPathFixture, ::testing::WithParamInterface<LaterEdit> {
    // Every setting a run reads set to something that shows in its result.
    void SetUp() override
    {
        CameraPathFixture::SetUp();
        project.IgnoreSections = {{10, 20, 0.0}};
        project.FlowH.IgnoreSections = {{40, 45, 0.0}};
        PathSection section;
        section.Points = {{60, 0.0}, {70, 30.0}};
        project.FlowH.ManualPath = {section};
    }
    // The results of one run over the same motion.
    static std::vector<std::vector<double>> Results(CameraPath& p)
    {
        p.Smooth(Wobble(120), 180.0, 25.0);
        return {p.UsedMotion, p.ModifiedPath, p.Final.Output, p.Final.Correction, p.Final.Margin};
    }
};

TEST_P(CameraPathConfigured, ARunReadsTheSettingsAsConfiguredNotAsEditedSince)
{
    Setup(4, 5);
    const auto configured = Results(path);
    GetParam().edit(project);
    EXPECT_EQ(Results(path), configured);
    // The edit does change a run once it is configured.
    CameraPath edited(true);
    edited.Configure(&project, &project.FlowH, 0);
    EXPECT_NE(Results(edited), configured);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, CameraPathConfigured,
    ::testing::Values(
        LaterEdit{"global_list_rebuilt", [](ProjectSettings& p) { p.IgnoreSections = {{0, 120, 0.0}}; }},
        LaterEdit{"local_list_rebuilt", [](ProjectSettings& p) { p.FlowH.IgnoreSections = {{0, 120, 0.0}}; }},
        LaterEdit{"local_switch_off", [](ProjectSettings& p) { p.FlowH.EnableIgnoreSections = false; }},
        LaterEdit{"manual_path_rebuilt", [](ProjectSettings& p) { p.FlowH.ManualPath[0].Points = {{5, -40.0}}; }},
        LaterEdit{"manual_switch_off", [](ProjectSettings& p) { p.FlowH.EnableManualPath = false; }},
        LaterEdit{"start_and_end_values",
                  [](ProjectSettings& p) {
                      p.FlowH.UseStartValue = p.FlowH.UseEndValue = true;
                      p.FlowH.StartValue = p.FlowH.EndValue = 50.0;
                  }},
        LaterEdit{"locked", [](ProjectSettings& p) { p.FlowH.Lock = true; }},
        LaterEdit{"crop_factor", [](ProjectSettings& p) { p.ExportParameters.CropFactor = 1.5; }}),
    [](const ::testing::TestParamInfo<LaterEdit>& info) { return std::string(info.param.name); });

// Project files may hold any range; only the part inside the buffers counts.
struct ClipCase {
    int32_t start;
    int32_t end;
    int firstZero;  // frames firstZero up to lastZero - 1 are ignored
    int lastZero;
};

struct CameraPathIgnoreClip : CameraPathFixture, ::testing::WithParamInterface<ClipCase> {};

TEST_P(CameraPathIgnoreClip, ClipsSectionsToTheBuffer)
{
    const ClipCase& c = GetParam();
    project.FlowH.IgnoreSections.push_back({c.start, c.end, 0.0});
    Setup(3, 3);
    path.Smooth(Constant(40, 1.0), 1920.0, 25.0);
    for (int k = 0; k < 40; ++k)
        EXPECT_EQ(path.UsedMotion[k], k >= c.firstZero && k < c.lastZero ? 0.0 : 1.0) << k;
    EXPECT_TRUE(path.IsValid());
}

INSTANTIATE_TEST_SUITE_P(Ranges, CameraPathIgnoreClip,
                         ::testing::Values(ClipCase{-1000, 5, 0, 5}, ClipCase{30, 1000000, 30, 40},
                                           ClipCase{-1000, -990, 0, 0}, ClipCase{540, 600, 0, 0},
                                           ClipCase{INT32_MIN, INT32_MAX, 0, 40}, ClipCase{20, 10, 0, 0},
                                           ClipCase{-3, 0, 0, 0}));

TEST(ZeroRanges, ClearsTheHeadWhenASectionReachesIntoIt)
{
    std::vector<double> buffer(10, 1.0);
    ZeroRanges(buffer, 3, {{-2, 1, 0.0}, {5, 6, 0.0}});
    EXPECT_EQ(buffer, (std::vector<double>{1, 0, 0, 0, 1, 1, 1, 1, 0, 1}));
}

// ---------------------------------------------------------------- manual path points

struct ManualCase {
    const char* name;
    std::vector<std::vector<PathPoint>> sections;
    std::vector<std::pair<int, double>> expected;  // frame, ModifiedPath value
};

void PrintTo(const ManualCase& c, std::ostream* os) { *os << c.name; }

struct CameraPathManual : CameraPathFixture, ::testing::WithParamInterface<ManualCase> {};

TEST_P(CameraPathManual, SetsTheModifiedPath)
{
    for (const auto& points : GetParam().sections) {
        PathSection section;
        section.Points.assign(points.begin(), points.end());
        project.FlowH.ManualPath.push_back(section);
    }
    Setup(3, 3);
    path.Smooth(Constant(40, 1.0), 1920.0, 25.0);  // running sum: frame k is k + 1
    std::vector<double> expected(40);
    std::iota(expected.begin(), expected.end(), 1.0);
    for (const auto& [frame, value] : GetParam().expected)
        expected[frame] = value;
    for (size_t k = 0; k < 40; ++k)
        EXPECT_NEAR(path.ModifiedPath[k], expected[k], 1e-12) << k;
    EXPECT_EQ(path.CamPath[39], 40.0);  // the camera path itself stays
}

std::vector<std::pair<int, double>> Line(int from, int to, double v0, double step)
{
    std::vector<std::pair<int, double>> values;
    for (int k = from; k < to; ++k)
        values.emplace_back(k, v0 + step * (k - from));
    return values;
}

std::vector<std::pair<int, double>> Join(std::vector<std::pair<int, double>> a, const std::vector<std::pair<int, double>>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Examples, CameraPathManual,
    ::testing::Values(
        ManualCase{"Ascending", {{{10, 0.0}, {20, 10.0}}}, Join(Line(10, 20, 0.0, 1.0), {{20, 10.0}})},
        // Only a section's last point is written on its own: frame 20 keeps 21.
        ManualCase{"Descending", {{{20, 10.0}, {10, 0.0}}}, Line(10, 20, 0.0, 1.0)},
        ManualCase{"SinglePoint", {{{15, 100.0}}}, {{15, 100.0}}},
        ManualCase{"DuplicateFrameTakesTheLaterValue", {{{15, 1.0}, {15, 2.0}}}, {{15, 2.0}}},
        ManualCase{"ThreePoints", {{{5, 0.0}, {9, 4.0}, {13, 0.0}}},
                   Join(Join(Line(5, 9, 0.0, 1.0), Line(9, 13, 4.0, -1.0)), {{13, 0.0}})},
        ManualCase{"TwoSectionsAndAnEmptyOne", {{{2, 50.0}}, {}, {{30, -1.0}, {32, -3.0}}},
                   {{2, 50.0}, {30, -1.0}, {31, -2.0}, {32, -3.0}}},
        // Points outside the padded buffer: the line between them is written
        // where it falls inside, the points themselves are left out.
        ManualCase{"FarOutsidePoints", {{{-100, -100.0}, {200, 200.0}}}, Line(0, 40, 0.0, 1.0)},
        ManualCase{"PointFarBeforeTheStart", {{{INT32_MIN, 7.0}}}, {}},
        ManualCase{"PointFarAfterTheEnd", {{{3, 7.0}, {INT32_MAX, 7.0}}}, Line(3, 40, 7.0, 0.0)}));

TEST_F(CameraPathFixture, ManualPathSwitchOffLeavesTheRunningSum)
{
    PathSection section;
    section.Points = {{10, 0.0}, {20, 10.0}};
    project.FlowH.ManualPath.push_back(section);
    project.FlowH.EnableManualPath = false;
    Setup(3, 3);
    path.Smooth(Constant(40, 1.0), 1920.0, 25.0);
    EXPECT_EQ(path.ModifiedPath, path.CamPath);
}

// With Lock the smoothed path is the mean of the whole padded path, which
// shows whether the head and tail padding took the end points' values.
struct EndsCase {
    int firstPoint;
    int lastPoint;
    bool useStart;
    bool useEnd;
    double paddedSum;  // with N = 30, L = 9, points of value 5, motion 0
};

struct CameraPathManualEnds : CameraPathFixture, ::testing::WithParamInterface<EndsCase> {};

TEST_P(CameraPathManualEnds, FlattenThePadding)
{
    const EndsCase& c = GetParam();
    PathSection section;
    section.Points = {{c.firstPoint, 5.0}, {c.lastPoint, 5.0}};
    project.FlowH.ManualPath.push_back(section);
    project.FlowH.Lock = true;
    project.FlowH.UseStartValue = c.useStart;
    project.FlowH.UseEndValue = c.useEnd;
    project.FlowH.StartValue = -4.0;
    project.FlowH.EndValue = -4.0;
    Setup(3, 3);
    path.Smooth(Constant(30, 0.0), 1920.0, 25.0);
    EXPECT_NEAR(path.Final.Output[15], c.paddedSum / 48.0, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Cases, CameraPathManualEnds,
                         ::testing::Values(EndsCase{0, 29, false, false, 5.0 * 48},
                                           EndsCase{0, 29, true, false, 5.0 * 39 - 4.0 * 9},
                                           EndsCase{0, 29, false, true, 5.0 * 39 - 4.0 * 9},
                                           EndsCase{0, 29, true, true, 5.0 * 30 - 4.0 * 18},
                                           EndsCase{1, 29, false, false, 5.0 * 38},
                                           EndsCase{0, 28, false, false, 5.0 * 38}));

// ---------------------------------------------------------------- margin rule

struct MarginCase {
    double limit;
    double cropFactor;
    double c;
    double extra;
    double margin;
};

struct CameraPathMargin : ::testing::TestWithParam<MarginCase> {};

TEST_P(CameraPathMargin, RoomLeftInsideTheCropBorder)
{
    const MarginCase& m = GetParam();
    EXPECT_EQ(PathMargin(m.limit, m.cropFactor, m.c, m.extra), m.margin);
}

// 1920 at 1.1: M = floor(87.27) = 87.  90 at 1.1: M = 4.  0.5 at 1.1: M = 0.
INSTANTIATE_TEST_SUITE_P(Cases, CameraPathMargin,
                         ::testing::Values(MarginCase{1920, 1.1, 0.0, 0, 87}, MarginCase{1920, 1.1, 10.5, 0, 77},
                                           MarginCase{1920, 1.1, -10.5, 0, 77}, MarginCase{1920, 1.1, 10.5, 5, 82},
                                           MarginCase{1920, 1.1, -10.5, 5, 72}, MarginCase{1920, 1.1, 87.0, 0, 0},
                                           MarginCase{1920, 1.1, 86.5, 0, 1}, MarginCase{1920, 1.1, -200.0, 0, -113},
                                           MarginCase{90, 1.1, 0.0, -2, 6}, MarginCase{0.5, 1.1, -0.0001, 0, -0.0},
                                           MarginCase{0.0, 1.1, 0.0, 0, 0}, MarginCase{1080, 1.0, 0.0, 0, 0}));

TEST_F(CameraPathFixture, FinalMarginCarriesTheExtraMarginAndTheStagesDoNot)
{
    Setup(12, 5, 7);
    path.Smooth(Wobble(300), 1920.0, 25.0);
    for (size_t k = 0; k < 300; ++k) {
        EXPECT_EQ(path.Final.Margin[k], PathMargin(1920.0, 1.1, path.Final.Correction[k], 7.0));
        EXPECT_EQ(path.Stages[0].Margin[k], PathMargin(1920.0, 1.1, path.Stages[0].Correction[k], 0.0));
        EXPECT_EQ(path.Final.Correction[k], (path.Final.Output[k] - path.CamPath[k]) + path.UsedMotion[k]);
    }
}

// ---------------------------------------------------------------- transitions and weights

// A run of frames with the same weight pattern: from, to (exclusive), first
// weight, step per frame.
struct Piece {
    int from;
    int to;
    int first;
    int step;
};

struct WeightsCase {
    const char* name;
    int frames;
    int margin;                              // IgnoreStartFramesMargin
    std::vector<std::pair<int, bool>> fits;  // transitions: from this frame on
    std::vector<Piece> expected;
};

void PrintTo(const WeightsCase& c, std::ostream* os) { *os << c.name; }

struct PathFilterWeights : ::testing::TestWithParam<WeightsCase> {};

TEST_P(PathFilterWeights, ChoosesLongFittingStretches)
{
    const WeightsCase& c = GetParam();
    PathFilterStage stage;
    stage.Margin.resize(c.frames);
    for (size_t i = 0; i < c.fits.size(); ++i) {
        const int to = i + 1 < c.fits.size() ? c.fits[i + 1].first : c.frames;
        for (int k = c.fits[i].first; k < to; ++k)
            stage.Margin[k] = c.fits[i].second ? 3.0 : -2.0;
    }
    stage.ComputeWeights(216, c.margin);
    ASSERT_EQ(stage.Weights.size(), static_cast<size_t>(c.frames));
    int covered = 0;
    for (const Piece& p : c.expected) {
        for (int k = p.from; k < p.to; ++k)
            ASSERT_EQ(stage.Weights[k], p.first + p.step * (k - p.from)) << "frame " << k;
        covered += p.to - p.from;
    }
    EXPECT_EQ(covered, c.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, PathFilterWeights,
    ::testing::Values(
        // Chosen at 700: rises 1 to 216, holds, and, as the change back at 1400
        // is the last transition, falls only over the last 216 frames.
        WeightsCase{"ChosenAt700", 2000, 5, {{0, false}, {700, true}, {1400, false}},
                    {{0, 700, 0, 0}, {700, 916, 1, 1}, {916, 1784, 216, 0}, {1784, 2000, 215, -1}}},
        WeightsCase{"ReturnAt1300IsTooShort", 2000, 5, {{0, false}, {700, true}, {1300, false}}, {{0, 2000, 0, 0}}},
        WeightsCase{"OneTransitionFits", 2000, 5, {{0, true}, {500, false}}, {{0, 2000, 216, 0}}},
        WeightsCase{"NothingFits", 2000, 5, {{0, false}}, {{0, 2000, 0, 0}}},
        // Fits, stops fitting after the start margin, fits again: the return is
        // the last transition and never chosen; the first section fades out to 1.
        WeightsCase{"ReturnIsNeverChosen", 2000, 5, {{0, true}, {300, false}, {1000, true}},
                    {{0, 84, 216, 0}, {84, 300, 216, -1}, {300, 2000, 0, 0}}},
        // A change inside the start margin counts as fitting ...
        WeightsCase{"StartMarginForcesFitting", 2000, 5, {{0, true}, {4, false}, {800, true}, {1700, false}},
                    {{0, 2000, 216, 0}}},
        // ... while a margin of -1 forces nothing.
        WeightsCase{"NoStartMargin", 2000, -1, {{0, true}, {4, false}, {800, true}, {1700, false}},
                    {{0, 4, 4, -1}, {4, 800, 0, 0}, {800, 1016, 1, 1}, {1016, 1784, 216, 0}, {1784, 2000, 215, -1}}},
        // Fitting again too soon after the last non-fitting start is not chosen.
        WeightsCase{"TooSoonAfterTheStart", 3000, -1,
                    {{0, true}, {100, false}, {500, true}, {1500, false}, {2000, true}},
                    {{0, 100, 100, -1}, {100, 3000, 0, 0}}},
        // Two chosen stretches, each rising, holding and falling to 0; the
        // last return to fitting is not chosen.
        WeightsCase{"TwoStretches", 4000, 5,
                    {{0, false}, {700, true}, {1500, false}, {2200, true}, {3000, false}, {3500, true}},
                    {{0, 700, 0, 0},
                     {700, 916, 1, 1},
                     {916, 1284, 216, 0},
                     {1284, 1500, 215, -1},
                     {1500, 2200, 0, 0},
                     {2200, 2416, 1, 1},
                     {2416, 2784, 216, 0},
                     {2784, 3000, 215, -1},
                     {3000, 4000, 0, 0}}}));

// ---------------------------------------------------------------- blend

struct BlendCase {
    const char* name;
    double limit;
    bool stage2;  // every frame fits stage 2, or none does
};

void PrintTo(const BlendCase& c, std::ostream* os) { *os << c.name; }

struct CameraPathBlend : CameraPathFixture, ::testing::WithParamInterface<BlendCase> {};

TEST_P(CameraPathBlend, UsesStage2OnlyWhereItFits)
{
    const BlendCase& c = GetParam();
    Setup(12, 5);
    std::vector<double> motion = Wobble(1500);
    for (double& m : motion)
        m *= 0.001;  // a small rotation in radians
    path.Smooth(motion, c.limit, 25.0);
    const int32_t Q = 216;
    for (size_t k = 0; k < motion.size(); ++k) {
        ASSERT_EQ(path.Stages[1].Weights[k], c.stage2 ? Q : 0) << k;
        ASSERT_EQ(path.Stages[0].Weights[k], c.stage2 ? 0 : Q) << k;
        const double expected = c.stage2 ? path.Stages[1].Output[k] : path.Stages[0].Output[k];
        ASSERT_DOUBLE_EQ(path.Final.Output[k], expected) << k;
    }
}

// For the angle in radians (limit 0.5) the crop margin is 0 for any crop
// factor of at least 1, so stage 2 never enters that channel's path.
INSTANTIATE_TEST_SUITE_P(Limits, CameraPathBlend,
                         ::testing::Values(BlendCase{"WideFrame", 1e6, true}, BlendCase{"NoLimit", 0.0, false},
                                           BlendCase{"AngleRadians", 0.5, false}));

TEST_F(CameraPathFixture, TypesWithoutASecondStageTakeStage1AsIs)
{
    Setup(12, 3);
    path.Smooth(Wobble(500), 1e6, 25.0);
    EXPECT_EQ(path.Final.Output, path.Stages[0].Output);
    EXPECT_EQ(path.Stages[0].Weights, std::vector<int32_t>(500, 216));
}

TEST_F(CameraPathFixture, RecordsTheRunsInputs)
{
    Setup(12, 4);
    const std::vector<double> motion = Wobble(120);
    path.Smooth(motion, 1080.0, 30.0);
    EXPECT_EQ(path.Motion, motion);
    EXPECT_EQ(path.Limit, 1080.0);
    EXPECT_EQ(path.Fps, 30.0);
    for (const std::vector<double>* v : {&path.UsedMotion, &path.CamPath, &path.ModifiedPath, &path.Final.Output,
                                         &path.Final.Correction, &path.Final.Margin, &path.Stages[1].Output,
                                         &path.Stages[1].Margin})
        EXPECT_EQ(v->size(), 120u);
    // A second run starts from scratch.
    CameraPath fresh(true);
    fresh.Configure(&project, &project.FlowH, 0);
    path.Smooth(Wobble(80), 1080.0, 30.0);
    fresh.Smooth(Wobble(80), 1080.0, 30.0);
    EXPECT_EQ(path.Final.Output, fresh.Final.Output);
    EXPECT_EQ(path.Stages[1].Weights, fresh.Stages[1].Weights);
}

}  // namespace
