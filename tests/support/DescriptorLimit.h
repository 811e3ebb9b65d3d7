#pragma once
// While the guard lives, only `spare` more descriptors can be opened: the
// open after them fails as in a process that has none left (EMFILE).  The
// soft limit bounds descriptor numbers, and an open takes the lowest free
// number, so the limit is set just above the `spare`-th free number.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

struct DescriptorLimit {
    explicit DescriptorLimit(int spare)
    {
        ok = getrlimit(RLIMIT_NOFILE, &saved) == 0;
        std::vector<int> free;
        for (int i = 0; ok && i < spare; ++i) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            ok = fd >= 0;
            if (ok)
                free.push_back(fd);
        }
        int above = 0;
        for (int fd : free) {
            above = fd + 1 > above ? fd + 1 : above;
            ::close(fd);
        }
        if (!ok)
            return;
        rlimit limit = saved;
        limit.rlim_cur = static_cast<rlim_t>(above);
        ok = setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;
    rlimit saved{};
    bool ok = false;
};
