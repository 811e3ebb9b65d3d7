#pragma once
// Where a project lives: every project has a folder of its own and its file is
// named after it, "<folder>/<folder name>.kvprj".  Path operations on strings,
// used by New and Save As and by the quick-access dialog.  GUI thread.
#include <QString>

// The folder a location dialog starts in: the folder holding the project
// folder (the project folder up to its last '/'; without '/' it is used whole).
QString ProjectDialogStartFolder(const QString& projectDir);

// The project folder and file that the entry chosen in the location dialog
// stands for, without touching the disk: an entry inside a project folder that
// carries the project's name (the project file itself, say) means that folder.
// False (strings unchanged) for an entry shorter than 2 characters.
bool ResolveProjectLocation(const QString& entry, QString& projectFile, QString& projectDir);

// Why a project file could not be made: the file and errno's text; both
// empty when no place was chosen (a cancelled dialog, a declined question).
struct LocationFault {
    QString file;
    QString cause;
};

// Settles the project folder and file for the entry chosen in the location
// dialog and makes sure the file exists (an existing project file is kept as
// it is until the caller saves over it).  An entry inside a project folder that
// carries the project's name (the project file itself, say) means that folder.
// True with both strings set; false with both unchanged, and *fault (when
// given) saying why.  A folder it created stays when the file cannot be
// created.
bool SettleProjectLocation(const QString& entry, QString& projectFile, QString& projectDir,
                           LocationFault* fault = nullptr);

// Moves the file name of path into the project folder.
void RebaseOnProjectDir(const QString& projectDir, QString& path);

// The folder part of path with '/' as separator ("" when it has none).
QString DirectoryOfPath(const QString& path);
