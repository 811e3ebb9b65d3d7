#include "files/NewFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "files/FileTargets.h"
#include "files/ReadFile.h"
#include "log/LogLine.h"
#include "log/LogQueue.h"

namespace {

constexpr size_t kHostMax = 64;
// A target's name is cut so that the whole temporary name stays within a
// file name's 255 bytes: "." name "." host "-" pid "-" tag suffix.
constexpr size_t kNameMax = 150;
constexpr size_t kTag = 8;

// `name` in the folder that holds `path`.
std::string Beside(const std::string& path, const std::string& name)
{
    const std::string folder = FolderOf(path);
    return folder == "/" ? folder + name : folder + "/" + name;
}

// The part of a temporary name before the host: ".name.".
std::string NameStem(const std::string& target)
{
    std::string name = BaseName(target);
    if (name.size() > kNameMax)
        name.resize(kNameMax);
    return "." + name + ".";
}

// A temporary name for `target` up to its tag: ".name.<host>-<pid>-".
std::string TempStem(const std::string& target)
{
    return Beside(target, NameStem(target) + HostTag() + "-" + std::to_string(::getpid()) + "-");
}

// Makes something with `make` under the first free name `stem` + 8 hex
// digits + `suffix`; `make` fails with EEXIST where the name is taken, which
// is never replaced.  True with the name, or false with errno set.
template <typename Make>
bool MakeUnderFreeName(const std::string& stem, const std::string& suffix, Make make, std::string& name)
{
    static std::atomic<uint32_t> counter{0};
    const uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tag[24];
        std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>((seed >> 7) + 2654435761u * ++counter));
        name = stem + tag + suffix;
        if (make(name))
            return true;
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

// Makes a file of its own, open for writing, under the first free name
// `stem` + 8 hex digits + `suffix`; its descriptor and name, or -1 with
// errno set.  O_EXCL: a name that exists already, whatever it is, is never
// taken.
int MakeFree(const std::string& stem, const std::string& suffix, mode_t mode, std::string& name)
{
    int fd = -1;
    MakeUnderFreeName(stem, suffix,
                      [&](const std::string& free) {
                          fd = ::open(free.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
                          return fd >= 0;
                      },
                      name);
    return fd;
}


// A rename flag that this file system or kernel does not know.
bool Unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// Flushes the names in `folder` to disk; false with errno set.  A file
// system whose folders take no flush (EINVAL) has none to make.
bool SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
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
    if (!Unsupported(errno))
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

// A link() error of a file system that keeps no second name for a file
// (FAT, exFAT, many FUSE mounts), or no more of them.
bool LinksRefused(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK;
}

// Copies the bytes and permission bits of the file `from` into a new file
// `to`, a name no file has (EEXIST else); with `flush` they reach the disk.
// False with errno set and no copy left.
bool CopyToFreeName(const std::string& from, const std::string& to, bool flush)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st {};
    int error = ::fstat(in, &st) == 0 ? 0 : errno;
    const int out = error ? -1 : ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (!error && out < 0)
        error = errno;
    char buffer[65536];
    while (!error) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno != EINTR)
                error = errno;
            if (got == 0)
                break;
            continue;
        }
        for (ssize_t done = 0; !error && done < got;) {
            const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (put > 0)
                done += put;
            else if (errno != EINTR)
                error = errno;
        }
    }
    if (!error && ::fchmod(out, st.st_mode & 07777) != 0)
        error = errno;
    if (!error && flush && ::fsync(out) != 0)
        error = errno;
    if (out >= 0 && ::close(out) != 0 && !error)
        error = errno;
    ::close(in);
    if (error && out >= 0)
        ::unlink(to.c_str());
    errno = error;
    return !error;
}

// Gives the file `from` a second name `to` that no file has (EEXIST else):
// a hard link, or where the file system keeps no links a copy, its bytes
// flushed to disk only with `flush`.  False with errno set.
bool SecondName(const std::string& from, const std::string& to, bool flush)
{
    return ::link(from.c_str(), to.c_str()) == 0 || (LinksRefused(errno) && CopyToFreeName(from, to, flush));
}

// Gives the file `from` the name `to`, which no file has (EEXIST else), and
// takes its old name: a link or a move, each one step, before a copy, which
// a kill could leave half made.  False with errno set.
bool MoveWhole(const std::string& from, const std::string& to)
{
    bool moved = ::link(from.c_str(), to.c_str()) == 0;
    if (moved)
        ::unlink(from.c_str());
    else if (errno != EEXIST)
        moved = MoveToFreeName(from, to);
    if (!moved && errno != EEXIST && CopyToFreeName(from, to, true)) {
        ::unlink(from.c_str());
        moved = true;
    }
    return moved;
}

