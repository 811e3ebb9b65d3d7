#pragma once
// A file the user owns is never written in place: its new content goes into
// a file of its own beside it, under a hidden temporary name that carries
// this host's name and this process's id, and is renamed over it only once
// every write and the close have succeeded and its bytes are on the disk;
// the folder is flushed after the rename.  What is never moved into place
// is removed.
#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

// The n-th visible name beside `preferred` for a file that must not take
// the name of another: the name itself, then "name-1.ext", "name-2.ext", ...
std::string NumberedName(const std::string& preferred, int n);

class NewFile {
public:
    NewFile() = default;
    ~NewFile() { Discard(); }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Makes the new file beside the file `path` is to replace (where a link
    // leads), ending in `suffix`, open for writing.  A target that
    // TargetRefusal refuses (a folder, no regular file, a read-only file,
    // a folder that takes no new file) is refused here too.  While the
    // target is a regular file, the new one is open to no more people than
    // it (and to its owner).  False with the reason in Cause().  With
    // `replacing` false the new file is only ever to take a free name (see
    // Keep): whatever has the name now is no matter, only the folder is.
    bool Open(const std::string& path, const char* suffix = ".part", bool replacing = true);
    // Writes to the open file; false (errno's text the cause, the file
    // removed) when the write failed.  Close checks the rest.
    bool Write(const void* data, size_t size);
    // Copies the whole file `from` into the new file, which gets its
    // permission bits; false with the reason in Cause().
    bool CopyFrom(const std::string& from);
    // Closes the stream; false (the file removed) when a write or the close
    // failed.  Another program may write the file by its path after this.
    bool Close();
    // Flushes the new file to disk (what another program wrote to it by its
    // path too), renames it over its target, which keeps its permission bits
    // (or the copied file's), and flushes the folder: a group of one (see
    // CommitAll).  False with the reason in Cause(), the new file removed
    // and the target as it was.
    bool Commit();
    // Removes the new file unless it was committed.
    void Discard();
    // Moves the new file, closed, to `preferred` when no file has that name,
    // else beside it to the first free visible name ("name-1.ext", ...); a
    // name that a file has is never taken and no hard link is needed.  The
    // file and then its folder are flushed to disk.  The name it went to,
    // or "" when it stays where it is (or is removed, when a flush failed).
    std::string Keep(const std::string& preferred);

    const std::string& TempPath() const { return temp; }
    const std::string& Target() const { return target; }
    const std::string& Cause() const { return cause; }
    // The target existed before the commit.
    bool Replaces() const { return replaces; }

private:
    friend bool CommitAll(const std::vector<NewFile*>& files, NewFile** failedFile);

    bool Fail(const std::string& why);
    // Closes the new file with its permission bits (the target's, when
    // `takeTargetMode`, or the copied file's) and its bytes flushed to disk.
    bool Settle(bool takeTargetMode);
    // Moves the settled file to its target.  What was there stays under a
    // temporary name, `aside`, until the group is done ("" when nothing
    // was there): swapped with the new file in one step, or where the file
    // system cannot swap (PlaceKeepingOld) given that name as a second one
    // before one rename replaces it.  The target holds its old or its new
    // file at every instant.
    bool Place(std::string& aside);
    // False with errno set, ENOENT when nothing is at the target.
    bool PlaceKeepingOld(std::string& aside);

    FILE* stream = nullptr;
    std::string temp, target, cause, suffix;
    bool failed = false;
    bool replaces = false;
    bool ownMode = false;  // mode set by CopyFrom, kept over the target's
    mode_t mode = 0;
};

// Commits the files as one group (those never opened are no part of it):
// every file is flushed to disk, then each is renamed into place in the
// order given (the caller's: a project file, which ties the others
// together, last), then each folder is flushed once.  The files they
// replace are kept aside until then.  When a step fails, the files
// committed before put back what they replaced or, where they replaced
// nothing, are removed, and the rest are discarded; false then, with
// `failedFile` pointing to the one that failed (for a folder's flush, the
// last one in that folder).  A replaced file that cannot be put back is kept
// beside its target under the first free visible name (as Keep chooses one)
// or, where none can be taken, a hidden one that no clean-up takes, and a
// level-3 line says where and why.  Killed at any step, each target holds
// its whole old or whole new file, also after the next write's clean-up
// (RemoveLeftovers).
bool CommitAll(const std::vector<NewFile*>& files, NewFile** failedFile = nullptr);

// Removes the files that NewFile made for `target` and `suffix` on this
// host in processes that no longer run (a killed run's); the files of a
// running process, of another host and every other name stay.  A killed
// commit leaves each target its whole old or whole new file, so none of
// them is the only copy of what a target holds.
void RemoveLeftovers(const std::string& target, const char* suffix);

// This host's name as temporary names carry it: letters, digits, '-' and
// '.', anything else as '_', at most 64 bytes.
const std::string& HostTag();
