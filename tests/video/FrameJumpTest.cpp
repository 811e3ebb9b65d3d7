// Jumps to a frame (GotoFrame, as the preview and the graph's click make
// them): in every container the reader opens, a jump shows the frame asked
// for, decodes no more than the group of pictures it lands in, and never
// uses what was learnt of another file put under the same name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/video/VideoTestSupport.h"

namespace {

using testmedia::Container;
using videotest::Clip;
using videotest::Concatenated;
using videotest::Range;
using videotest::ReadNumbers;
using videotest::Remade;

constexpr int kGop = 25;  // key frames every 25 frames of a recording, no others

// The clip every case is made from: 120 intra-coded pictures that carry
// their number.
std::string Source() { return testmedia::MakeClip(Clip(Container::AviMjpeg, 120)); }

// H.264 with B-frames (none in AVI, which keeps no presentation times) and
// a fixed group of pictures, in the given format.
std::vector<std::string> H264(const char* format)
{
    return {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-g", "25", "-keyint_min", "25", "-sc_threshold",
            "0", "-bf", std::string(format) == "avi" ? "0" : "2", "-f", format};
}

// Frames first..first+count-1 of the source as a recording of its own in
// MPEG-TS, its time stamps starting at zero as every camcorder file's do.
std::string Recording(int first, int count)
{
    std::vector<std::string> args = {"-vf",
                                     "select='between(n\\," + std::to_string(first) + "\\," +
                                         std::to_string(first + count - 1) + ")',setpts=PTS-STARTPTS"};
    const std::vector<std::string> encode = H264("mpegts");
    args.insert(args.end(), encode.begin(), encode.end());
    return Remade(Source(), "recording_" + std::to_string(first) + "_" + std::to_string(count) + ".ts", args);
}

// Two recordings of 60 frames joined with cat: the time stamps of both
// start at zero.
std::string JoinedAtZero()
{
    const std::string first = Recording(0, 60), second = Recording(60, 60);
    if (first.empty() || second.empty())
        return std::string();
    const std::string path = testmedia::MediaDir() + "/joined_at_zero.ts";
    return std::filesystem::exists(path) ? path : Concatenated({first, second}, path);
}

struct JumpCase {
    const char* name;
    std::string path;
    int frames;
    int join;  // first frame of the second recording, 0 for one recording
};

void PrintTo(const JumpCase& c, std::ostream* os) { *os << c.name; }

// The key frame at or before `frame`: every 25th of each recording.
int KeyBefore(const JumpCase& c, int frame)
{
    const int first = c.join > 0 && frame >= c.join ? c.join : 0;
    return first + (frame - first) / kGop * kGop;
}

// Every frame of the last group of pictures, the frames about the first
// key frames past the seek threshold and about the join, the first frames,
// and one past the last frame.
std::vector<int> Targets(const JumpCase& c)
{
    std::vector<int> targets = Range(KeyBefore(c, c.frames - 1), c.frames - KeyBefore(c, c.frames - 1));
    for (int t : {0, 3, 51, 59, 60, 61, 74, 75, 76, c.frames})
        if (std::find(targets.begin(), targets.end(), t) == targets.end())
            targets.push_back(t);
    return targets;
}

class FrameJump : public ::testing::TestWithParam<JumpCase> {};

// A jump as the first thing on a source just opened (as the preview makes
// it), shows the frame asked for and then the rest in order; past the last
// frame, nothing.
TEST_P(FrameJump, OnASourceJustOpenedShowsTheFrameAskedFor)
{
    const JumpCase& c = GetParam();
    ASSERT_FALSE(c.path.empty());
    for (int target : Targets(c)) {
        VideoPipeline p;
        ASSERT_EQ(p.OpenSource(c.path.c_str()), 0);
        ASSERT_EQ(p.reader.GotoFrame(target), 0);
        EXPECT_EQ(ReadNumbers(p), Range(target, std::max(0, c.frames - target))) << "jump to " << target;
    }
}

// Jumps one after another, back and forth, each show their frame.
TEST_P(FrameJump, JumpsInTurnEachShowTheirFrame)
{
    const JumpCase& c = GetParam();
    ASSERT_FALSE(c.path.empty());
    std::vector<int> targets = Targets(c);
    std::reverse(targets.begin(), targets.end());
    for (int t : {c.frames - 1, 60, c.frames - 2, 52})
        targets.push_back(t);
    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(c.path.c_str()), 0);
    for (int target : targets) {
        ASSERT_EQ(p.reader.GotoFrame(target), 0);
        EXPECT_EQ(ReadNumbers(p, 2), Range(target, std::min(2, std::max(0, c.frames - target))))
            << "jump to " << target;
    }
}

