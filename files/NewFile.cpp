#include "files/NewFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "files/FileTargets.h"
#include "log/LogLine.h"

namespace {

constexpr size_t kHostMax = 64;
// A target's name is cut so that the whole temporary name stays within a
// file name's 255 bytes: "." name "." host "-" pid "-" tag suffix.
constexpr size_t kNameMax = 150;
constexpr size_t kTag = 8;

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The part of a temporary name before the host: ".name.".
std::string NameStem(const std::string& target)
{
    std::string name = BaseName(target);
    if (name.size() > kNameMax)
        name.resize(kNameMax);
    return "." + name + ".";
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

// The process id in `name` when it is a temporary name that NewFile makes on
// this host for this stem and suffix (".name.<host>-<pid>-<8 hex><suffix>"),
// or 0.
pid_t WriterOf(const std::string& name, const std::string& stem, const std::string& suffix)
{
    const std::string& host = HostTag();
    const size_t fixed = stem.size() + host.size() + 1;  // up to the pid
    if (name.size() < fixed + 2 + kTag + suffix.size() || name.compare(0, stem.size(), stem) != 0 ||
        name.compare(stem.size(), host.size(), host) != 0 || name[fixed - 1] != '-' ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    const size_t tagEnd = name.size() - suffix.size();
    const size_t dash = tagEnd - kTag - 1;
    if (dash < fixed || name[dash] != '-' || !HexDigits(name, dash + 1, tagEnd) || !Digits(name, fixed, dash) ||
        name[fixed] == '0' || dash - fixed > 9)
        return 0;
    return static_cast<pid_t>(std::stol(name.substr(fixed, dash - fixed)));
}

// Moves `from` to `to` unless a file has that name; never replaces one and
// needs no hard link.
bool MoveToFreeName(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    // A file system without that rename: the name is taken first, by a new
    // file of our own, which alone the rename then replaces.
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return true;
    ::unlink(to.c_str());
    return false;
}

}  // namespace

const std::string& HostTag()
{
    static const std::string tag = [] {
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0')
            std::strcpy(host, "host");
        std::string safe;
        for (const char* c = host; *c && safe.size() < kHostMax; ++c) {
            const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                               *c == '-' || *c == '.';
            safe += plain ? *c : '_';
        }
        return safe;
    }();
    return tag;
}

void RemoveLeftovers(const std::string& target, const char* suffix)
{
    const std::string folder = FolderOf(target);
    const std::string stem = NameStem(target);
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t writer = WriterOf(entry->d_name, stem, suffix ? suffix : "");
        // A process that still runs may still be writing it.
        if (writer > 0 && ::kill(writer, 0) != 0 && errno == ESRCH)
            ::unlink((folder + entry->d_name).c_str());
    }
    ::closedir(dir);
}

bool NewFile::Fail(const std::string& why)
{
    cause = why;
    failed = true;
    Discard();
    return false;
}

bool NewFile::Open(const std::string& path, const char* suffix, bool replacing)
{
    static std::atomic<uint32_t> counter{0};
    Discard();
    failed = false;
    ownMode = false;
    cause.clear();
    const std::string refusal = replacing ? TargetCause(path) : std::string();
    target = replacing ? ReplaceableTarget(path) : path;
    if (!refusal.empty() || target.empty())
        return Fail(refusal.empty() ? "no regular file" : refusal);
    RemoveLeftovers(target, suffix);
    struct stat st {};
    replaces = replacing && ::stat(target.c_str(), &st) == 0;
    // A file that is to replace another is never open to more people than
    // that one while it is written.
    const mode_t openMode = replaces && S_ISREG(st.st_mode) ? (st.st_mode & 0777) | S_IRUSR | S_IWUSR : 0666;
    const std::string stem = FolderOf(target) + NameStem(target) + HostTag() + "-" + std::to_string(::getpid()) + "-";
    const uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tag[24];
        std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>((seed >> 7) + 2654435761u * ++counter));
        const std::string name = stem + tag + (suffix ? suffix : "");
        // O_EXCL: a name that exists already, whatever it is, is never taken.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, openMode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        temp = name;
        stream = ::fdopen(fd, "wb");
        if (stream)
            return true;
        ::close(fd);
        break;
    }
    return Fail(std::strerror(errno));
}

