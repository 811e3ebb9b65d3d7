/*
 * Replaces the C library's rename, renameat, renameat2, link, linkat, fsync and fdatasync with
 * definitions that first ask the live guard's `decide`, then make the system call directly. A
 * FileCalls guard publishes itself in `active` and its number in `inPlace`; a later guard replaces
 * an earlier one, and a destructor clears both. Decided builds the FileCall and calls `decide`
 * under `turn`, so calls from several threads are decided one at a time.
 */
#include "tests/support/FileCalls.h"

#include "tests/support/NoHardLinks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>

namespace {

// Null while no guard lives: every call then runs unasked.
std::atomic<testsupport::FileCalls*> active{nullptr};
std::atomic<long> made{0};     // guards made so far
std::atomic<long> inPlace{0};  // the number of the guard in place, or 0
std::mutex turn;

// The errno a call fails with before it is made, or 0.
int Decided(testsupport::FileCall::Kind kind, const char* from, const char* path, bool folder = false)
{
    testsupport::FileCalls* calls = active.load();
    if (!calls)
        return 0;
    testsupport::FileCall call;
    call.kind = kind;
    call.from = from ? from : "";
    call.path = path ? path : "";
    call.folder = folder;
    const std::lock_guard<std::mutex> lock(turn);
    return calls->decide ? calls->decide(call) : 0;
}

// `number` is the system call to make; a flush with no guard, or one `decide` answers 0, is made.
// kSkip answers success without flushing.
int Flushed(long number, int fd)
{
    if (active.load()) {
        // Zero-filled: a failed readlink leaves an empty path, since readlink never terminates
        // what it writes.
        char link[64], path[PATH_MAX] = {};
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = ::readlink(link, path, sizeof path - 1);
        if (n > 0)
            path[n] = '\0';
        struct stat st {};
        const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
        const int error = Decided(testsupport::FileCall::Flush, nullptr, path, folder);
        if (error == testsupport::FileCalls::kSkip)
            return 0;
        if (error != 0) {
            errno = error;
            return -1;
        }
    }
    // Through syscall() and not fsync(): that name is this file's own definition and would call
    // itself.
    return static_cast<int>(::syscall(number, fd));
}

}  // namespace

namespace testsupport {

FileCalls::FileCalls(Decide decide, bool swaps) : decide(std::move(decide)), swaps(swaps)
{
    active = this;
    inPlace = ++made;
}

FileCalls::~FileCalls()
{
    active = nullptr;
    inPlace = 0;
}

long FileCallsInPlace() { return inPlace.load(); }

}  // namespace testsupport

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    const bool swap = (flags & RENAME_EXCHANGE) != 0;
    const int error = Decided(swap ? testsupport::FileCall::Swap : testsupport::FileCall::Rename, from, to);
    if (error != 0 && error != testsupport::FileCalls::kSkip) {
        errno = error;
        return -1;
    }
    const testsupport::FileCalls* calls = active.load();
    // Refused only after `decide` let it run.
    if (swap && calls && !calls->swaps) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}

extern "C" int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    return renameat2(fromDir, from, toDir, to, 0);
}

extern "C" int rename(const char* from, const char* to) { return renameat2(AT_FDCWD, from, AT_FDCWD, to, 0); }

extern "C" int fsync(int fd) { return Flushed(SYS_fsync, fd); }

extern "C" int fdatasync(int fd) { return Flushed(SYS_fdatasync, fd); }

// A link is shown to `decide` first, then refused where NoHardLinks says so.
extern "C" int linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    const int error = Decided(testsupport::FileCall::Link, from, to);
    if (error != 0 && error != testsupport::FileCalls::kSkip) {
        errno = error;
        return -1;
    }
    // Checked also when `decide` answered kSkip.
    if (testsupport::HardLinksRefused()) {
        errno = EPERM;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_linkat, fromDir, from, toDir, to, flags));
}

extern "C" int link(const char* from, const char* to) { return linkat(AT_FDCWD, from, AT_FDCWD, to, 0); }
