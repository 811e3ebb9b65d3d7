/*
 * Builds the Help dialog and fills it with the quick-start guide. setupUi hands the dialog to
 * SetUpTextDialog, which returns the QTextBrowser. It then calls retranslateUi, which sets the
 * window title and loads the whole guide into that browser as one translatable HTML document. The
 * guide's screenshots are Qt resource paths, so they load from resources compiled into the program
 * and not from disk. retranslateUi dereferences textBrowser, so it can only run after setupUi has
 * stored it.
 */
#pragma once
// Form of the Help window: the quick-start guide with screenshots of the
// main window's tabs.
#include <QtCore/QCoreApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QTextBrowser>

#include "forms/TextDialogForm.h"

// Both pointers stay null until setupUi runs; calling retranslateUi on a fresh object would
// dereference a null textBrowser.
class Ui_Help {
public:
    // Only handed on to SetUpTextDialog; no other code in this class reads or writes it.
    QHBoxLayout* horizontalLayout = nullptr;
    // Set from SetUpTextDialog's return value and the only widget whose content retranslateUi
    // changes.
    QTextBrowser* textBrowser = nullptr;

    // The template argument tells SetUpTextDialog which text widget type to create and return. The
    // context name "Help", the size 1205 by 714, the flag, the object name and the layout pointer
    // are all passed through unchanged.
    void setupUi(QDialog* Help)
    {
        textBrowser = SetUpTextDialog<QTextBrowser>(Help, "Help", QSize(1205, 714), true, "textBrowser",
                                                    horizontalLayout);
        // Runs last so that textBrowser already holds the widget returned above when the HTML is
        // loaded into it.
        retranslateUi(Help);
    }

