#pragma once
// A file the user owns is never written in place: its new content goes into
// a file of its own beside it, under a hidden temporary name that carries
// this host's name and this process's id, and is renamed over it only once
// every write and the close have succeeded.  What is never moved into place
// is removed.
#include <sys/types.h>

#include <cstdio>
#include <initializer_list>
#include <string>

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
    // The open file (null once closed); its writes are checked by Write or
    // by the caller, and Close checks the rest.
    FILE* Stream() const { return stream; }
    bool Write(const void* data, size_t size);
    // Takes the outcome of writes made through Stream(): false (errno's
    // text the cause, the file removed) when they failed.
    bool Check(bool written);
    // Copies the whole file `from` into the new file, which gets its
    // permission bits; false with the reason in Cause().
    bool CopyFrom(const std::string& from);
    // Closes the stream; false (the file removed) when a write or the close
    // failed.  Another program may write the file by its path after this.
    bool Close();
    // Renames the closed file over its target, which keeps its permission
    // bits (or the copied file's); false with the reason in Cause(), the new
    // file removed and the target as it was.
    bool Commit();
    // Removes the new file unless it was committed.
    void Discard();
    // Moves the new file, closed, to `preferred` when no file has that name,
    // else beside it to the first free visible name ("name-1.ext", ...); a
    // name that a file has is never taken and no hard link is needed.  The
    // name it went to, or "" when it stays where it is.
    std::string Keep(const std::string& preferred);

    const std::string& TempPath() const { return temp; }
    const std::string& Target() const { return target; }
    const std::string& Cause() const { return cause; }
    // The target existed before the commit.
    bool Replaces() const { return replaces; }

private:
    bool Fail(const std::string& why);

    FILE* stream = nullptr;
    std::string temp, target, cause;
    bool failed = false;
    bool replaces = false;
    bool ownMode = false;  // mode set by CopyFrom, kept over the target's
    mode_t mode = 0;
};

// Commits the files in order (those never opened are no part of it), the
// one that ties the others together (a ".cfg", a project file) last.  When one fails, those committed before it
// that replaced no file are removed again and the rest are discarded; false
// then, with `failedFile` pointing to the one that failed.
bool CommitAll(std::initializer_list<NewFile*> files, NewFile** failedFile = nullptr);

// Removes the files that NewFile made for `target` and `suffix` on this
// host in processes that no longer run (a killed run's); the files of a
// running process, of another host and every other name stay.
void RemoveLeftovers(const std::string& target, const char* suffix);

// This host's name as temporary names carry it: letters, digits, '-' and
// '.', anything else as '_', at most 64 bytes.
const std::string& HostTag();
