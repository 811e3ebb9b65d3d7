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

// Whether two paths name one file: device and inode where both exist (links
// and ".." followed), else their normalised absolute paths (a dangling link
// taken as the path it leads to).  An empty path names no file.
bool SameJobFile(const std::string& a, const std::string& b);

// The line that refuses job `code` (a JobCode) on `paths`, or "" when it may
// start: an export (or Generate All) whose Export Video File is empty or a
// folder, or a file the job writes that is another file it writes, its
// source, a data file it reads, or one of `kept`.
std::string JobRefusal(int code, const PathBuffers& paths, const std::vector<JobFile>& kept = {});

// The line that refuses an export reading `source` again when the source
// exists and is no regular file (a pipe delivers its clip only once), or "".
std::string SecondReadRefusal(const std::string& source);
