// The main window: time from process start to the window shown (default
// project on a fresh home folder) and resident memory at idle, beside a bare
// QMainWindow; and "Calculate Camera Path" on the GUI thread for a project of
// 100,000 frames, beside the same smoothing called without the window.
// Targets: shown in under 1 s; the camera path in under 100 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QWindow>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "app/MainWindow.h"
#include "app/Resources.h"
#include "stabilizer/CameraPath.h"
#include "stabilizer/CameraPathSetup.h"
#include "stabilizer/PosRotStabilizer.h"
#include "stabilizer/WorkerHolder.h"

namespace {

using Clock = std::chrono::steady_clock;

long ResidentKilobytes()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Child: build and show a window, report "shown" and then the idle memory.
int Child(int argc, char* argv[], bool bare)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    RegisterResources();
    QApplication application(argc, argv);
    std::unique_ptr<QMainWindow> window;
    if (bare)
        window = std::make_unique<QMainWindow>();
    else
        window = std::make_unique<MainWindow>(QString());
    window->show();
    QElapsedTimer wait;
    wait.start();
    while (!window->windowHandle()->isExposed() && wait.elapsed() < 5000)
        QApplication::processEvents();
    QApplication::processEvents();
    std::printf("shown\n");
    std::fflush(stdout);
    wait.restart();
    while (wait.elapsed() < 1000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    std::printf("rss %ld\n", ResidentKilobytes());
    std::fflush(stdout);
    return 0;
}

struct Startup {
    double seconds = -1;
    long kilobytes = -1;
};

// Spawns this program as a child and times it from the spawn to its "shown".
Startup MeasureStartup(const char* self, const char* mode)
{
    Startup result;
    const std::string command = std::string("QT_QPA_PLATFORM=offscreen '") + self + "' " + mode;
    const Clock::time_point start = Clock::now();
    FILE* child = popen(command.c_str(), "r");
    if (!child)
        return result;
    char line[256];
    while (std::fgets(line, sizeof line, child)) {
        if (std::strncmp(line, "shown", 5) == 0)
            result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        else if (std::strncmp(line, "rss ", 4) == 0)
            result.kilobytes = std::atol(line + 4);
    }
    pclose(child);
    return result;
}

void FillShake(std::vector<double>& v, double scale, unsigned seed)
{
    uint32_t state = seed;
    for (size_t k = 0; k < v.size(); ++k) {
        state = state * 1664525u + 1013904223u;
        const double noise = static_cast<double>(state >> 8) / static_cast<double>(1u << 24) - 0.5;
        v[k] = scale * (0.6 * std::sin(0.013 * static_cast<double>(k)) + noise);
    }
}

// Motion of n frames in the stabilizer, as an analysis of source leaves it.
void LoadMotion(PosRotStabilizer& s, size_t n, const char* source)
{
    s.ResizeMotion(n);
    FillShake(s.Dx, 6.0, 1);
    FillShake(s.Dy, 4.0, 2);
    FillShake(s.Angle, 0.01, 3);
    for (size_t k = 0; k < n; ++k)
        s.AngleDeg[k] = s.Angle[k] * 180.0 / M_PI;
    s.MotionPresent = true;
    s.TrackingLoaded = true;
    s.Width = 1920;
    s.Height = 1080;
    s.Fps = 30;
    s.DataSource = source;  // data of another source are dropped, not smoothed
}

// The four camera paths hold a smoothed run of n frames.
bool PathsComputed(size_t n)
{
    for (const CameraPath* path : {&CameraPathX, &CameraPathY, &CameraPathAngle, &CameraPathAngleDeg})
        if (path->Motion.size() != n || path->Final.Correction.size() != n || !path->IsValid())
            return false;
    return true;
}

// The best of repeats runs; -1 when done() does not hold after every run
// (the work timed did not happen).
template <typename F, typename Done>
double BestMilliseconds(F run, Done done, int repeats)
{
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const Clock::time_point start = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!done())
            return -1;
    }
    return best;
}

void Row(const char* what, double figure, double peer, const char* unit)
{
    std::printf("%-44s %12.1f %12.1f %8.2f  %s\n", what, figure, peer, peer > 0 ? figure / peer : 0.0, unit);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "--window") == 0)
        return Child(argc, argv, false);
    if (argc > 1 && std::strcmp(argv[1], "--bare") == 0)
        return Child(argc, argv, true);

    Startup window, bare;
    for (int i = 0; i < 3; ++i) {  // the best of three: the first run warms the caches
        const Startup w = MeasureStartup(argv[0], "--window");
        const Startup b = MeasureStartup(argv[0], "--bare");
        if (window.seconds < 0 || w.seconds < window.seconds)
            window = w;
        if (bare.seconds < 0 || b.seconds < bare.seconds)
            bare = b;
    }
    if (window.seconds < 0 || bare.seconds < 0) {
        std::fprintf(stderr, "a window was never shown (%s)\n", window.seconds < 0 ? "Kavoret" : "bare");
        return 1;
    }

    // "Calculate Camera Path" in a window on a fresh home folder.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    RegisterResources();
    QApplication application(argc, argv);
    constexpr size_t kFrames = 100000;
    double inWindow = 0, direct = 0;
    {
        MainWindow w{QString()};
        auto* s = dynamic_cast<PosRotStabilizer*>(WorkerHolder.stabilizer);
        if (!s)
            return 1;
        LoadMotion(*s, kFrames, w.Project().PathBuffers.SourcePath);
        const auto computed = [&] {
            const bool done = PathsComputed(kFrames);
            for (CameraPath* path : {&CameraPathX, &CameraPathY, &CameraPathAngle, &CameraPathAngleDeg})
                path->Clear();  // the next run must compute them again
            return done;
        };
        inWindow = BestMilliseconds([&] { QMetaObject::invokeMethod(&w, "on_pushButtonCalculateTrack_clicked"); },
                                    computed, 5);
        ProjectSettings project;
        ApplyPathSettings(project);
        direct = BestMilliseconds([&] { s->GenerateSmoothingPath(); }, computed, 5);
    }
    if (inWindow < 0 || direct < 0) {
        std::fprintf(stderr, "Calculate Camera Path computed no camera path of %zu frames (%s)\n", kFrames,
                     inWindow < 0 ? "in the window" : "smoothing alone");
        return 1;
    }

    std::printf("%-44s %12s %12s %8s\n", "what", "figure", "peer", "ratio");
    Row("start to window shown, ms (peer: bare QMainWindow)", window.seconds * 1000, bare.seconds * 1000, "target < 1000");
    Row("resident memory at idle, MiB (peer: bare)", window.kilobytes / 1024.0, bare.kilobytes / 1024.0, "");
    Row("Calculate Camera Path, 100k frames, ms", inWindow, direct, "peer: smoothing alone; target < 100");
    return 0;
}
