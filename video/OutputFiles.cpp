#include "video/OutputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "log/LogLine.h"

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    if (a.empty() || b.empty() || ::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string ReplaceableTarget(const std::string& path)
{
    struct stat st {};
    if (path.empty())
        return std::string();
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? path : std::string();
    if (!S_ISREG(st.st_mode))
        return std::string();
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return std::string();
    const std::string resolved = real;
    std::free(real);
    return resolved;
}

FILE* CreateFileBeside(const std::string& target, const char* suffix, std::string& tempPath)
{
    static std::atomic<uint32_t> counter{0};
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = BaseName(target);
    if (name.size() > 180)  // room for the rest within a file name's 255 bytes
        name.resize(180);
    const uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                          (static_cast<uint64_t>(::getpid()) << 32);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tag[24];
        std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>((seed >> 7) + 2654435761u * ++counter));
        tempPath = folder + "." + name + "." + tag + (suffix ? suffix : "");
        // O_EXCL: a name that exists already, whatever it is, is never taken.
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        if (FILE* file = ::fdopen(fd, "wb"))
            return file;
        ::close(fd);
        ::unlink(tempPath.c_str());
        break;
    }
    tempPath.clear();
    return nullptr;
}
