// Every writer meets every kind of target the same way: a target that cannot
// be replaced is refused before anything runs, with one line naming it and
// the cause; a replaced file keeps its permission bits whatever the umask,
// a new one has those the umask lets a new file have; a
// failed write, however late it fails, keeps the old bytes and leaves
// nothing beside them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "files/FileTargets.h"
#include "files/NewFile.h"
#include "project/ProjectSettings.h"
#include "stabilizer/JobCode.h"
#include "stabilizer/JobFiles.h"
#include "stabilizer/PosRotStabilizer.h"
#include "tests/support/FileCalls.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestFiles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NoHardLinks.h"
#include "tests/support/TestMedia.h"
#include "video/VideoPipeline.h"

namespace {

using testfiles::Listing;

namespace fs = std::filesystem;

struct Stabilizer : PosRotStabilizer {
    using Stabilize::WriteTrackingFiles;
};

enum class Kind {
    Missing,
    Mode644,
    Mode600,
    Mode444,
    Folder,
    Fifo,
    DanglingLink,
    NoHardLinks,
    FullDisk,
    NoSwap,
    LateFailure
};
enum class Writer { DataFile, Export, ProjectSave, SaveAsCopy };

struct TargetKind {
    const char* name;
    Kind kind;
    const char* refused;  // the cause after the name when refused before the job, or null
};

const TargetKind kKinds[] = {
    {"missing", Kind::Missing, nullptr},
    {"regular_644", Kind::Mode644, nullptr},
    {"regular_600", Kind::Mode600, nullptr},
    {"regular_444", Kind::Mode444, " is read-only"},
    {"folder", Kind::Folder, " is a folder"},
    {"fifo", Kind::Fifo, " is no regular file"},
    {"dangling_link", Kind::DanglingLink, nullptr},
    {"no_hard_links", Kind::NoHardLinks, nullptr},
    {"full_disk", Kind::FullDisk, nullptr},
    {"no_swap", Kind::NoSwap, nullptr},  // a file system without RENAME_EXCHANGE
    {"late_failure", Kind::LateFailure, nullptr},  // the folder's flush after the last rename fails
};

void PrintTo(const TargetKind& k, std::ostream* os) { *os << k.name; }

const char* WriterName(Writer w)
{
    switch (w) {
    case Writer::DataFile: return "data_file";
    case Writer::Export: return "export";
    case Writer::ProjectSave: return "project_save";
    case Writer::SaveAsCopy: return "save_as_copy";
    }
    return "";
}

void PrintTo(Writer w, std::ostream* os) { *os << WriterName(w); }

std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t Mode(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}


class WriteTargets : public ::testing::TestWithParam<std::tuple<Writer, TargetKind, mode_t>> {
protected:
    static void SetUpTestSuite()
    {
        testmedia::ClipSpec clipSpec;
        clipSpec.frames = 10;
        source = testmedia::MakeClip(clipSpec);
    }
    static std::string source;
    LogCapture log;
};

std::string WriteTargets::source;

TEST_P(WriteTargets, RefusedBeforeTheJobOrWrittenKeepingModeAndBytes)
{
    const Writer writer = std::get<0>(GetParam());
    const TargetKind c = std::get<1>(GetParam());
    const testfiles::Umask umask(std::get<2>(GetParam()));
    ASSERT_FALSE(source.empty());
    const std::string dir = testmedia::ScratchDir(std::string("targets_") + WriterName(writer) + "_" + c.name + "_" +
                                                  std::to_string(std::get<2>(GetParam())));
    const std::string name = writer == Writer::DataFile ? "Tracking.dat"
                             : writer == Writer::Export ? "out.mkv"
                             : writer == Writer::ProjectSave ? "p.kvprj"
                                                             : "Copy.dat";
    const std::string target = dir + "/" + name;
    const std::string old = "old bytes of the user's";
    const std::string elsewhere = dir + "/elsewhere.dat";
    switch (c.kind) {
    case Kind::Missing: break;
    case Kind::Mode644:
    case Kind::NoHardLinks:
    case Kind::FullDisk:
    case Kind::NoSwap:
    case Kind::LateFailure: std::ofstream(target) << old; ASSERT_EQ(::chmod(target.c_str(), 0644), 0); break;
    case Kind::Mode600: std::ofstream(target) << old; ASSERT_EQ(::chmod(target.c_str(), 0600), 0); break;
    case Kind::Mode444: std::ofstream(target) << old; ASSERT_EQ(::chmod(target.c_str(), 0444), 0); break;
    case Kind::Folder: fs::create_directory(target); break;
    case Kind::Fifo: ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0); break;
    case Kind::DanglingLink: fs::create_symlink(elsewhere, target); break;
    }
    const mode_t modeBefore = Mode(target);
    const std::string copied = dir + "/from.dat";
    std::ofstream(copied) << "the analysis to bring along";
    ASSERT_EQ(::chmod(copied.c_str(), 0640), 0);

    Stabilizer s;
    const auto set = [](char (&buffer)[PathBuffers::Size], const std::string& path) {
        std::strncpy(buffer, path.c_str(), PathBuffers::Size - 1);
    };
    set(s.Paths.SourcePath, source);
    set(s.Paths.TrackingPath, writer == Writer::DataFile ? target : dir + "/Tracking.dat");
    set(s.Paths.TrackingCfgPath, (writer == Writer::DataFile ? target : dir + "/Tracking.dat") + ".cfg");
    set(s.Paths.StabilizationPath, dir + "/Stabilize.dat");
    set(s.Paths.StabilizationCfgPath, dir + "/Stabilize.dat.cfg");
    set(s.Paths.ExportPath, dir + "/out.webm");

