#include "stabilizer/JobFiles.h"

#include <sys/stat.h>

#include "files/FileTargets.h"
#include "log/LogLine.h"
#include "stabilizer/JobCode.h"
#include "video/VideoPipeline.h"

namespace {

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

    std::vector<FileIdentity> identities;
    identities.reserve(files.size());
    for (const Entry& e : files)
        identities.push_back(FileIdentity::Of(e.file.path));
    for (size_t i = 0; i < files.size(); ++i) {
        for (size_t j = i + 1; j < files.size(); ++j) {
            if ((files[i].written || files[j].written) && identities[i].SameFile(identities[j]))
                return std::string("Refused: ") + files[i].file.field + " and " + files[j].file.field +
                       " are one file";
        }
    }
    // Every file an analysis or an export replaces can take its new content:
    // told now, before anything runs.  Reading only writes the stabilizing
    // pair when it must compute the motion again, and says so then.
    for (const Entry& e : files) {
        if (!e.written || (!analyses && !exports) || e.file.path == IvfName(paths.ExportPath))
            continue;  // the IVF name is only taken while free
        const bool exportFile = e.file.path == MatroskaName(paths.ExportPath);
        const std::string refusal = TargetRefusal(exportFile ? "Export refused: " : "Refused: ", e.file.path);
        if (!refusal.empty())
            return refusal;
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
