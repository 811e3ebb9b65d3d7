#pragma once
// Cold-cache figures: a file's pages dropped from the page cache.
#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace bench {

inline void DropFromCache(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

}  // namespace bench
