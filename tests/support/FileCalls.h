#pragma once
// The calls that flush a file and move it into place, seen and failed at
// will: while a guard lives, every rename(), renameat(), renameat2(),
// link(), linkat(), fsync() and fdatasync() of this process is first shown
// to its `decide`, which lets it run or names the errno it fails with (or
// ends the process there, as a crash would).  The program linked with this
// file (and NoHardLinks.cpp) calls these definitions in place of the C
// library's.
#include <functional>
#include <string>

namespace testsupport {

struct FileCall {
    // Swap: renameat2 with RENAME_EXCHANGE; Link: a hard link made.
    enum Kind { Rename, Swap, Flush, Link } kind = Rename;
    std::string from;     // a rename's or a link's source
    std::string path;     // its destination, or the file or folder flushed
    bool folder = false;  // a folder flushed
};

class FileCalls {
public:
    // 0 lets the call run; kSkip answers a flush with success without
    // making it (a benchmark's "no flush"), and lets a rename or link run; anything
    // else is the errno it fails with.  It is called on the thread that makes the call,
    // one call at a time, and must itself rename and flush nothing.
    using Decide = std::function<int(const FileCall&)>;
    static constexpr int kSkip = -1;
    // With `swaps` false, RENAME_EXCHANGE fails with EINVAL (after `decide`
    // let it run), as on a file system without it.
    explicit FileCalls(Decide decide, bool swaps = true);
    ~FileCalls();
    FileCalls(const FileCalls&) = delete;
    FileCalls& operator=(const FileCalls&) = delete;

    Decide decide;
    bool swaps;
};

// The guard that lives now, by the number of its making (1 for the first
// of the process), or 0: a guard left in place is told apart from the next.
long FileCallsInPlace();

}  // namespace testsupport
