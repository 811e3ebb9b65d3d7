#pragma once
// The clip the stabilizing benchmarks share: 1920x1080 (or another size) H.264
// with B-frames and a shaking camera, made once and cached with the test media.
#include <cstdio>
#include <string>

#include "tests/support/TestMedia.h"

namespace bench {

inline testmedia::ClipSpec ShakyClipSpec(int frames, int width = 1920, int height = 1080)
{
    testmedia::ClipSpec clipSpec;
    clipSpec.container = testmedia::Container::Mp4H264;
    clipSpec.width = width;
    clipSpec.height = height;
    clipSpec.frames = frames;
    clipSpec.shake = true;
    clipSpec.tag = "bench";
    return clipSpec;
}

// Path of the clip, empty when it could not be made.
inline std::string MakeShakyClip(const testmedia::ClipSpec& clipSpec)
{
    std::fprintf(stderr, "making the clip (cached)...\n");
    return testmedia::MakeClip(clipSpec);
}

}  // namespace bench