bool NewFile::Write(const void* data, size_t size)
{
    if (!stream)
        return false;
    if (size == 0 || std::fwrite(data, size, 1, stream) == 1)
        return true;
    return Fail(std::strerror(errno));
}

bool NewFile::Check(bool written)
{
    return written || Fail(std::strerror(errno ? errno : EIO));
}

bool NewFile::CopyFrom(const std::string& from)
{
    if (!stream)
        return false;
    FILE* in = std::fopen(from.c_str(), "rb");
    struct stat st {};
    if (!in || ::fstat(::fileno(in), &st) != 0) {
        const std::string why = std::strerror(errno);
        if (in)
            std::fclose(in);
        return Fail(why);
    }
    char buffer[65536];
    size_t got;
    bool ok = true;
    while (ok && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        ok = std::fwrite(buffer, 1, got, stream) == got;
    const std::string why = std::strerror(errno);
    ok = ok && !std::ferror(in);
    std::fclose(in);
    if (!ok)
        return Fail(why);
    mode = st.st_mode & 07777;
    ownMode = true;
    return true;
}

bool NewFile::Close()
{
    if (!stream)
        return !temp.empty() && !failed;
    const bool flushed = std::fflush(stream) == 0 && !std::ferror(stream);
    const std::string why = std::strerror(errno);
    const bool closed = std::fclose(stream) == 0;
    stream = nullptr;
    if (!flushed)
        return Fail(why);
    if (!closed)
        return Fail(std::strerror(errno));
    return true;
}

bool NewFile::Commit()
{
    if (!Close() || temp.empty())
        return false;
    // The replaced file's permission bits stay (a copy keeps its own).
    struct stat st {};
    if (ownMode) {
        if (::chmod(temp.c_str(), mode) != 0)
            return Fail(std::strerror(errno));
    } else if (::stat(target.c_str(), &st) == 0) {
        if (::chmod(temp.c_str(), st.st_mode & 07777) != 0)
            return Fail(std::strerror(errno));
    } else if (errno != ENOENT) {
        return Fail(std::strerror(errno));
    }
    replaces = ::access(target.c_str(), F_OK) == 0;
    if (std::rename(temp.c_str(), target.c_str()) != 0)
        return Fail(std::strerror(errno));
    temp.clear();
    return true;
}

void NewFile::Discard()
{
    if (stream) {
        std::fclose(stream);
        stream = nullptr;
    }
    if (!temp.empty())
        ::unlink(temp.c_str());
    temp.clear();
}

std::string NewFile::Keep(const std::string& preferred)
{
    if (!Close() || temp.empty())
        return std::string();
    std::string to = preferred;
    const std::string name = BaseName(preferred);
    const size_t dot = name.find_last_of('.');
    const size_t cut = dot == std::string::npos || dot == 0 ? preferred.size() : preferred.size() - name.size() + dot;
    for (int n = 1; n <= 1000; ++n) {
        if (MoveToFreeName(temp, to)) {
            temp.clear();
            return to;
        }
        if (errno != EEXIST)
            break;
        to = preferred.substr(0, cut) + "-" + std::to_string(n) + preferred.substr(cut);
    }
    return std::string();
}

bool CommitAll(std::initializer_list<NewFile*> files, NewFile** failedFile)
{
    std::vector<NewFile*> added;  // committed here where no file was
    bool ok = true;
    for (NewFile* file : files) {
        if (file->TempPath().empty())
            continue;  // never opened: not part of this group
        if (!ok) {
            file->Discard();
            continue;
        }
        if (file->Commit()) {
            if (!file->Replaces())
                added.push_back(file);
            continue;
        }
        ok = false;
        if (failedFile)
            *failedFile = file;
        // What this group added stands for nothing without the rest.
        for (NewFile* done : added)
            ::unlink(done->Target().c_str());
    }
    return ok;
}
