#pragma once
// Pieces of the export job that are worth checking on their own.
#include "project/ProjectSettings.h"

// Columns left .. right-1 and rows top .. bottom-1 of the export.
struct CropWindow {
    int left = 0, right = 0, top = 0, bottom = 0;
};

// The centred crop window of a w x h frame, moved by the export offsets.
// False when it leaves the frame; message then names the last bound broken.
bool ComputeCropWindow(const ExportParameters& e, int w, int h, CropWindow& win, char (&message)[80]);

// Whether the export angle turns the frame (0.001 < |angle| < 360).
bool TurnSwitch(double angle);
