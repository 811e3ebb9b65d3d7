/*
 * Writes a new file beside its target under a hidden temporary name, so it can later be renamed
 * over the target. CreateFileBeside first calls RemoveLeftovers, which uses WriterOf to read the
 * process id out of each matching name and deletes the files of processes that no longer exist. It
 * then creates a new file under an unused name, with a mode taken from the target. KeptName drops
 * the process id from such a name, and KeepPermissions copies the target's permission bits onto
 * the replacement. ReplaceableTarget and RealPath decide which path a rename may replace, and
 * SameFile compares files by device and inode.
 */
#include "video/OutputFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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
    // A path that cannot be stat'ed, or an empty one, never matches. Two different paths to one
    // file, such as through a link, do match.
    if (a.empty() || b.empty() || ::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string RealPath(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return std::string();
    std::string resolved = real;
    std::free(real);
    return resolved;
}

std::string ReplaceableTarget(const std::string& path)
{
    struct stat st {};
    if (path.empty())
        return std::string();
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? path : std::string();
    // stat follows links, so a link to a regular file resolves to the file itself. The rename then
    // replaces that file, not the link.
    return S_ISREG(st.st_mode) ? RealPath(path) : std::string();
}

namespace {

// The part of a temporary name before the process id: "folder/.name."
// (the name cut so that the whole stays within a file name's 255 bytes).
std::string TemporaryStem(const std::string& target)
{
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = BaseName(target);
    if (name.size() > 180)
        name.resize(180);
    return folder + "." + name + ".";
}

bool Digits(const std::string& text, size_t from, size_t to)
{
    if (from >= to)
        return false;
    for (size_t i = from; i < to; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

bool HexDigits(const std::string& text, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        if (!((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f')))
            return false;
    return true;
}

// The process id in `name` when it is a temporary name that CreateFileBeside
// makes for this stem and suffix (".name.<pid>-<8 hex digits><suffix>"), or 0.
pid_t WriterOf(const std::string& name, const std::string& stem, const std::string& suffix)
{
    constexpr size_t kTag = 8;
    // The name must be at least the stem, one pid digit, the dash, eight hex digits and the suffix
    // long. With stem ".a." (3 bytes) and suffix ".tmp", that is 17 bytes.
    if (name.size() < stem.size() + 2 + kTag + suffix.size() || name.compare(0, stem.size(), stem) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    const size_t tagEnd = name.size() - suffix.size();
    const size_t dash = tagEnd - kTag - 1;
    // A leading zero is rejected and at most nine digits are taken, so the stol result fits and is
    // positive.
    if (name[dash] != '-' || !HexDigits(name, dash + 1, tagEnd) || !Digits(name, stem.size(), dash) ||
        name[stem.size()] == '0' || dash - stem.size() > 9)
        return 0;
    return static_cast<pid_t>(std::stol(name.substr(stem.size(), dash - stem.size())));
}

}  // namespace

void RemoveLeftovers(const std::string& target, const char* suffix)
{
    const std::string stem = TemporaryStem(target);
    const size_t slash = stem.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : stem.substr(0, slash + 1);
    const std::string nameStem = stem.substr(folder.size());
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    // Names that do not match give 0 and are skipped. Only ESRCH deletes a file, so a file whose
    // writer runs under another user (EPERM) stays.
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t writer = WriterOf(entry->d_name, nameStem, suffix ? suffix : "");
        // A process that still runs may still be writing it.
        if (writer > 0 && ::kill(writer, 0) != 0 && errno == ESRCH)
            ::unlink((folder + entry->d_name).c_str());
    }
    ::closedir(dir);
}

FILE* CreateFileBeside(const std::string& target, const char* suffix, std::string& tempPath)
{
    // Shared by all calls in the process. Because it is atomic, concurrent calls still draw
    // different tags.
    static std::atomic<uint32_t> counter{0};
    RemoveLeftovers(target, suffix);
    // A file that is to replace another is never open to more people than
    // that one while it is written.
    struct stat st {};
    // Example: a target of 0444 gives 0644 and one of 0640 stays 0640. Without a regular target,
    // 0666 is used, which the umask reduces.
    const mode_t mode = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)
                            ? (st.st_mode & 0777) | S_IRUSR | S_IWUSR
                            : 0666;
    const std::string stem = TemporaryStem(target) + std::to_string(::getpid()) + "-";
    const uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tag[24];
        std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>((seed >> 7) + 2654435761u * ++counter));
        tempPath = stem + tag + (suffix ? suffix : "");
        // O_EXCL: a name that exists already, whatever it is, is never taken.
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            // A name already taken draws a new tag, for up to 100 attempts. Any other error ends
            // the attempts.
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

std::string KeptName(const std::string& tempPath)
{
    const std::string mark = "." + std::to_string(::getpid()) + "-";
    const size_t at = tempPath.rfind(mark);
    // The last ".<pid>-" is used. If a '/' follows it, the mark lies in a folder name and the path
    // comes back unchanged. Example: "d/.c.mp4.42-0a1b2c3d.tmp" becomes "d/.c.mp4.0a1b2c3d.tmp".
    if (at == std::string::npos || tempPath.find('/', at) != std::string::npos)
        return tempPath;
    return tempPath.substr(0, at + 1) + tempPath.substr(at + mark.size());
}

bool KeepPermissions(const std::string& target, const std::string& replacement)
{
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0)
        return errno == ENOENT;
    return ::chmod(replacement.c_str(), st.st_mode & 0777) == 0;
}
