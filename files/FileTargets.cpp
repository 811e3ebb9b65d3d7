/*
 * Answers which file a path names and whether a file written beside a target may replace it.
 * FileIdentity::Of, SameFile and ReplaceableTarget use stat and fall back to Normalised, which
 * resolves the existing folders of a path through realpath and takes the rest by name. CheckTarget
 * tests a target in a fixed order: unreachable, folder, not regular, read-only, and then the
 * folder that must take the new file. ProblemOf turns that result into the texts that
 * TargetRefusal and TargetCause return, and an empty cause means the target may be replaced.
 */
#include "files/FileTargets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "log/LogLine.h"

namespace {

// Bounds the recursion of Normalised, where each dangling link at a path's end adds one step; past
// 40 steps the link is taken by name.
constexpr int kMaxLinks = 40;  // as the kernel's limit on links followed in one path

std::string Absolute(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    // Where getcwd fails the path stays relative, and Normalised then reads it as if it started at
    // "/".
    return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

std::string Normalised(const std::string& path, int links)
{
    const std::string absolute = Absolute(path);
    std::string done = "/";  // resolved while `existing`, else by name
    bool existing = true;
    size_t at = 0;
    while (at <= absolute.size()) {
        size_t slash = absolute.find('/', at);
        if (slash == std::string::npos)
            slash = absolute.size();
        const std::string part = absolute.substr(at, slash - at);
        const bool last = slash == absolute.size();
        at = slash + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            const size_t up = done.find_last_of('/');
            // Because done already has its links resolved, ".." drops its last real name; "/a"
            // gives "/" (up == 0), so the root never shrinks.
            done = up == 0 || up == std::string::npos ? "/" : done.substr(0, up);
            continue;
        }
        const std::string next = done == "/" ? "/" + part : done + "/" + part;
        if (existing) {
            struct stat st {};
            if (::lstat(next.c_str(), &st) == 0) {
                // Each existing part is resolved whole by realpath, so a link in the middle is
                // followed; realpath fails on a dangling link, which is followed only as the last
                // part.
                const std::string real = RealPath(next);
                if (!real.empty()) {
                    done = real;
                    continue;
                }
                if (S_ISLNK(st.st_mode) && last && links < kMaxLinks) {
                    char target[PATH_MAX];
                    const ssize_t n = ::readlink(next.c_str(), target, sizeof target - 1);
                    if (n > 0) {
                        target[n] = '\0';
                        // A relative link target is read from the link's own folder: /d/l -> x
                        // gives /d/x.
                        const std::string to = target[0] == '/' ? std::string(target) : done + "/" + target;
                        return Normalised(to, links + 1);
                    }
                }
            }
            // From the first part that does not exist or cannot be resolved, every later part is
            // appended by name without any lstat.
            existing = false;
        }
        done = next;
    }
    return done;
}

// The texts of a refusal: before the name, the name (the file's, or where
// the folder is at fault the folder's whole path), after it, and the cause
// alone.
struct Problem {
    std::string before, name, after, cause;
};

Problem ProblemOf(const std::string& path)
{
    const TargetCheck check = CheckTarget(path);
    const std::string text = check.error ? std::strerror(check.error) : "";
    const std::string name = BaseName(path);
    switch (check.kind) {
    case TargetCheck::Fine:
        break;
    case TargetCheck::Unreachable:
        return {"", name, ": " + text, text};
    case TargetCheck::Folder:
        return {"", name, " is a folder", "a folder"};
    case TargetCheck::NotRegular:
        return {"", name, " is no regular file", "no regular file"};
    case TargetCheck::ReadOnly:
        return {"", name, " is read-only", "read-only"};
    case TargetCheck::FolderRefuses:
        // The folder is named, not the file: a missing one or one that takes
        // no file is found by its path, and the line leaves it room.
        return {"cannot write in ", Normalised(check.folder, 0), " (" + text + ")", text};
    }
    // Fine ends here, and its empty cause tells TargetRefusal and TargetCause that nothing is
    // refused.
    return {};
}

}  // namespace

