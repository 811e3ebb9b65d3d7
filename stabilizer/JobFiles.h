#pragma once
// What a job checks before it writes anything: the files it writes are
// distinct from each other, from the files it reads and from the files its
// caller keeps (the open project, the configuration), and an export has a
// file name.  The window and the worker both call it.
#include <string>
#include <vector>

#include "project/ProjectSettings.h"

// One file: the field that names it, as the window shows it, and its path.
struct JobFile {
    const char* field;
    std::string path;
};

// The line that refuses job `code` (a JobCode) on `paths`, or "" when it may
// start: an export (or Generate All) whose Export Video File is empty or a
// folder, or a file the job writes that is another file it writes, its
// source, a data file it reads, or one of `kept`, or a file an analysis or
// an export writes that cannot be replaced (TargetRefusal: a folder, no
// regular file, read-only, a folder that takes no new file).
std::string JobRefusal(int code, const PathBuffers& paths, const std::vector<JobFile>& kept = {});

// The line that refuses an export reading `source` again when the source
// exists and is no regular file (a pipe delivers its clip only once), or "".
std::string SecondReadRefusal(const std::string& source);