    // Before the job: the check the window and the worker make.
    const std::string front = writer == Writer::Export ? "Export refused: " : "Refused: ";
    const std::string expected = c.refused ? front + name + c.refused : "";
    const std::string before = writer == Writer::DataFile ? JobRefusal(JobAnalyse, s.Paths)
                               : writer == Writer::Export ? JobRefusal(JobExport, s.Paths)
                                                          : TargetRefusal(front, target);
    EXPECT_EQ(before, expected);

    // The writer itself, as if the check had been passed by.
    bool wrote = false;
    {
        const testsupport::NoHardLinks noLinks(c.kind == Kind::NoHardLinks);
        FileSizeLimit limit(c.kind == Kind::FullDisk ? 16 : RLIM_INFINITY);
        ASSERT_TRUE(limit.ok);
        const testsupport::FileCalls calls(
            [&](const testsupport::FileCall& call) {
                return c.kind == Kind::LateFailure && call.kind == testsupport::FileCall::Flush && call.folder ? EIO : 0;
            },
            c.kind != Kind::NoSwap);
        switch (writer) {
        case Writer::DataFile:
            s.TrackedPoints = {{}, {{1, 2}, {3, 4}, {5, 6}}};
            wrote = s.WriteTrackingFiles() == 0;
            break;
        case Writer::Export: {
            VideoPipeline p;
            if (p.StartExport(source.c_str(), s.Paths.ExportPath) == 0) {
                cv::Mat frame;
                while (p.ReadFrame(frame) == 0 && p.WriteFrame(frame) == 0) {
                }
                wrote = p.Finish() == 0;
            }
            break;
        }
        case Writer::ProjectSave: wrote = ProjectSettings().WriteProjectFile(QString::fromStdString(target)); break;
        case Writer::SaveAsCopy: {
            NewFile copy;
            wrote = copy.Open(target) && copy.CopyFrom(copied) && copy.Commit();
            break;
        }
        }
    }
    // A failure leaves level-3 lines naming the file (the copy reports to
    // Save As, which logs it); a success none.
    const QStringList errors = log.Texts(3);
    const bool fails = c.refused || c.kind == Kind::FullDisk || c.kind == Kind::LateFailure;
    EXPECT_EQ(wrote, !fails) << errors.join('\n').toStdString();
    if (writer != Writer::SaveAsCopy) {
        // An export whose disk fills while its encoded video is written names
        // that file, "out.ivf".
        const std::string named = writer == Writer::Export && c.kind == Kind::FullDisk ? "out.ivf" : name;
        EXPECT_EQ(errors.filter(QString::fromStdString(named)).isEmpty(), !fails) << errors.join('\n').toStdString();
        for (const QString& line : errors)
            EXPECT_LE(line.toUtf8().size(), 79) << line.toStdString();
    }
    if (!fails) {
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    }

    // What is at the target now.
    switch (c.kind) {
    case Kind::Folder: EXPECT_TRUE(fs::is_directory(target)); break;
    case Kind::Fifo: EXPECT_TRUE(fs::is_fifo(target)); break;
    case Kind::Mode444:
    case Kind::FullDisk:
    case Kind::LateFailure: EXPECT_EQ(Bytes(target), old); break;
    case Kind::DanglingLink:
        EXPECT_TRUE(fs::is_symlink(target));  // written where it leads
        EXPECT_TRUE(fs::is_regular_file(elsewhere));
        break;
    case Kind::Missing:
    case Kind::Mode644:
    case Kind::Mode600:
    case Kind::NoHardLinks:
    case Kind::NoSwap: EXPECT_NE(Bytes(target), old); break;
    }
    if (c.kind != Kind::Missing && c.kind != Kind::DanglingLink) {
        EXPECT_EQ(Mode(target), writer == Writer::SaveAsCopy && !fails ? 0640u : modeBefore);
    }
    // A file where none was is as open as the umask lets any new file be (a
    // copy keeps the bits of the file it copies).
    const mode_t newMode = writer == Writer::SaveAsCopy ? 0640u : 0666u & ~std::get<2>(GetParam());
    if (c.kind == Kind::Missing) {
        EXPECT_EQ(Mode(target), newMode);
    } else if (c.kind == Kind::DanglingLink) {
        EXPECT_EQ(Mode(elsewhere), newMode);
    }
    // Nothing temporary stays beside it.
    for (const std::string& left : Listing(dir))
        EXPECT_NE(left[0], '.') << left;
}

INSTANTIATE_TEST_SUITE_P(Table, WriteTargets,
                         ::testing::Combine(::testing::Values(Writer::DataFile, Writer::Export, Writer::ProjectSave,
                                                              Writer::SaveAsCopy),
                                            ::testing::ValuesIn(kKinds), ::testing::ValuesIn(testfiles::kUmasks)),
                         [](const auto& info) {
                             char umask[16];
                             std::snprintf(umask, sizeof umask, "_umask%03o", std::get<2>(info.param));
                             return std::string(WriterName(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).name + umask;
                         });

}  // namespace