FileIdentity FileIdentity::Of(const std::string& path)
{
    FileIdentity id;
    struct stat st {};
    // An empty path gives an identity with neither existence nor path, which SameFile never
    // matches.
    if (path.empty())
        return id;
    if (::stat(path.c_str(), &st) != 0) {
        // A path that stat cannot reach is told by its normalised name, so two spellings of one
        // missing file match.
        id.path = Normalised(path, 0);
        return id;
    }
    id.exists = true;
    id.regular = S_ISREG(st.st_mode);
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modifiedSeconds = st.st_mtim.tv_sec;
    id.modifiedNanoseconds = st.st_mtim.tv_nsec;
    return id;
}

bool FileIdentity::SameFile(const FileIdentity& other) const
{
    if (exists != other.exists)
        return false;
    // A file that exists never matches one that does not.
    return exists ? device == other.device && inode == other.inode : !path.empty() && path == other.path;
}

bool FileIdentity::Same(const FileIdentity& other) const
{
    // Any difference in size, in seconds or nanoseconds of modification, or a non-regular file on
    // either side, makes the two differ.
    return regular && other.regular && SameFile(other) && size == other.size &&
           modifiedSeconds == other.modifiedSeconds && modifiedNanoseconds == other.modifiedNanoseconds;
}

bool SameFile(const std::string& a, const std::string& b)
{
    return !a.empty() && !b.empty() && FileIdentity::Of(a).SameFile(FileIdentity::Of(b));
}

std::string RealPath(const std::string& path)
{
    // Given nullptr, realpath allocates the result, which is copied and then freed.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return std::string();
    std::string resolved = real;
    std::free(real);
    return resolved;
}

std::string NormalisedPath(const std::string& path) { return Normalised(path, 0); }

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    // A trailing slash counts as the last '/': "/a/b/" gives "/a/b".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string ReplaceableTarget(const std::string& path)
{
    struct stat st {};
    if (path.empty())
        return std::string();
    if (::stat(path.c_str(), &st) != 0) {
        // Any stat failure other than ENOENT refuses the path with "".
        if (errno != ENOENT)
            return std::string();
        // Nothing there yet: a dangling link is followed to where it leads.
        struct stat link {};
        // A missing name that is no link comes back as given, relative or not.
        return ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) ? Normalised(path, 0) : path;
    }
    // An existing regular file is named by its realpath, so writing through a link replaces the
    // file the link leads to.
    return S_ISREG(st.st_mode) ? RealPath(path) : std::string();
}

TargetCheck CheckTarget(const std::string& path)
{
    TargetCheck check;
    struct stat st {};
    if (path.empty()) {
        check.kind = TargetCheck::Unreachable;
        check.error = ENOENT;
        return check;
    }
    if (::stat(path.c_str(), &st) != 0) {
        // ENOENT falls through, because a missing file may still be made, so only its folder is
        // checked.
        if (errno != ENOENT) {  // a loop of links, a name too long, ...
            check.kind = TargetCheck::Unreachable;
            check.error = errno;
            return check;
        }
    } else if (S_ISDIR(st.st_mode)) {
        check.kind = TargetCheck::Folder;
        return check;
    } else if (!S_ISREG(st.st_mode)) {
        check.kind = TargetCheck::NotRegular;
        return check;
    } else if ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0) {
        // No write bit at all refuses it also to root, who may write anyway.
        check.kind = TargetCheck::ReadOnly;
        return check;
    }
    // The new file is made beside the one it replaces, where a link leads.
    const std::string folder = FolderOf(ReplaceableTarget(path));
    // The errno from access (for example EACCES or ENOENT for a missing folder) becomes the cause
    // that ProblemOf shows beside the folder.
    if (::access(folder.c_str(), W_OK) != 0) {
        check.kind = TargetCheck::FolderRefuses;
        check.error = errno;
        check.folder = folder;
    }
    return check;
}

std::string TargetRefusal(const std::string& front, const std::string& path)
{
    const Problem problem = ProblemOf(path);
    // The line is built only when ProblemOf found a cause.
    return problem.cause.empty() ? std::string() : LogLine(front + problem.before, problem.name, problem.after);
}

std::string TargetCause(const std::string& path) { return ProblemOf(path).cause; }
