#pragma once
// A project and one camera path configured from its horizontal settings, as
// the settings code sets them up, for the camera-path tests.
#include <gtest/gtest.h>

#include <vector>

#include "project/ProjectSettings.h"
#include "stabilizer/CameraPath.h"

struct CameraPathFixture : ::testing::Test {
    ProjectSettings project;
    CameraPath path{true};

    void SetUp() override
    {
        project.EnGlobalIgnoreList = true;
        project.ExportParameters.CropFactor = 1.1;
        project.FlowH.EnableIgnoreSections = true;
        project.FlowH.EnableManualPath = true;
    }

    // Filter type and depth a, then Configure.
    void Setup(int a, int type, int extraMargin = 0)
    {
        project.FlowH.AvgPathImages = a;
        project.FlowH.AvgPathOrder = type;
        path.Configure(&project, &project.FlowH, extraMargin);
    }

    static std::vector<double> Constant(size_t n, double value) { return std::vector<double>(n, value); }
};
