#pragma once
// Writing files the user owns without ever opening them in place: a new file
// is written beside its target under a name of its own and renamed over the
// target only once it is complete.
#include <cstdio>
#include <string>

// Whether both paths name one existing file, after following links and
// "..": a path that does not exist is no other file.
bool SameFile(const std::string& a, const std::string& b);

// Creates a new, empty file in the folder of `target`, under a hidden name
// made from the target's name and ending in `suffix`, that no file had
// before (so it is neither the target nor any source).  Opened for writing
// ("wb"); null when the folder cannot take it.  `tempPath` gets its path.
FILE* CreateFileBeside(const std::string& target, const char* suffix, std::string& tempPath);

// The file that writing to `path` is to replace: the path itself when
// nothing is there yet, the file a link leads to, or "" when the path names
// something that is no regular file (a folder, a device), which a rename
// must never replace.
std::string ReplaceableTarget(const std::string& path);
