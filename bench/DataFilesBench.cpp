// What reading the analysis data files costs with the tie that their ".cfg"
// records (the data file's size and XXH64 hash), on a Tracking.dat of
// 11 MiB (a 2-minute clip at 30 frames/s, 400 points a frame): the hash
// beside FNV-1a byte by byte (the clip identity's hash), and the read with a
// tied ".cfg" beside one written before ties.  Then files far larger than
// they say (3 GiB, a real file followed by a hole; a project of 1 GiB)
// refused before they are read, beside the real read, and the memory this
// process took meanwhile.
// Usage: bench_data_files [rounds] [folder]   (default 15, build/bench-scratch)
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/Table.h"
#include "project/JsonFile.h"
#include "stabilizer/PosRotStabilizer.h"
#include "stabilizer/SourceFit.h"
#include "stabilizer/Xxh64.h"

namespace {

using bench::Median;

constexpr int kWidth = 58;
constexpr off_t kHuge = off_t(3) << 30;

struct Stabilizer : PosRotStabilizer {
    using Stabilize::WriteTrackingFiles;
};

double Ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

long PeakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void SetPaths(Stabilize& s, const std::string& dir, const std::string& tracking, const std::string& stabilizing)
{
    const auto set = [](char (&buffer)[PathBuffers::Size], const std::string& path) {
        std::snprintf(buffer, PathBuffers::Size, "%s", path.c_str());
    };
    set(s.Paths.SourcePath, dir + "/clip.mp4");
    set(s.Paths.TrackingPath, dir + "/" + tracking);
    set(s.Paths.TrackingCfgPath, dir + "/" + tracking + ".cfg");
    set(s.Paths.StabilizationPath, dir + "/" + stabilizing);
    set(s.Paths.StabilizationCfgPath, dir + "/" + stabilizing + ".cfg");
}

std::string Bytes(const std::string& path)
{
    std::string bytes(std::filesystem::file_size(path), '\0');
    FILE* f = std::fopen(path.c_str(), "rb");
    const bool ok = f && std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f)
        std::fclose(f);
    return ok ? bytes : std::string();
}

