#pragma once
// What the application remembers between runs, independent of any project:
// the last project, whether to reopen it, the recent projects, the
// quick-access directories and the style sheet.  Kept in
// "<home>/Kavoret/.KavoretConfiguration.json"; GUI thread only.
#include <QString>
#include <QStringList>

class Configuration {
public:
    static constexpr int MaxRecent = 10;

    // Reads the configuration file; missing keys take their defaults.  A file
    // that is there but not read (refused, not readable, damaged) gives every
    // default, and the log says why and that this run saves nothing to it.
    void Load();
    // Adds ProjectFile to the recent list and writes the configuration file;
    // one that the last Load found there but did not read keeps its bytes:
    // nothing is written over it.  A save that fails is logged with its
    // cause, unless the folder is missing.
    void Write();
    // Appends path unless it is empty or equals the last entry; keeps the
    // newest ten.
    void AddRecentProject(const QString& path);
    // Sets the style sheet file, or the compiled-in one when the file does not
    // exist, on the application.
    void ApplyStyleSheet();

    static QString FilePath();

    bool AutoLoadLastProject = true;
    QStringList RecentList;  // oldest first
    QStringList DirList;     // quick-access entries, placeholders unresolved
    QString StyleSheet;
    QString ProjectFile;

private:
    // Why the last Load did not read the file that is there; empty when it
    // read it or found none.
    QString Unread;
};
