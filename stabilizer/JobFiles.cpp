#include "stabilizer/JobFiles.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include "stabilizer/JobCode.h"
#include "log/LogLine.h"
#include "video/OutputFiles.h"
#include "video/VideoPipeline.h"

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's limit on links followed in one path

// What tells one file from another: device and inode when it exists, else
// its normalised absolute path.
struct FileKey {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;
};

std::string Absolute(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

// The absolute path of a file that does not exist: its folders resolved as
// far as they exist, the rest taken by name with "." and ".." worked out,
// and a dangling link at its end followed to where it leads.
std::string NormalisedPath(const std::string& path, int links)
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
            done = up == 0 || up == std::string::npos ? "/" : done.substr(0, up);
            continue;
        }
        const std::string next = done == "/" ? "/" + part : done + "/" + part;
        if (existing) {
            struct stat st {};
            if (::lstat(next.c_str(), &st) == 0) {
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
                        const std::string to = target[0] == '/' ? std::string(target) : done + "/" + target;
                        return NormalisedPath(to, links + 1);
                    }
                }
            }
            existing = false;
        }
        done = next;
    }
    return done;
}

FileKey KeyOf(const std::string& path)
{
    FileKey key;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        key.exists = true;
        key.device = st.st_dev;
        key.inode = st.st_ino;
    } else {
        key.path = NormalisedPath(path, 0);
    }
    return key;
}

bool SameKey(const FileKey& a, const FileKey& b)
{
    if (a.exists != b.exists)
        return false;
    return a.exists ? a.device == b.device && a.inode == b.inode : a.path == b.path;
}

const char* const kSource = "Source Video File";
const char* const kTracking = "Tracking Path File";
const char* const kTrackingCfg = "Tracking Path File (.cfg)";
const char* const kStabilizing = "Stabilize File";
const char* const kStabilizingCfg = "Stabilize File (.cfg)";
const char* const kExport = "Export Video File";
const char* const kMatroska = "Export Video File (.mkv)";

bool Analyses(int code) { return code == JobAnalyse || code == JobStabilize || code == JobGenerateAll; }
bool Exports(int code) { return code == JobExport || code == JobGenerateAll; }

// An export path that names no file of its own: the Matroska name would be a
// hidden ".mkv" in the working folder or in that folder.
std::string ExportNameRefusal(const std::string& exportPath)
{
    if (exportPath.empty())
        return "Refused: Export Video File is empty";
    struct stat st {};
    const std::string name = BaseName(exportPath);
    if (name.empty() || name == "." || name == ".." || (::stat(exportPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        return "Refused: Export Video File names a folder";
    return std::string();
}

}  // namespace

bool SameJobFile(const std::string& a, const std::string& b)
{
    return !a.empty() && !b.empty() && SameKey(KeyOf(a), KeyOf(b));
}

std::string JobRefusal(int code, const PathBuffers& paths, const std::vector<JobFile>& kept)
{
    if (Exports(code)) {
        const std::string refusal = ExportNameRefusal(paths.ExportPath);
        if (!refusal.empty())
            return refusal;
    }
    // Every file the job touches, in the order of the window's fields; only
    // pairs of which the job writes at least one count.
    struct Entry {
        JobFile file;
        bool written;
    };
    const bool analyses = Analyses(code), exports = Exports(code);
    const bool stabilizes = analyses || code == JobReadData;  // reading may compute the motion again
    // Reading takes the tracking data from its files; an export uses the data
    // read from both pairs.
    const bool readsData = code == JobReadData || code == JobExport;
    std::vector<Entry> files;
    const auto add = [&files](const char* field, const std::string& path, bool written, bool read) {
        if ((written || read) && !path.empty())
            files.push_back({{field, path}, written});
    };
    // A pair without a data path is never written: its ".cfg" file is only
    // moved into place once the data file is.
    const bool tracking = *paths.TrackingPath != '\0', stabilizing = *paths.StabilizationPath != '\0';
    add(kSource, paths.SourcePath, false, true);
    add(kTracking, paths.TrackingPath, analyses, readsData);
    add(kTrackingCfg, tracking ? paths.TrackingCfgPath : "", analyses, readsData);
    add(kStabilizing, paths.StabilizationPath, stabilizes, readsData);
    add(kStabilizingCfg, stabilizing ? paths.StabilizationCfgPath : "", stabilizes, readsData);
    add(kExport, IvfName(paths.ExportPath), exports, false);
    add(kMatroska, MatroskaName(paths.ExportPath), exports, false);
    for (const JobFile& file : kept)
        add(file.field, file.path, false, true);

    std::vector<FileKey> keys;
    keys.reserve(files.size());
    for (const Entry& e : files)
        keys.push_back(KeyOf(e.file.path));
    for (size_t i = 0; i < files.size(); ++i) {
        for (size_t j = i + 1; j < files.size(); ++j) {
            if ((files[i].written || files[j].written) && SameKey(keys[i], keys[j]))
                return std::string("Refused: ") + files[i].file.field + " and " + files[j].file.field +
                       " are one file";
        }
    }
    return std::string();
}

std::string SecondReadRefusal(const std::string& source)
{
    struct stat st {};
    if (source.empty() || ::stat(source.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return std::string();
    return LogLine("Refused, the export reads its source twice: ", BaseName(source), " is no file");
}
