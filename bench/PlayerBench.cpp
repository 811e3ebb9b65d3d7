// Preview playback on a 1920x1080 H.264 clip at zoom 0.5, "View All", crop
// on, camera paths present: frames/s with the frame timer at 0 (as fast as
// the GUI thread goes) beside ffmpeg decoding and scaling to the same size;
// the converter's time per frame beside the same steps written plainly with
// fresh images; heap allocations per frame in steady state.
// Usage: bench_player [frames [picture.png]]   (default 300; the picture is the
// player as it stands at the end of playback)
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "bench/AllocationCount.h"
#include "bench/ShakyClip.h"
#include "forms/PreviewPlayerForm.h"
#include "player/PreviewPlayer.h"
#include "project/ProjectSettings.h"
#include "stabilizer/CameraPath.h"
#include "stabilizer/CameraPathSetup.h"
#include "stabilizer/PosRotStabilizer.h"
#include "stabilizer/WorkerHolder.h"
#include "video/VideoPipeline.h"

namespace {

constexpr int kWarmFrames = 30;

// Smoothed paths of n frames with a correction that moves and turns every frame.
void SetPaths(ProjectSettings& project, int n)
{
    ApplyPathSettings(project);
    const std::vector<double> still(static_cast<size_t>(n), 0.0);
    CameraPathX.Smooth(still, 1920.0, 25.0);
    CameraPathY.Smooth(still, 1080.0, 25.0);
    CameraPathAngle.Smooth(still, 0.5, 25.0);
    CameraPathAngleDeg.Smooth(still, 90.0, 25.0);
    for (int k = 0; k < n; ++k) {
        const size_t i = static_cast<size_t>(k);
        CameraPathX.Final.Correction[i] = 30.0 * std::sin(k * 0.3);
        CameraPathY.Final.Correction[i] = 20.0 * std::cos(k * 0.2);
        CameraPathAngle.Final.Correction[i] = 0.01 * std::sin(k * 0.1);
    }
    WorkerHolder.stabilizer = new PosRotStabilizer;
}

void Row(const char* what, double ours, double peer)
{
    std::printf("%-58s %10.2f %10.2f %7.2f\n", what, ours, peer, peer > 0 ? ours / peer : 0.0);
}

struct Playback {
    int frames = 0;
    double seconds = 0;
    double guiAllocationsPerFrame = 0;
    double allAllocationsPerFrame = 0;
    double conversionAllocationsPerFrame = 0;  // converter and both viewers' copies
    int unpainted = 0;                         // frames a viewer replaced before painting them
};

// "Viewer dropped frame!" notes of the timed frames.
std::atomic<int> droppedNotes{0};
std::atomic<bool> countDropped{false};

// Plays the whole clip through the player as the user sees it.
Playback Play(PreviewPlayer& player)
{
    Playback result;
    int shown = 0;
    long gui0 = 0, all0 = 0;
    QElapsedTimer clock;
    QObject::connect(&player.converter, &PlayerConverter::SrcImageReady, [&](const QImage&) {
        if (++shown == kWarmFrames) {
            gui0 = bench::ThreadAllocations();
            all0 = bench::allocations;
            countDropped = true;
            clock.start();
        }
    });
    // The conversion of each frame, from the capture's hand-over to the
    // viewers' copies, bracketed by two slots around the converter's.
    long before = 0, conversion = 0;
    QObject::disconnect(&player.capture, &PlayerCapture::frameReady, &player.converter,
                        &PlayerConverter::processFrame);
    QObject::connect(&player.capture, &PlayerCapture::frameReady, [&] { before = bench::ThreadAllocations(); });
    QObject::connect(&player.capture, &PlayerCapture::frameReady, &player.converter, &PlayerConverter::processFrame);
    QObject::connect(&player.capture, &PlayerCapture::frameReady, [&] {
        if (shown > kWarmFrames)
            conversion += bench::ThreadAllocations() - before;
    });
    bool ended = false;
    QObject::connect(&player.capture, &PlayerCapture::Ended, [&] { ended = true; });
    player.form->pushButtonPlayPause->click();
    while (!ended)
        QCoreApplication::processEvents();
    result.seconds = clock.nsecsElapsed() / 1e9;
    result.frames = shown - kWarmFrames;
    result.guiAllocationsPerFrame = double(bench::ThreadAllocations() - gui0) / result.frames;
    result.allAllocationsPerFrame = double(bench::allocations - all0) / result.frames;
    result.conversionAllocationsPerFrame = double(conversion) / result.frames;
    countDropped = false;
    result.unpainted = droppedNotes;
    return result;
}

std::vector<cv::Mat> Decode(const std::string& path, int count)
{
    VideoPipeline pipeline;
    std::vector<cv::Mat> frames;
    if (pipeline.OpenSource(path.c_str()) != 0)
        return frames;
    cv::Mat frame;
    while (static_cast<int>(frames.size()) < count && pipeline.ReadFrame(frame) == 0)
        frames.push_back(frame.clone());
    pipeline.Finish();
    return frames;
}

struct Conversion {
    double msPerFrame = 0;
    double allocationsPerFrame = 0;
};

template <typename Convert>
Conversion Time(const std::vector<cv::Mat>& frames, int rounds, Convert convert)
{
    for (int i = 0; i < kWarmFrames; ++i)
        convert(frames[static_cast<size_t>(i) % frames.size()], i + 1);
    const long a0 = bench::ThreadAllocations();
    QElapsedTimer clock;
    clock.start();
    const int n = rounds * static_cast<int>(frames.size());
    for (int i = 0; i < n; ++i)
        convert(frames[static_cast<size_t>(i) % frames.size()], 1 + i % static_cast<int>(frames.size()));
    Conversion c;
    c.msPerFrame = clock.nsecsElapsed() / 1e6 / n;
    c.allocationsPerFrame = double(bench::ThreadAllocations() - a0) / n;
    return c;
}

// The converter's steps written the obvious way: new images every frame.
struct PlainConverter {
    const ExportParameters* e;
    QImage source, exported;
    void operator()(const cv::Mat& frame, int index)
    {
        const double z = 0.5;
        cv::Mat small, rgb, warped;
        cv::resize(frame, small, cv::Size(), z, z, cv::INTER_AREA);
        cv::cvtColor(small, rgb, cv::COLOR_BGR2RGB);
        source = QImage(rgb.data, rgb.cols, rgb.rows, static_cast<int>(rgb.step), QImage::Format_RGB888).copy();
        const size_t k = static_cast<size_t>(index);
        const double a = CameraPathAngle.Final.Correction[k];
        const cv::Mat m = (cv::Mat_<double>(2, 3) << std::cos(a), -std::sin(a), CameraPathX.Final.Correction[k] * z,
                           std::sin(a), std::cos(a), CameraPathY.Final.Correction[k] * z);
        cv::warpAffine(rgb, warped, m, rgb.size());
        const int cw = static_cast<int>(warped.cols / e->CropFactor) & ~1;
        const int ch = static_cast<int>(warped.rows / e->CropFactor) & ~1;
        const cv::Mat window = warped(cv::Rect((warped.cols - cw) / 2, (warped.rows - ch) / 2, cw, ch)).clone();
        exported =
            QImage(window.data, window.cols, window.rows, static_cast<int>(window.step), QImage::Format_RGB888).copy();
    }
};

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    const testmedia::ClipSpec clipSpec = bench::ShakyClipSpec(frames);
    const std::string clip = bench::MakeShakyClip(clipSpec);
    if (clip.empty())
        return 1;

