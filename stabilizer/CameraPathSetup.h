#pragma once
// Applies the project's channel settings to the four camera-path records, as
// the window does before a job or a camera-path calculation.
class ProjectSettings;

// Horizontal: FlowH with the margin ExpOffH.  Vertical: FlowV (or FlowH when
// UseFlowVSettings is off) with ExpOffV.  Rotation in radians: FlowAngleRad,
// derived here from FlowAngle (or FlowH) with its ignore sections and manual
// path (values turned into radians), margin 0.  Rotation in degrees: the
// same source settings with the margin ExpAngle truncated to an int.
void ApplyPathSettings(ProjectSettings& project);

// The counterpart for a project that goes: the records configured from it
// forget their pointers into it and drop the data smoothed with its settings,
// so nothing reads the freed project through them.  No job may be running.
void ReleasePathSettings(const ProjectSettings& project);