// Gives the replaced file at `aside`, which could not go back to `target`,
// the first free visible name beside the target (as Keep chooses one) or,
// where none can be taken (every one there, or too long), a hidden one that
// no clean-up of leftovers takes, ".name.kept-<8 hex>"; then flushes the
// folder.  The name it has now, or "" when it stays at `aside`.
std::string KeepBeside(const std::string& aside, const std::string& target)
{
    for (int n = 0; n <= 1000; ++n) {
        const std::string to = NumberedName(target, n);
        if (MoveWhole(aside, to)) {
            SyncFolder(FolderOf(to));
            return to;
        }
        if (errno != EEXIST)
            break;
    }
    std::string hidden;
    if (!MakeUnderFreeName(Beside(target, NameStem(target) + "kept-"), "",
                           [&](const std::string& name) { return MoveWhole(aside, name); }, hidden))
        return std::string();
    SyncFolder(FolderOf(hidden));
    return hidden;
}

// Puts back at `target` what was there before a file of a group took its
// place (kept at `aside`), or removes that file where there was none.  A
// replaced file that cannot go back is given a name beside the target that
// no clean-up of leftovers takes (KeepBeside), and the log says where it is
// and why.
void PutBack(const std::string& target, const std::string& aside)
{
    if (aside.empty()) {
        ::unlink(target.c_str());
        return;
    }
    // A copy (made where links are refused) reaches the disk before it is
    // the target again.
    const int fd = ::open(aside.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    if (std::rename(aside.c_str(), target.c_str()) == 0)
        return;
    const std::string cause = std::strerror(errno);
    const std::string kept = KeepBeside(aside, target);
    LogFromThread(3, LogLine("Old file not put back, kept as ", BaseName(kept.empty() ? aside : kept),
                             " (" + cause + ")")
                         .c_str());
}

}  // namespace

std::string NumberedName(const std::string& preferred, int n)
{
    if (n == 0)
        return preferred;
    const std::string name = BaseName(preferred);
    const size_t dot = name.find_last_of('.');
    const size_t cut = dot == std::string::npos || dot == 0 ? preferred.size() : preferred.size() - name.size() + dot;
    return preferred.substr(0, cut) + "-" + std::to_string(n) + preferred.substr(cut);
}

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
    const std::string stem = NameStem(target);
    DIR* dir = ::opendir(FolderOf(target).c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t writer = WriterOf(entry->d_name, stem, suffix ? suffix : "");
        // A process that still runs may still be writing it.
        if (writer > 0 && ::kill(writer, 0) != 0 && errno == ESRCH)
            ::unlink(Beside(target, entry->d_name).c_str());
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
    Discard();
    failed = false;
    ownMode = false;
    cause.clear();
    this->suffix = suffix ? suffix : "";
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
    std::string name;
    const int fd = MakeFree(TempStem(target), this->suffix, openMode, name);
    if (fd < 0)
        return Fail(std::strerror(errno));
    temp = name;
    stream = ::fdopen(fd, "wb");
    if (stream)
        return true;
    const int error = errno;
    ::close(fd);
    return Fail(std::strerror(error));
}

bool NewFile::Write(const void* data, size_t size)
{
    if (!stream)
        return false;
    if (size == 0 || std::fwrite(data, size, 1, stream) == 1)
        return true;
    return Fail(std::strerror(errno));
}

