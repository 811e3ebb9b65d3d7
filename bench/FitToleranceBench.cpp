// Error of the measured frame-centre shift against the known camera motion
// for a few tolerances of the robust fit, on drawn clips through H.264:
// camera shake with and without zoom jitter, and a textured block moving
// over a still or shaking scene.
//
//   bench_fit_tolerance [frames]        (default 60)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "stabilizer/MotionEstimation.h"
#include "tests/support/TestMedia.h"
#include "video/VideoPipeline.h"

namespace {

// Decodes every frame of the file at `path` into greyscale; if the source cannot be opened, the
// result is empty.
std::vector<cv::Mat> GreyFrames(const std::string& path)
{
    std::vector<cv::Mat> frames;
    VideoPipeline pipeline;
    if (pipeline.OpenSource(path.c_str()) != 0)
        return frames;
    cv::Mat colour;
    while (pipeline.ReadFrame(colour) == 0) {
        frames.emplace_back();
        ToGrey(colour, frames.back());
    }
    pipeline.Finish();
    return frames;
}

}  // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 60;
    struct Clip {
        const char* name;
        bool shake, zoom;
        int speed;
    } clips[] = {{"shake", true, false, 0},        {"shake + zoom jitter", true, true, 0},
                 {"still, block 3 px/frame", false, false, 3}, {"still, block 8 px/frame", false, false, 8},
                 {"still, block 16 px/frame", false, false, 16}, {"shake, block 8 px/frame", true, false, 8}};
    const double tolerances[] = {3.0, 5.0, 10.0, 20.0, 32.0};
    std::printf("mean |error| of the centre shift, px (640x360, %d frames)\n%-28s", frames, "clip \\ tolerance px");
    for (double t : tolerances)
        std::printf(" %8.0f", t);
    std::printf("\n");
    for (const Clip& c : clips) {
        testmedia::ClipSpec clipSpec;
        clipSpec.width = 640;
        clipSpec.height = 360;
        clipSpec.frames = frames;
        clipSpec.shake = c.shake;
        clipSpec.zoomJitter = c.zoom;
        clipSpec.objectSpeed = c.speed;
        const std::vector<cv::Mat> grey = GreyFrames(testmedia::MakeClip(clipSpec));
        std::printf("%-28s", c.name);
        for (double t : tolerances) {
            double error = 0;
            int pairs = 0;
            std::vector<cv::Point2f> points, next;
            std::vector<unsigned char> status;
            FlowBuffers buffers;
            cv::Mat fit;
            for (size_t i = 1; i < grey.size(); ++i) {
                FindFeatures(grey[i - 1], 200, points);
                TrackPoints(grey[i - 1], grey[i], points, next, status, buffers);
                // A failed fit falls back to the identity, so that pair still counts as no motion
                // and adds its full error.
                if (!FitRigidTransform(points, next, t, fit))
                    fit = cv::Mat::eye(2, 3, CV_64F);
                // 360 and 640 are the clip's height and width, as set in clipSpec above.
                const FrameMotion m = PlausibleMotion(fit, 360, 640);
                // Without shake the camera is still, so the true shift is zero and any motion the
                // moving block drags into the fit counts as error.
                cv::Point2d truth(0, 0);
                if (c.shake) {
                    const cv::Point2d centre = FrameCentre(360, 640);
                    // The truth is where the frame centre lands under the known motion of frame i,
                    // less the centre itself.
                    truth = testmedia::Carry(testmedia::ExpectedMotion(clipSpec, static_cast<int>(i)), centre) - centre;
                }
                // Euclidean distance between measured and true shift; for example, measuring (1,
                // 0) against (0, 0) adds 1 px.
                error += std::hypot(m.dx - truth.x, m.dy - truth.y);
                ++pairs;
            }
            // The mean over the frame pairs; -1 marks a clip that gave fewer than two frames, so
            // that no pair was measured.
            std::printf(" %8.3f", pairs ? error / pairs : -1.0);
        }
        std::printf("\n");
    }
    return 0;
}
