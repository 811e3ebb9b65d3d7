#pragma once
// The names Save As gives the files it takes into a project's new folder.
#include <QString>
#include <QStringList>
#include <vector>

// A file whose name moves into the new folder: a data file, whose ".cfg"
// goes with it, or the export, which stands for its IVF and Matroska names.
struct MovedName {
    enum Kind { Data, Export };
    QString* path;  // in: its name now; out: its name in the new folder
    Kind kind;
};

// Moves each path into `folder` (as RebaseOnProjectDir does) under a name of
// its own: no two of them, nor one of them and a file of `kept` (the project
// file, the source), name one file, also where they differ only in case or
// meet through ".." or a link.  A file already at its new name keeps it;
// then each keeps its file name where that is free, in the given order;
// the rest take a derived name ("D.dat" becomes "D-1.dat", "D-2.dat", ...)
// that nothing in the folder has yet, its ".cfg" included.
void NameApart(const QString& folder, const std::vector<MovedName>& files, const QStringList& kept);
