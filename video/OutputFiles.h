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
// made from the target's name, the writing process's id and a tag of its
// own, ending in `suffix` (".name.<pid>-<8 hex digits><suffix>"), that no
// file had before (so it is neither the target nor any source).  While the
// target is a regular file, the new one is open to no more people than it
// (and to its owner).  The leftovers of earlier writers of the same target
// and suffix are removed first (RemoveLeftovers).  Opened for writing
// ("wb"); null when the folder cannot take it.  `tempPath` gets its path.
FILE* CreateFileBeside(const std::string& target, const char* suffix, std::string& tempPath);

// Removes the files that CreateFileBeside made for `target` and `suffix` in
// processes that no longer run (a killed run's); the files of a running
// process and every other name stay.
void RemoveLeftovers(const std::string& target, const char* suffix);

// The name under which a file made by CreateFileBeside in this process is
// kept for the user once it is no longer temporary: its name without the
// process id, which no later run takes for a leftover.
std::string KeptName(const std::string& tempPath);

// Gives `replacement` the permission bits of `target`, so that a file renamed
// over it keeps them; true also when there is no target.
bool KeepPermissions(const std::string& target, const std::string& replacement);

// The path with links, "." and ".." resolved; "" when it does not exist.
std::string RealPath(const std::string& path);

// The file that writing to `path` is to replace: the path itself when
// nothing is there yet, the file a link leads to, or "" when the path names
// something that is no regular file (a folder, a device), which a rename
// must never replace.
std::string ReplaceableTarget(const std::string& path);