    ProjectSettings project;
    project.ExportParameters.CropFactor = 1.2;
    std::snprintf(project.PathBuffers.SourcePath, PathBuffers::Size, "%s", clip.c_str());
    SetPaths(project, frames);

    PreviewPlayer player(nullptr, &project);
    player.resize(1800, 1000);
    player.show();
    player.state = JobDone;
    player.form->comboBoxView->setCurrentIndex(PreviewPlayer::ViewAll);
    player.View(PreviewPlayer::ViewAll);
    player.UpdatePlotFlags();
    player.form->checkBoxCrop->click();
    player.form->doubleSpinBoxZoom->setValue(0.5);
    player.Open();
    player.form->spinBoxFPS->setValue(10000);  // timer interval 0
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (countDropped && text == QLatin1String("Viewer dropped frame!"))
            ++droppedNotes;
    });
    const Playback playback = Play(player);
    if (argc > 2)
        player.grab().save(QString::fromLocal8Bit(argv[2]));

    // The peer decodes with FFmpeg's threads and scales to the preview's size.
    QElapsedTimer peerClock;
    peerClock.start();
    testmedia::RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", clip, "-vf",
                           "scale=960:540:flags=area", "-pix_fmt", "rgb24", "-f", "null", "-"});
    const double peerFps = frames / (peerClock.nsecsElapsed() / 1e9);

    // Conversions use the indexes 1 to the count decoded: each has a correction.
    const std::vector<cv::Mat> decoded = Decode(clip, std::min(60, frames - 1));
    if (decoded.empty())
        return 1;
    PlayerConverter converter;
    converter.exportParameters = &project.ExportParameters;
    converter.crop = true;
    converter.SetZoom(0.5);
    // Every conversion must make the stabilized picture, or the figure times
    // the source picture alone.
    int stabilized = 0;
    QObject::connect(&converter, &PlayerConverter::ExpImageReady, [&](const QImage& image) {
        stabilized += image.cacheKey() != converter.sourceImage.cacheKey();  // not the source in its place
    });
    const Conversion ours = Time(decoded, 5, [&](const cv::Mat& f, int i) { converter.Convert(f, i); });
    const int conversions = kWarmFrames + 5 * static_cast<int>(decoded.size());
    if (playback.frames <= 0 || stabilized != conversions) {
        std::fprintf(stderr, "%d of %d conversions made a stabilized picture; %d frames played\n", stabilized,
                     conversions, playback.frames);
        return 1;
    }
    PlainConverter plain{&project.ExportParameters, {}, {}};
    const Conversion peer = Time(decoded, 5, plain);

    std::printf("\nPreview player, %dx%d H.264, %d frames, zoom 0.5, View All, crop on, camera paths present\n",
                clipSpec.width, clipSpec.height, frames);
    std::printf("%-58s %10s %10s %7s\n", "what", "ours", "peer", "ratio");
    Row("playback, frames/s, timer 0 (peer: ffmpeg decode+scale)", playback.frames / playback.seconds, peerFps);
    Row("converter alone, ms per frame (peer: plain OpenCV)", ours.msPerFrame, peer.msPerFrame);
    Row("converter alone, heap allocations per frame", ours.allocationsPerFrame, peer.allocationsPerFrame);
    Row("playback, conversion and viewers' copies, allocations/frame", playback.conversionAllocationsPerFrame, 0);
    Row("playback, GUI-thread heap allocations per frame", playback.guiAllocationsPerFrame, 0);
    Row("playback, all threads' heap allocations per frame", playback.allAllocationsPerFrame, 0);
    std::printf("frames timed in playback %d (after %d warm-up frames), %d of them replaced before painted\n",
                playback.frames, kWarmFrames, playback.unpainted);
    return 0;
}
