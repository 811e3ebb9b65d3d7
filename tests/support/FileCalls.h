#pragma once
// The calls that flush a file and move it into place, seen and failed at
// will: while a guard lives, every rename(), renameat(), renameat2(),
// fsync() and fdatasync() of this process is first shown to its `decide`,
// which lets it run or names the errno it fails with.  The program linked
// with this file calls these definitions in place of the C library's.
#include <functional>
#include <string>

namespace testsupport {

struct FileCall {
    enum Kind { Rename, Swap, Flush } kind = Rename;  // Swap: renameat2 with RENAME_EXCHANGE
    std::string from;     // a rename's source
    std::string path;     // a rename's destination, or the file or folder flushed
    bool folder = false;  // a folder flushed
};

class FileCalls {
public:
    // 0 lets the call run; kSkip answers a flush with success without
    // making it (a benchmark's "no flush"), and lets a rename run; anything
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

}  // namespace testsupport