// A jump decodes from the key frame at or before its frame: no more frames
// than from there to the frame itself, on a fresh source and again once the
// reader knows the file.
TEST_P(FrameJump, DecodesOnlyFromTheKeyFrameBeforeIt)
{
    const JumpCase& c = GetParam();
    ASSERT_FALSE(c.path.empty());
    for (int target : Targets(c)) {
        if (target <= 50 || target >= c.frames)
            continue;  // read from the start; nothing to show
        const int bound = target - KeyBefore(c, target) + 1;
        VideoPipeline p;
        ASSERT_EQ(p.OpenSource(c.path.c_str()), 0);
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_EQ(p.reader.GotoFrame(target), 0);
            ASSERT_EQ(ReadNumbers(p, 1), Range(target, 1)) << "jump to " << target;
            EXPECT_LE(p.reader.jumpDecodes.load(), bound) << "jump to " << target << ", pass " << pass;
            EXPECT_GE(p.reader.jumpDecodes.load(), 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Containers, FrameJump,
    ::testing::Values(JumpCase{"mp4", Remade(Source(), "jump_120.mp4", H264("mp4")), 120, 0},
                      JumpCase{"mkv", Remade(Source(), "jump_120.mkv", H264("matroska")), 120, 0},
                      JumpCase{"avi", Remade(Source(), "jump_120.avi", H264("avi")), 120, 0},
                      JumpCase{"mov", Remade(Source(), "jump_120.mov", H264("mov")), 120, 0},
                      JumpCase{"webm", Remade(Source(), "jump_120.webm",
                                              {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8",
                                               "-b:v", "0", "-crf", "28", "-g", "25", "-keyint_min", "25", "-f",
                                               "webm"}),
                               120, 0},
                      JumpCase{"ts", Remade(Source(), "jump_120.ts", H264("mpegts")), 120, 0},
                      JumpCase{"flv", Remade(Source(), "jump_120.flv", H264("flv")), 120, 0},
                      JumpCase{"joined_ts", JoinedAtZero(), 120, 60}),
    [](const auto& info) { return std::string(info.param.name); });

// What the reader learnt of a file's frames (where its key frames are and
// which numbers they carry) belongs to that file, not to its name.  Two
// files of one size, alike byte for byte from where a second recording
// starts, but with 50 and 40 frames before it: what was learnt of the first
// would put frame 80 of the second at its picture 80 instead of 90.
struct Replacement {
    const char* name;
    bool inPlace;    // written over the old file (same inode), else renamed over it
    bool openAgain;  // the source opened anew, else jumped in as it is
};

void PrintTo(const Replacement& c, std::ostream* os) { *os << c.name; }

class ReplacedSource : public ::testing::TestWithParam<Replacement> {};

// The first 40 frames as a recording, made as long as the first 50 with
// null packets (which readers pass over), so what follows sits at the
// same place in the file.
std::string PaddedRecording(const std::string& shorter, const std::string& longer)
{
    const auto target = std::filesystem::file_size(longer);
    const auto size = std::filesystem::file_size(shorter);
    if (size > target || (target - size) % 188 != 0)
        return std::string();
    const std::string path = testmedia::MediaDir() + "/recording_0_40_padded.ts";
    std::ofstream out(path, std::ios::binary);
    out << std::ifstream(shorter, std::ios::binary).rdbuf();
    std::string null(188, '\xff');
    null[0] = 0x47;
    null[1] = 0x1f;
    null[2] = static_cast<char>(0xff);
    null[3] = 0x10;
    for (auto i = size; i < target; i += 188)
        out << null;
    out.close();
    return out ? path : std::string();
}

TEST_P(ReplacedSource, AJumpUsesNothingLearntOfTheOldFile)
{
    const Replacement& c = GetParam();
    const std::string fifty = Recording(0, 50), forty = Recording(0, 40), rest = Recording(50, 50);
    ASSERT_FALSE(fifty.empty() || forty.empty() || rest.empty());
    const std::string padded = PaddedRecording(forty, fifty);
    ASSERT_FALSE(padded.empty());
    const std::string dir = testmedia::ScratchDir(std::string("replaced_") + c.name);
    const std::string path = Concatenated({fifty, rest}, dir + "/clip.ts");
    const std::string other = Concatenated({padded, rest}, dir + "/other.ts");
    ASSERT_FALSE(path.empty() || other.empty());
    ASSERT_EQ(std::filesystem::file_size(path), std::filesystem::file_size(other));

    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    ASSERT_EQ(p.reader.GotoFrame(95), 0);  // learns the whole file
    ASSERT_EQ(ReadNumbers(p), Range(95, 5));
    ASSERT_EQ(p.reader.GotoFrame(80), 0);
    ASSERT_EQ(ReadNumbers(p, 1), Range(80, 1));

    if (c.inPlace)
        std::ofstream(path, std::ios::binary | std::ios::in) << std::ifstream(other, std::ios::binary).rdbuf();
    else
        std::filesystem::rename(other, path);
    if (c.openAgain) {
        ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    }
    // Frames 0..39, then the second recording's 50..99.
    ASSERT_EQ(p.reader.GotoFrame(80), 0);
    EXPECT_EQ(ReadNumbers(p), Range(90, 10));
}

INSTANTIATE_TEST_SUITE_P(Files, ReplacedSource,
                         ::testing::Values(Replacement{"renamed_then_jump", false, false},
                                           Replacement{"renamed_then_open", false, true},
                                           Replacement{"in_place_then_jump", true, false},
                                           Replacement{"in_place_then_open", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