void Put(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// The file's first bytes followed by a hole up to `size`.
void MakeHuge(const std::string& path, const std::string& head, off_t size = kHuge)
{
    Put(path, head);
    if (::truncate(path.c_str(), size) != 0)
        std::perror(path.c_str());
}

// Reads the tracking file (or the stabilizing file) as a job does, into a
// new stabilizer; the time and the result.
double TimedRead(const std::string& dir, const std::string& tracking, const std::string& stabilizing,
                 bool trackingFile, int& result)
{
    Stabilizer s;
    SetPaths(s, dir, tracking, stabilizing);
    QElapsedTimer t;
    t.start();
    result = trackingFile ? s.ReadTrackingFile(AnalysisParameters{}) : s.ReadStabilizationFile();
    return Ms(t);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const std::string dir = argc > 2 ? argv[2] : KAVORET_BENCH_DIR_DEFAULT;
    std::filesystem::create_directories(dir);
    bool ok = true;

    // The analysis: a tied pair, and a copy of it whose ".cfg" files end
    // before the tie (as written before ties).
    Stabilizer written;
    SetPaths(written, dir, "Tracking.dat", "Stabilize.dat");
    written.TrackedPoints.assign(3600, std::vector<cv::Point2f>(400, cv::Point2f(1.5f, 2.5f)));
    for (size_t i = 1; i < written.TrackedPoints.size(); ++i)
        written.TrackedPoints[i][i % 400].x += float(i);
    written.ResizeMotion(3600);
    for (size_t i = 0; i < 3600; ++i) {
        written.Dx[i] = 0.5;
        written.Dy[i] = -0.25;
        written.Angle[i] = 0.001;
    }
    written.MotionCount = 3600;
    ok = written.WriteTrackingFiles() == 0 && written.WriteStabilizationFile() == 0;
    const std::string tracking = Bytes(dir + "/Tracking.dat");
    const std::string stabilizing = Bytes(dir + "/Stabilize.dat");
    const std::string trackingCfg = Bytes(dir + "/Tracking.dat.cfg");
    const std::string stabilizingCfg = Bytes(dir + "/Stabilize.dat.cfg");
    Put(dir + "/Old.dat", tracking);
    Put(dir + "/Old.dat.cfg", trackingCfg.substr(0, trackingCfg.size() - 20));
    Put(dir + "/OldS.dat", stabilizing);
    Put(dir + "/OldS.dat.cfg", stabilizingCfg.substr(0, stabilizingCfg.size() - 20));

    // Files far larger than they say, beside ".cfg" files with and without
    // the tie; and a project of GiBs.
    Put(dir + "/Huge.dat.cfg", trackingCfg);
    Put(dir + "/HugeOld.dat.cfg", trackingCfg.substr(0, trackingCfg.size() - 20));
    Put(dir + "/HugeS.dat.cfg", stabilizingCfg.substr(0, stabilizingCfg.size() - 20));
    MakeHuge(dir + "/Huge.dat", tracking);
    MakeHuge(dir + "/HugeOld.dat", tracking);
    MakeHuge(dir + "/HugeS.dat", stabilizing);
    // Qt reads no file beyond 2 GiB at all, but one of 1 GiB whole.
    MakeHuge(dir + "/huge.kvprj", R"({"TrackingFile": "Tracking.dat"})", off_t(1) << 30);
    // A real project's size: its settings and a few manual path points.
    QJsonObject channel{{"AvgPathImages", 12}, {"AvgPathOrder", 3}, {"EnableIgnoreSections", true}};
    QJsonArray points;
    for (int i = 0; i < 12; ++i)
        points.append(QJsonObject{{"FrameNr", 100 * i}, {"Value", 0.5 * i}});
    channel.insert("ManualPath", QJsonArray{QJsonObject{{"Point", points}}});
    const QJsonObject project{{"SourceFile", "/videos/clip.mp4"}, {"FlowH", channel}, {"FlowV", channel},
                              {"FlowAngle", channel}};
    Put(dir + "/real.kvprj", QJsonDocument(project).toJson().toStdString());

    std::vector<double> xxh, fnv, tied, untied, untiedMotion, hugeTied, hugeOld, hugeMotion, hugeProject, realProject;
    const long peakBefore = PeakKilobytes();
    int result = 0;
    for (int round = 0; round < rounds; ++round) {
        hugeTied.push_back(TimedRead(dir, "Huge.dat", "S.dat", true, result));
        ok = ok && result == 2;
        hugeOld.push_back(TimedRead(dir, "HugeOld.dat", "S.dat", true, result));
        ok = ok && result == -1;
        hugeMotion.push_back(TimedRead(dir, "T.dat", "HugeS.dat", false, result));
        ok = ok && result == -1;
        QElapsedTimer t;
        t.start();
        QJsonObject object;
        QJsonParseError error;
        ReadJsonFile(QString::fromStdString(dir + "/huge.kvprj"), object, error);
        hugeProject.push_back(Ms(t));
        ok = ok && object.isEmpty();
        t.restart();
        ReadJsonFile(QString::fromStdString(dir + "/real.kvprj"), object, error);
        realProject.push_back(Ms(t));
        ok = ok && !object.isEmpty();
    }
    const long refusedGrowth = PeakKilobytes() - peakBefore;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer t;
        t.start();
        Xxh64 hash;
        hash.Add(tracking.data(), tracking.size());
        volatile uint64_t sink = hash.Value();
        xxh.push_back(Ms(t));
        t.restart();
        sink = Fnv1a64(tracking.data(), tracking.size());
        fnv.push_back(Ms(t));
        static_cast<void>(sink);
        tied.push_back(TimedRead(dir, "Tracking.dat", "Stabilize.dat", true, result));
        ok = ok && result == 0;
        untied.push_back(TimedRead(dir, "Old.dat", "OldS.dat", true, result));
        ok = ok && result == 0;
        untiedMotion.push_back(TimedRead(dir, "Old.dat", "OldS.dat", false, result));
        ok = ok && result == 0;
    }

    std::printf("\nAnalysis data files, Tracking.dat of %.1f MiB, %d rounds, in %s\n", tracking.size() / 1048576.0,
                rounds, dir.c_str());
    std::printf("%-*s %10s %10s %7s\n", kWidth, "what (median of rounds, ms)", "ours", "peer", "ratio");
    bench::Row("hash of Tracking.dat: XXH64 | FNV-1a byte by byte", Median(xxh), Median(fnv), kWidth, 2);
    bench::Row("read Tracking.dat: tied .cfg | .cfg without tie", Median(tied), Median(untied), kWidth, 2);
    bench::Row("3 GiB Tracking.dat refused, tied .cfg | real read", Median(hugeTied), Median(tied), kWidth, 2);
    bench::Row("3 GiB Tracking.dat refused, .cfg without tie | real read", Median(hugeOld), Median(untied), kWidth,
               2);
    bench::Row("3 GiB Stabilize.dat refused | real read of 84 KiB", Median(hugeMotion), Median(untiedMotion), kWidth,
               2);
    bench::Row("1 GiB project refused | real project read", Median(hugeProject), Median(realProject), kWidth, 2);
    std::printf("peak memory grown while refusing the files of GiBs: %ld KiB\n", refusedGrowth);
    std::printf("every read %s\n", ok ? "went as expected" : "did NOT go as expected");
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
