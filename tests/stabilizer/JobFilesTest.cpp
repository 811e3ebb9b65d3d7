// What a job checks before it writes anything: a job whose files clash, or
// an export without a file name, is refused with one line naming the fields.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "stabilizer/JobCode.h"
#include "stabilizer/JobFiles.h"
#include "tests/support/TestMedia.h"

namespace fs = std::filesystem;

namespace {

// Writes one byte so the path exists as a regular file; the stream is a temporary, so it is closed
// and flushed before the statement ends.
void Touch(const std::string& path)
{
    std::ofstream(path) << "x";
}

// The project's files in a folder: source.mp4 and sub/ (exist), Tracking.dat and
// Stabilize.dat with their ".cfg" names, out.webm (made into out.mkv).
struct ProjectFiles {
    // Every ProjectFiles asks ScratchDir for the same name, and every field below is joined to
    // this root.
    std::string root = testmedia::ScratchDir("job_refusal");
    PathBuffers paths;
    ProjectFiles()
    {
        Touch(root + "/source.mp4");
        fs::create_directory(root + "/sub");
        // All six fields are filled, so each case changes only what it tests; the .dat and .cfg
        // files are never created, so clashes must be found between paths that need not exist.
        Set(paths.SourcePath, "source.mp4");
        Set(paths.TrackingPath, "Tracking.dat");
        Set(paths.TrackingCfgPath, "Tracking.dat.cfg");
        Set(paths.StabilizationPath, "Stabilize.dat");
        Set(paths.StabilizationCfgPath, "Stabilize.dat.cfg");
        Set(paths.ExportPath, "out.webm");
    }
    // Empty names stay empty, names starting with '/' are kept and others are joined to root as
    // written, so "sub/../source.mp4" reaches the job unresolved and must still be matched with
    // source.mp4. strncpy copies at most Size - 1 characters and pads a shorter path with zeros,
    // which clears what an earlier Set left.
    void Set(char (&buffer)[PathBuffers::Size], const std::string& name) const
    {
        const std::string path = name.empty() ? std::string() : name[0] == '/' ? name : root + "/" + name;
        std::strncpy(buffer, path.c_str(), PathBuffers::Size - 1);
    }
};

// One row of the table below: name is also the test name, set changes the fields after the
// defaults are in, and line is the exact refusal expected.
struct RefusalCase {
    const char* name;
    int job;
    void (*set)(ProjectFiles&);
    const char* line;  // "" when the job may start
};

// Lets gtest print a failing case by its name instead of as the bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

// Files of the caller that no job writes: the project and the configuration.
TEST_P(Refusals, OneLineNamingTheTwoFields)
{
    const RefusalCase& c = GetParam();
    ProjectFiles files;
    c.set(files);
    // The project file exists while conf.json does not, yet a clash with conf.json is refused too,
    // so a kept file is matched by its path alone.
    Touch(files.root + "/p.kvprj");
    const std::vector<JobFile> kept = {{"project file", files.root + "/p.kvprj"},
                                       {"configuration file", files.root + "/conf.json"}};
    const std::string line = JobRefusal(c.job, files.paths, kept);
    EXPECT_EQ(line, c.line);
    // The longest line, naming both tagged fields, is 76 characters, under this bound of 79.
    EXPECT_LE(line.size(), 79u);
}

// As the export out.webm is written as out.mkv, a tracking path of out.mkv clashes with it and the
// line tags the export "(.mkv)"; a clash only with files the job does not write, such as the
// export for JobAnalyse, lets the job start.
INSTANTIATE_TEST_SUITE_P(
    Jobs, Refusals,
    ::testing::Values(
        RefusalCase{"analysis_as_set", JobAnalyse, [](ProjectFiles&) {}, ""},
        RefusalCase{"generate_all_as_set", JobGenerateAll, [](ProjectFiles&) {}, ""},
        RefusalCase{"tracking_is_source", JobGenerateAll,
                    [](ProjectFiles& f) { f.Set(f.paths.TrackingPath, "source.mp4"); },
                    "Refused: Source Video File and Tracking Path File are one file"},
        RefusalCase{"stabilizing_is_source_by_dot_dot", JobAnalyse,
                    [](ProjectFiles& f) { f.Set(f.paths.StabilizationPath, "sub/../source.mp4"); },
                    "Refused: Source Video File and Stabilize File are one file"},
        RefusalCase{"tracking_is_stabilizing_not_yet_there", JobAnalyse,
                    [](ProjectFiles& f) { f.Set(f.paths.StabilizationPath, "./Tracking.dat"); },
                    "Refused: Tracking Path File and Stabilize File are one file"},
        RefusalCase{"tracking_is_project", JobAnalyse,
                    [](ProjectFiles& f) { f.Set(f.paths.TrackingPath, "p.kvprj"); },
                    "Refused: Tracking Path File and project file are one file"},
        RefusalCase{"matching_file_is_configuration", JobAnalyse,
                    [](ProjectFiles& f) { f.Set(f.paths.TrackingCfgPath, "conf.json"); },
                    "Refused: Tracking Path File (.cfg) and configuration file are one file"},
        RefusalCase{"matroska_is_tracking", JobGenerateAll,
                    [](ProjectFiles& f) { f.Set(f.paths.TrackingPath, "out.mkv"); },
                    "Refused: Tracking Path File and Export Video File (.mkv) are one file"},
        RefusalCase{"export_over_the_data_it_uses", JobExport,
                    [](ProjectFiles& f) { f.Set(f.paths.ExportPath, "Tracking.webm"); f.Set(f.paths.TrackingPath, "Tracking.mkv"); },
                    "Refused: Tracking Path File and Export Video File (.mkv) are one file"},
        RefusalCase{"longest_fields", JobGenerateAll,
                    [](ProjectFiles& f) { f.Set(f.paths.TrackingCfgPath, "out.mkv"); },
                    "Refused: Tracking Path File (.cfg) and Export Video File (.mkv) are one file"},
        RefusalCase{"export_is_source", JobExport,
                    [](ProjectFiles& f) { f.Set(f.paths.ExportPath, "source.mp4"); },
                    "Refused: Source Video File and Export Video File are one file"},
        // Only the files a job writes count.
        RefusalCase{"analysis_does_not_write_the_export", JobAnalyse,
                    [](ProjectFiles& f) { f.Set(f.paths.ExportPath, "source.mp4"); }, ""},
        RefusalCase{"export_does_not_write_the_data", JobExport,
                    [](ProjectFiles& f) { f.Set(f.paths.StabilizationPath, "Tracking.dat"); }, ""},
        RefusalCase{"reading_may_write_the_stabilizing_pair", JobReadData,
                    [](ProjectFiles& f) { f.Set(f.paths.StabilizationPath, "Tracking.dat"); },
                    "Refused: Tracking Path File and Stabilize File are one file"},
        RefusalCase{"reading_writes_no_tracking_file", JobReadData,
                    [](ProjectFiles& f) { f.Set(f.paths.TrackingPath, "source.mp4"); }, ""},
        // An export needs a file name of its own.
        RefusalCase{"export_empty", JobExport, [](ProjectFiles& f) { f.paths.ExportPath[0] = '\0'; },
                    "Refused: Export Video File is empty"},
        RefusalCase{"generate_all_into_folder", JobGenerateAll,
                    [](ProjectFiles& f) { f.Set(f.paths.ExportPath, f.root); },
                    "Refused: Export Video File names a folder"},
        RefusalCase{"export_ending_in_slash", JobExport,
                    [](ProjectFiles& f) { f.Set(f.paths.ExportPath, "new/"); },
                    "Refused: Export Video File names a folder"},
        // Without a data path a pair is not written, its ".cfg" name neither.
        RefusalCase{"empty_data_fields", JobAnalyse,
                    [](ProjectFiles& f) {
                        f.Set(f.paths.TrackingPath, "");
                        // Both ".cfg" fields come to the same root + "/.cfg", which would clash if
                        // either pair were written.
                        f.Set(f.paths.TrackingCfgPath, ".cfg");
                        f.Set(f.paths.StabilizationPath, "");
                        f.Set(f.paths.StabilizationCfgPath, ".cfg");
                    },
                    ""},
        RefusalCase{"analysis_with_empty_export", JobAnalyse,
                    [](ProjectFiles& f) { f.paths.ExportPath[0] = '\0'; }, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SecondRead, APipeIsRefusedAFileIsNot)
{
    const std::string root = testmedia::ScratchDir("job_second_read");
    // The name is long enough that the refusal must shorten it with "..." to stay within 79
    // characters.
    const std::string pipe = root + "/a source with a name far too long to fit in one log line.mp4";
    // mkfifo makes a named pipe, which exists but is no regular file; it returns 0 on success, and
    // the assertion ends the test otherwise.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    Touch(root + "/file.mp4");
    const std::string line = SecondReadRefusal(pipe);
    // rfind from position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(line.rfind("Refused, the export reads its source twice: ...", 0), 0u) << line;
    // The last 19 characters, "line.mp4 is no file", show that the shortened line keeps the end of
    // the path.
    EXPECT_EQ(line.substr(line.size() - 19), "line.mp4 is no file");
    EXPECT_LE(line.size(), 79u);
    EXPECT_NE(SecondReadRefusal(root), "");  // a folder
    EXPECT_EQ(SecondReadRefusal(root + "/file.mp4"), "");
    EXPECT_EQ(SecondReadRefusal(root + "/missing.mp4"), "");  // the reader says why
}

}  // namespace
