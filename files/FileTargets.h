#pragma once
// Which file a path names, and whether a file written beside a target may be
// renamed over it.  Every writer and every comparison of files asks here.
#include <sys/types.h>

#include <cstdint>
#include <string>

// What tells one file from another: device and inode when it exists, else
// its normalised absolute path; with its size and modification time, so that
// a file changed or put in its place since can be told apart.
struct FileIdentity {
    bool exists = false;   // the path led to a file
    bool regular = false;  // a regular file
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    std::string path;  // normalised absolute path when it does not exist

    // The file now at `path`, links followed.
    static FileIdentity Of(const std::string& path);
    static FileIdentity Of(const char* path) { return Of(std::string(path ? path : "")); }
    // One file: device and inode where both exist, else one normalised path.
    bool SameFile(const FileIdentity& other) const;
    // One regular file, unchanged since either was looked at.
    bool Same(const FileIdentity& other) const;
};

// Whether two paths name one file: device and inode where both exist (links
// and ".." followed), else their normalised absolute paths (a dangling link
// taken as the path it leads to).  An empty path names no file.
bool SameFile(const std::string& a, const std::string& b);

// The path with links, "." and ".." resolved; "" when it does not exist.
std::string RealPath(const std::string& path);

// The absolute path `path` names, whether or not it exists: its folders
// resolved as far as they exist, the rest taken by name with "." and ".."
// worked out, and a dangling link at its end followed to where it leads.
std::string NormalisedPath(const std::string& path);

// The folder that holds the last name of `path`, as a path of its own:
// "." for a bare name, "/" for a name at the root, else all before the last
// '/' ("dir/a" -> "dir", "./a" -> ".").
std::string FolderOf(const std::string& path);

// The file that writing to `path` is to replace: where it leads (through
// links, a dangling one too), or "" when it names something that is no
// regular file (a folder, a device), which a rename must never replace.
std::string ReplaceableTarget(const std::string& path);

// What keeps a file written beside a target from taking its place.
struct TargetCheck {
    enum Kind { Fine, Unreachable, Folder, NotRegular, ReadOnly, FolderRefuses } kind = Fine;
    int error = 0;       // errno for Unreachable and FolderRefuses
    std::string folder;  // the folder the new file is made in (FolderRefuses)
};
TargetCheck CheckTarget(const std::string& path);

// Why a file written beside `path` could not take its place, or "" when it
// can: the path names a folder, no regular file, a read-only file (no write
// bit at all, refused also to root, or one the user may not write), cannot
// be looked at, or its folder takes no new file.  The line is
// `front` + the file's name + the cause ("... is read-only"), or where the
// folder takes no new file (missing, read-only, not the user's)
// `front` + "cannot write in " + the folder's path + " (" the cause ")";
// within 79 bytes, the name cut at its start, the cause whole.
std::string TargetRefusal(const std::string& front, const std::string& path);

// The same cause in a few words for a message of its own ("a folder",
// "read-only", "Permission denied", ...); "" when the target may be replaced.
std::string TargetCause(const std::string& path);