bool NewFile::CopyFrom(const std::string& from)
{
    if (!stream)
        return false;
    // Opened as every reader opens a user's file: a pipe or a device put in
    // its place is refused, never waited on.
    ReadableFile in;
    struct stat st {};
    if (!in.Open(from))
        return Fail(in.Failure().Cause());
    if (::fstat(in.Descriptor(), &st) != 0)
        return Fail(std::strerror(errno));
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(in.Descriptor(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Fail(std::strerror(errno));
        if (got == 0)
            break;
        if (std::fwrite(buffer, 1, static_cast<size_t>(got), stream) != static_cast<size_t>(got))
            return Fail(std::strerror(errno));
    }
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

bool NewFile::Settle(bool takeTargetMode)
{
    if (temp.empty())
        return false;
    if (stream && (std::fflush(stream) != 0 || std::ferror(stream)))
        return Fail(std::strerror(errno ? errno : EIO));
    // A file another program wrote by its path is opened to be flushed.
    const int fd = stream ? ::fileno(stream) : ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Fail(std::strerror(errno));
    // The replaced file's permission bits stay (a copy keeps its own).
    int error = 0;
    struct stat st {};
    if (ownMode) {
        if (::fchmod(fd, mode) != 0)
            error = errno;
    } else if (takeTargetMode && ::stat(target.c_str(), &st) == 0) {
        if (::fchmod(fd, st.st_mode & 07777) != 0)
            error = errno;
    } else if (takeTargetMode && errno != ENOENT) {
        error = errno;
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (!stream && ::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        return Fail(std::strerror(error));
    return Close();
}

bool NewFile::Place(std::string& aside)
{
    aside.clear();
    struct stat st {};
    // A folder is never moved aside: a rename would refuse to replace it.
    if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return Fail(std::strerror(EISDIR));
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
            // The file that was there now has the temporary name.
            if (::lstat(temp.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                // A folder came since the look above: it goes back.
                ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
                return Fail(std::strerror(EISDIR));
            }
            aside = temp;
            temp.clear();
            replaces = true;
            return true;
        }
        if (Unsupported(errno)) {
            if (PlaceKeepingOld(aside))
                return true;
            if (errno != ENOENT)
                return Fail(std::strerror(errno));
        } else if (errno != ENOENT) {
            return Fail(std::strerror(errno));
        }
        // Nothing there: the new file takes the free name, unless a file
        // comes meanwhile, which is then swapped as above.
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0 ||
            (Unsupported(errno) && std::rename(temp.c_str(), target.c_str()) == 0)) {
            temp.clear();
            replaces = false;
            return true;
        }
        if (errno != EEXIST)
            return Fail(std::strerror(errno));
    }
    return Fail(std::strerror(EEXIST));
}

bool NewFile::PlaceKeepingOld(std::string& aside)
{
    // The file at the target gets a second, temporary name of its own first;
    // then one rename replaces it, the only step that changes the target, so
    // that it holds the old or the new file at every instant.
    std::string spare;
    if (!MakeUnderFreeName(
            TempStem(target), suffix, [&](const std::string& name) { return SecondName(target, name, false); },
            spare))
        return false;
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(spare.c_str());
        errno = error;
        return false;
    }
    aside = spare;
    temp.clear();
    replaces = true;
    return true;
}

bool NewFile::Commit()
{
    return !temp.empty() && CommitAll({this});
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
    if (!Settle(false))
        return std::string();
    for (int n = 0; n <= 1000; ++n) {
        const std::string to = NumberedName(preferred, n);
        if (MoveToFreeName(temp, to)) {
            if (!SyncFolder(FolderOf(to))) {
                // Not surely on the disk: back under the temporary name.
                const int error = errno;
                std::rename(to.c_str(), temp.c_str());
                Fail(std::strerror(error));
                return std::string();
            }
            temp.clear();
            return to;
        }
        if (errno != EEXIST)
            break;
    }
    cause = std::strerror(errno);
    return std::string();
}

bool CommitAll(const std::vector<NewFile*>& files, NewFile** failedFile)
{
    std::vector<NewFile*> group;  // those opened, in order
    for (NewFile* file : files)
        if (!file->TempPath().empty())
            group.push_back(file);
    NewFile* failed = nullptr;
    // Every file's bytes are on the disk before any takes its place.
    for (NewFile* file : group)
        if (!failed && !file->Settle(true))
            failed = file;
    // In order, the one that ties the others last; what each replaced stays
    // aside until the whole group has landed.
    std::vector<std::string> asides;
    for (size_t i = 0; !failed && i < group.size(); ++i) {
        asides.emplace_back();
        if (!group[i]->Place(asides.back())) {
            asides.pop_back();
            failed = group[i];
        }
    }
    // Each folder's names are flushed once, after its last rename; a
    // failure there blames the group's last file in that folder.
    std::vector<std::string> folders;
    for (NewFile* file : group) {
        const std::string folder = FolderOf(file->Target());
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    for (size_t f = 0; !failed && f < folders.size(); ++f) {
        if (SyncFolder(folders[f]))
            continue;
        const int error = errno;
        for (NewFile* file : group)
            if (FolderOf(file->Target()) == folders[f])
                failed = file;
        failed->Fail(std::strerror(error));
    }
    if (!failed) {
        for (const std::string& aside : asides)
            if (!aside.empty())
                ::unlink(aside.c_str());
        return true;
    }
    // What this group replaced comes back, and what it added goes: it
    // stands for nothing without the rest.
    for (size_t i = asides.size(); i-- > 0;)
        PutBack(group[i]->Target(), asides[i]);
    for (NewFile* file : group)
        file->Discard();
    if (!asides.empty())
        for (const std::string& folder : folders)
            SyncFolder(folder);
    if (failedFile)
        *failedFile = failed;
    return false;
}