    // Can be called again, for example after a translator is installed, to fetch the texts once
    // more. The whole guide is a single source string under the context "Help", so changing even
    // one character of the HTML stops any existing translation of it from matching, and the
    // untranslated text shows until the translation is redone.
    void retranslateUi(QDialog* Help)
    {
        // The title's source text is the literal "Dialog" in context "Help"; a translation of that
        // entry is what gives the window a better title.
        Help->setWindowTitle(QCoreApplication::translate("Help", "Dialog", nullptr));
        // setHtml replaces the browser's whole document on every call. The raw string R"( ... )"
        // lets the HTML contain quotes and backslashes unescaped, but it must not contain the
        // sequence )" itself. Menu paths use &gt; because a bare > belongs to HTML markup. An
        // image whose ":/screenshots/..." resource path is not compiled in shows as a missing
        // picture rather than failing.
        textBrowser->setHtml(QCoreApplication::translate("Help", R"(<html><body>
<h1>Kavoret quick start</h1>
<p>Kavoret steadies video that was filmed with a shaking hand. It follows a few hundred points
of the picture from frame to frame and works out how the camera moved: sideways, up and down,
and turning. From that motion it makes a calm camera path, one for each of the three
directions, and writes a new video in which every frame is shifted and turned onto that path.
You decide how calm the path is, and you can correct it with the mouse where the automatic
result is not what you want.</p>
<p>The work on one clip is a <i>project</i>: a small file ending in ".kvprj" in a folder of its
own, which names the source video, the video to write and two data files, and keeps every
setting. The main window has five tabs: <b>Settings</b>, the three graph tabs
<b>Horizontal Axis</b>, <b>Vertical Axis</b> and <b>Rotation</b>, and the <b>Player</b>.</p>

<h2>1. Create a project and analyse the video</h2>
<p>Choose <b>Main &gt; New Project</b> and pick a folder and name for the project. On the
<b>Settings</b> tab, press <b>Choose</b> next to "Source Video File" and select your clip. The
tracking file, the stabilize file and the export video are placed in the project's folder;
change them with their <b>Choose</b> buttons if you like.</p>
<p>Press <b>Generate All</b> to do everything in one go: analyse the source video, calculate
the camera path and export the stabilized video. To look at the path before exporting, press
<b>Analyze Source Video</b> instead; it only analyses. The "Logging" box reports progress, and
the window title shows what Kavoret is doing: BUSY while it analyses, reads the data files or
runs Generate All (its export included), EXPORTING while <b>Export Stabilized Video</b> runs on
its own, and IDLE when it waits. <b>Abort</b> stops a running job.</p>
<p><img src=":/screenshots/Screenshots/settings-tab.png" /></p>
<p>"Max. Tracking Points" sets how many points are followed in each frame: more points give a
steadier estimate on busy pictures and take longer. "Use Crop Zoom" enlarges the picture so
that the moving borders are cut away, "Rescale to" sets the size of the exported video, and
the export rotation and crop offsets turn and move the picture as a whole.</p>

<h2>2. Check and tune the camera path</h2>
<p>Each graph tab shows one direction. The "Shakiness Path" is the camera's path as the
analysis found it, the "Modified Path" the same after your manual points and ignore sections,
and the "Smoothed Path" the calm path that the stabilized video will follow. The distance
between them is the correction each frame gets. The shaded margin shows how far a frame may be
moved before its border comes into view: where the correction goes beyond it, the edge of the
picture becomes visible in the exported video.</p>
<p><img src=":/screenshots/Screenshots/horizontal-axis-tab.png" /></p>
<p>Under "Filter Settings", <b>Depth</b> is the number of frames the smoothing looks at: the
larger it is, the calmer the path and the larger the corrections. <b>Type</b> chooses the
filter, from 1 (gentle) to 5; types 4 and 5 adapt themselves and use the stronger smoothing
only where it stays within the crop margin. "Custom Start Value" and "Custom End Value" pin
the path at the first and last frame. "Lock Stabilization" leaves a direction unstabilized;
locking the rotation is useful when the camera only moved sideways. After a change press
<b>Calculate Camera Path</b> and look at the curves again.</p>
<p><img src=":/screenshots/Screenshots/rotation-tab.png" /></p>
<p>The <b>Player</b> tab shows the source picture above the stabilized one, so you can
judge the result before exporting. It plays, steps frame by frame, changes the speed and
zooms; the crop rectangle shows what part of the picture the export will keep.</p>
<p><img src=":/screenshots/Screenshots/player-tab.png" /></p>

<h2>3. Export</h2>
<p>When the path looks right, press <b>Export Stabilized Video</b>. Kavoret encodes the video as
VP8 and packs it with <i>mkvmerge</i> into a Matroska file (".mkv"), which must therefore be
installed. The export has no sound; see "Adding the sound" below.</p>

<h2>4. Come back later</h2>
<p>Save with <b>Main &gt; Save Project</b>; Kavoret also asks when you close it. <b>Open
Project</b> and <b>Open Recent</b> bring a project back, and at start-up the last project opens
by itself. Press <b>Read Analyzed Data</b> to load the analysis that was saved with the project
instead of analysing the video again. When the source video or the analysis settings have
changed since, the saved data no longer match and the video has to be analysed again.</p>

<h2>Correcting the path by hand</h2>
<p>The mouse-mode list in the "Display" box of each graph tab chooses what the mouse does on
the plot:</p>
<ul>
<li><b>Panning+Zooming</b>: drag to move the view; the mouse wheel zooms. "Zoom Deviation" and
"Zoom Timeline" choose which axes the wheel zooms.</li>
<li><b>Add Manual Path Points</b>: every click adds a point at the clicked frame and value. The
camera path is bent through the points of a section.</li>
<li><b>Add Flat Path Points</b>: a click adds a point at the clicked frame that keeps the path's
own value there ("X" in the list), to hold the path still.</li>
<li><b>Add Local Ignore Section</b> and <b>Add Global Ignore Section</b>: drag a rectangle over
the frames that should be ignored (see below).</li>
</ul>
<p>The points appear in the "Manual Path Correction List", grouped in sections; a new point
joins the nearest section. Right-click the list to start a section, add or remove points,
remove a section or all of them. You can type new frame numbers and values into the cells;
the list is tidied and sorted when the path is calculated. "Enable Correction List" switches
the manual points on and off without deleting them.</p>

<h2>Ignore sections</h2>
<p>Some stretches of a clip mislead the tracking, for example when something large moves
through the picture or the camera pans on purpose. An ignore section tells Kavoret to take no
camera motion from those frames. <i>Local</i> sections belong to one direction; <i>global</i>
sections apply to all three. Add them with the mouse as above or with the lists' context menus,
and type the first and last frame into the cells. "Use local Ignore Sections" and "Use Global
Ignore Sections" switch them on and off.</p>

<h2>Questions and answers</h2>
<p><b>How do I zoom into the plot?</b> Choose "Panning+Zooming" and turn the mouse wheel over
the plot; drag to move along the timeline. Uncheck "Zoom Deviation" to zoom only the time
axis, or "Zoom Timeline" to zoom only the values.</p>
<p><b>Can the plot show time instead of frame numbers?</b> Yes: check " Time / Frame No." on
the graph tab. The manual list and the ignore lists always use frame numbers.</p>
<p><b>What is "FT5 Ign. Start Margins"?</b> Filter types 4 and 5 use the strong smoothing only in
long stretches where the correction stays inside the crop margin. The margin value makes
such a stretch start a number of frames later (or, below zero, earlier), so that the change
between gentle and strong smoothing does not fall on a sudden movement.</p>
<p><b>The result wobbles.</b> A wobbling picture comes from a rolling-shutter camera, whose
picture is taken line by line, or from motion the tracking misread. Kavoret corrects shift and
rotation but not the bending of the picture; a shorter Depth keeps the correction closer to the
real motion, and ignore sections help where a moving object misled the tracking.</p>
<p><b>The result is blurred.</b> Stabilizing cannot remove motion blur that is in the frames:
the shaking is gone, but the blur of the original stays and becomes more visible. Film with
a shorter exposure time when you can. A large crop zoom also softens the picture.</p>

<h2>Adding the sound</h2>
<p>The exported video has no sound track. Take the sound from the source video with MKVToolNix:</p>
<pre>mkvmerge -o stabilized-with-sound.mkv Export.mkv --no-video source.mp4</pre>
<p>or with FFmpeg:</p>
<pre>ffmpeg -i Export.mkv -i source.mp4 -map 0:v -map 1:a -c copy stabilized-with-sound.mkv</pre>
<p>The exported video keeps the exact frame rate of the source, fractional rates included
(29.97 fps stays 29.97, 26.777 fps stays 26.777), so picture and sound stay together without
further options.</p>

<h2>Release notes</h2>
<p><b>0.4.1</b></p>
<ul>
<li>Projects in their own folders, with recent projects and a default project at start-up.</li>
<li>Analysis of shift and rotation with up to 5000 tracking points.</li>
<li>Five filter types, custom start and end values, manual path points and ignore sections,
separately for each direction or shared.</li>
<li>Preview player with the source above the stabilized picture, zoom and crop rectangle.</li>
<li>Export as VP8 in Matroska with crop zoom, rotation, offsets and rescaling.</li>
<li>Quick-access folders for all file windows ("Settings &gt; File/Directory Settings").</li>
</ul>
</body></html>)",
                                                         nullptr));
    }
};
