/*
 * Points the four camera-path records at a project's channel settings, and detaches the records
 * configured from a project that goes. The radian rotation channel reads FlowAngleRad, which
 * ApplyPathSettings rebuilds from the degree settings each time before configuring it.
 */
#include "stabilizer/CameraPathSetup.h"

#include "project/ProjectSettings.h"
#include "stabilizer/CameraPath.h"

void ApplyPathSettings(ProjectSettings& p)
{
    CameraPathX.Configure(&p, &p.FlowH, p.ExportParameters.ExpOffH);
    CameraPathY.Configure(&p, p.UseFlowVSettings ? &p.FlowV : &p.FlowH, p.ExportParameters.ExpOffV);

    FlowSettings& r = p.UseFlowRotSettings ? p.FlowAngle : p.FlowH;
    // Turns degree values into radians: a start value of 90 becomes about 1.5708.
    constexpr double kRadPerDeg = 3.141592653589793 / 180.0;
    FlowSettings& rad = p.FlowAngleRad;
    rad.Lock = r.Lock;
    rad.UseModified = r.UseModified;
    rad.UseStartValue = r.UseStartValue;
    rad.UseEndValue = r.UseEndValue;
    rad.AvgPathImages = r.AvgPathImages;
    rad.AvgPathOrder = r.AvgPathOrder;
    rad.IgnoreStartFramesMargin = r.IgnoreStartFramesMargin;
    rad.StartValue = r.StartValue * kRadPerDeg;
    rad.EndValue = r.EndValue * kRadPerDeg;
    // The export turns frames by this channel: it follows the rotation tab's
    // ignore sections and manual path too, the manual values in radians.
    rad.EnableIgnoreSections = r.EnableIgnoreSections;
    rad.IgnoreSections = r.IgnoreSections;
    rad.EnableManualPath = r.EnableManualPath;
    // Converted in this copy only, so the values in r stay in degrees for CameraPathAngleDeg.
    rad.ManualPath = r.ManualPath;
    for (PathSection& section : rad.ManualPath)
        for (PathPoint& point : section.Points)
            point.Value *= kRadPerDeg;
    // Runs only once rad is complete, since Configure copies *settings into Smoothing.
    CameraPathAngle.Configure(&p, &rad, 0);
    CameraPathAngleDeg.Configure(&p, &r, static_cast<int>(p.ExportParameters.ExpAngle));
}

void ReleasePathSettings(const ProjectSettings& project)
{
    for (CameraPath* path : {&CameraPathX, &CameraPathY, &CameraPathAngle, &CameraPathAngleDeg}) {
        // The Export pointer tells which project a record was configured from.
        if (path->Export != &project.ExportParameters)
            continue;  // configured from another project, or never
        path->Flow = nullptr;
        path->Export = nullptr;
        path->Clear();
    }
}
