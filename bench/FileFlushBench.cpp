// What flushing a new file to disk before its rename, and its folder after,
// costs on a real disk: a project save, a data file pair (Tracking.dat and
// its ".cfg") and an export's last step (the Matroska file mkvmerge wrote,
// renamed over the earlier export).  The peer is the same code in the same
// run with every fsync answered at once and never made, as the files were
// written before the flush.  Then what keeping the replaced file costs
// where the file system cannot swap two names (NFS, CIFS, FUSE): a hard
// link to it, or where links are refused too (exFAT) a copy of it, made
// before the rename; the peer is the swap.  Run it on a disk, not on a
// tmpfs: the folder (default build/bench-scratch) and its file system are
// printed.
// Usage: bench_file_flush [rounds] [folder]   (default 15)
#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/Table.h"
#include "files/NewFile.h"
#include "project/ProjectSettings.h"
#include "stabilizer/PosRotStabilizer.h"
#include "tests/support/FileCalls.h"
#include "tests/support/NoHardLinks.h"

namespace {

using bench::Median;
using testsupport::FileCall;
using testsupport::FileCalls;
using testsupport::NoHardLinks;

constexpr int kWidth = 64;
constexpr size_t kExportBytes = size_t(64) << 20;  // a minute of 1080p VP8, about

struct Stabilizer : PosRotStabilizer {
    using Stabilize::WriteTrackingFiles;
};

double Ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// The analysis of a 2-minute clip at 30 frames/s, 400 points a frame.
void FillAnalysis(Stabilizer& s, const std::string& dir)
{
    const auto set = [](char (&buffer)[PathBuffers::Size], const std::string& path) {
        std::snprintf(buffer, PathBuffers::Size, "%s", path.c_str());
    };
    set(s.Paths.SourcePath, dir + "/clip.mp4");
    set(s.Paths.TrackingPath, dir + "/Tracking.dat");
    set(s.Paths.TrackingCfgPath, dir + "/Tracking.dat.cfg");
    s.TrackedPoints.assign(3600, std::vector<cv::Point2f>(400, cv::Point2f(1.5f, 2.5f)));
}

// mkvmerge's output, written by its path beside the export; the time of
// the commit alone.
double ExportCommitMs(const std::string& dir, const std::vector<char>& bytes, bool& ok)
{
    NewFile mkv;
    ok = mkv.Open(dir + "/out.mkv", ".mkv") && mkv.Close();
    const int fd = ok ? ::open(mkv.TempPath().c_str(), O_WRONLY | O_TRUNC) : -1;
    ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (fd >= 0)
        ok = ::close(fd) == 0 && ok;
    QElapsedTimer t;
    t.start();
    ok = ok && mkv.Commit();
    return Ms(t);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const std::string dir = argc > 2 ? argv[2] : KAVORET_BENCH_DIR_DEFAULT;
    std::filesystem::create_directories(dir);
    struct statfs fs {};
    ::statfs(dir.c_str(), &fs);
    const bool tmpfs = fs.f_type == 0x01021994;  // TMPFS_MAGIC

    ProjectSettings project;
    project.SourceFile = QString::fromStdString(dir + "/clip.mp4");
    const QString projectPath = QString::fromStdString(dir + "/p.kvprj");
    Stabilizer s;
    FillAnalysis(s, dir);
    std::vector<char> exported(kExportBytes);
    for (size_t i = 0; i < exported.size(); ++i)
        exported[i] = static_cast<char>(i * 2654435761u >> 13);

    // How the files land: flushed or not, swapped or (without the swap) the
    // old file kept by a link or a copy.
    enum Mode { Flushed, NoFlush, Link, Copy, kModes };
    struct Case {
        const char* row;
        std::vector<double> ms[kModes];
    } cases[] = {
        {"project save (ms)", {}},
        {"data file pair, Tracking.dat 11 MiB + .cfg (ms)", {}},
        {"export's last step, 64 MiB .mkv commit (ms)", {}},
    };
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        for (int mode = 0; mode < kModes; ++mode) {
            const NoHardLinks noLinks(mode == Copy);
            const FileCalls calls(
                [mode](const FileCall& c) { return mode == NoFlush && c.kind == FileCall::Flush ? FileCalls::kSkip : 0; },
                mode == Flushed || mode == NoFlush);
            // What earlier rounds left unwritten goes to the disk first.
            ::sync();
            QElapsedTimer t;
            t.start();
            ok = project.WriteProjectFile(projectPath) && ok;
            cases[0].ms[mode].push_back(Ms(t));
            ::sync();
            t.restart();
            ok = s.WriteTrackingFiles() == 0 && ok;
            cases[1].ms[mode].push_back(Ms(t));
            ::sync();
            bool committed = false;
            cases[2].ms[mode].push_back(ExportCommitMs(dir, exported, committed));
            ok = ok && committed;
        }
    }

    std::printf("\nFlushing each new file before its rename and its folder after, %d rounds, in %s (%s)\n", rounds,
                dir.c_str(), tmpfs ? "tmpfs: NOT a disk" : "a disk");
    std::printf("%-*s %10s %10s %7s\n", kWidth, "what (median of rounds)", "flushed", "no flush", "ratio");
    for (const Case& c : cases)
        bench::Row(c.row, Median(c.ms[Flushed]), Median(c.ms[NoFlush]), kWidth, 2);
    std::printf("\nKeeping the replaced file where two names cannot be swapped, flushed as above\n");
    std::printf("%-*s %10s %10s %7s\n", kWidth, "what (median of rounds)", "kept", "swap", "ratio");
    for (const Case& c : cases) {
        const std::string row(c.row);
        const std::string what = row.substr(0, row.size() - 5);  // without " (ms)"
        bench::Row((what + ", hard link (ms)").c_str(), Median(c.ms[Link]), Median(c.ms[Flushed]), kWidth, 2);
        bench::Row((what + ", copy, no links (ms)").c_str(), Median(c.ms[Copy]), Median(c.ms[Flushed]), kWidth,
                   2);
    }
    std::printf("every write %s\n", ok ? "succeeded" : "FAILED");
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
