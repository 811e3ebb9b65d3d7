#pragma once
// The compiled-in resources (icons, images, style sheet) live in a static
// library; they are registered once before any window is built.
void RegisterResources();
