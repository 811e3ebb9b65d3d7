// The smoothed paths of the adaptive filters stay on the camera path: a
// smooth path (a straight line, a slow wave) comes back through every stage
// at the frames it belongs to, not some frames later.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/stabilizer/CameraPathFixture.h"

namespace {

struct LagCase {
    const char* name;
    int a;
    int type;
    bool wave;         // a slow sine path, else a straight line
    double tolerance;  // in pixels
};

void PrintTo(const LagCase& c, std::ostream* os)
{
    *os << c.name;
}

struct CameraPathLag : CameraPathFixture, ::testing::WithParamInterface<LagCase> {};

TEST_P(CameraPathLag, SmoothedPathsFollowTheCameraPathInTheInterior)
{
    const LagCase& c = GetParam();
    project.FlowH.EnableIgnoreSections = false;
    project.FlowH.EnableManualPath = false;
    Setup(c.a, c.type);
    const size_t n = 3000;
    std::vector<double> motion(n);
    for (size_t k = 0; k < n; ++k)
        motion[k] = c.wave ? 100.0 * (std::sin(2.0 * M_PI * (k + 1.0) / 2000.0) - std::sin(2.0 * M_PI * k / 2000.0))
                           : 0.75;
    path.Smooth(motion, 1e6, 25.0);  // every frame fits: the final path is stage 2 where there is one

    const size_t edge = 25 * static_cast<size_t>(c.a);
    for (size_t k = edge; k + edge < n; ++k) {
        ASSERT_NEAR(path.Stages[0].Output[k], path.CamPath[k], c.tolerance) << "stage 1, frame " << k;
        if (path.Stages[1].Enabled) {
            ASSERT_NEAR(path.Stages[1].Output[k], path.CamPath[k], c.tolerance) << "stage 2, frame " << k;
        }
        ASSERT_NEAR(path.Final.Output[k], path.CamPath[k], c.tolerance) << "final, frame " << k;
    }
}

// An odd depth gives stage 2 of type 5 a lag of half a frame more than it
// can be shifted by, so the line may stand half a frame's motion off.
INSTANTIATE_TEST_SUITE_P(Types, CameraPathLag,
                         ::testing::Values(LagCase{"Type5Line", 12, 5, false, 1e-6},
                                           LagCase{"Type5LineOddDepth", 3, 5, false, 0.375 + 1e-6},
                                           LagCase{"Type5Wave", 12, 5, true, 1.5},
                                           LagCase{"Type4Wave", 12, 4, true, 1.5},
                                           LagCase{"Type3Wave", 12, 3, true, 1.5}));

}  // namespace
