#include "tests/support/NoHardLinks.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {
std::atomic<int> refusing{0};
}

namespace testsupport {

NoHardLinks::NoHardLinks(bool active) : active(active)
{
    if (active)
        ++refusing;
}

NoHardLinks::~NoHardLinks()
{
    if (active)
        --refusing;
}

}  // namespace testsupport

extern "C" int linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    if (refusing > 0) {
        errno = EPERM;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_linkat, fromDir, from, toDir, to, flags));
}

extern "C" int link(const char* from, const char* to) { return linkat(AT_FDCWD, from, AT_FDCWD, to, 0); }
